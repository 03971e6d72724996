// Start at login: __SHELL__.autostart.
(() => {
  const shell = window.__SHELL__;
  if (!shell || shell.autostart) return;
  const invoke = shell.core.invoke;
  Object.defineProperty(shell, 'autostart', {
    enumerable: true,
    value: Object.freeze({
      isEnabled: () => invoke('plugin:autostart|is_enabled'),
      enable: () => invoke('plugin:autostart|enable'),
      disable: () => invoke('plugin:autostart|disable'),
    }),
  });
})();
