// Process control: __SHELL__.process.
(() => {
  const shell = window.__SHELL__;
  if (!shell || shell.process) return;
  const invoke = shell.core.invoke;
  Object.defineProperty(shell, 'process', {
    enumerable: true,
    value: Object.freeze({
      relaunch: () => invoke('plugin:process|restart'),
      exit: (code = 0) => invoke('plugin:process|exit', { code }),
    }),
  });
})();
