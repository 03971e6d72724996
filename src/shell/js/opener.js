// The URL opener: __SHELL__.opener.
(() => {
  const shell = window.__SHELL__;
  if (!shell || shell.opener) return;
  const invoke = shell.core.invoke;
  Object.defineProperty(shell, 'opener', {
    enumerable: true,
    value: Object.freeze({
      openUrl: (url, openWith) => invoke('plugin:opener|open_url', { url, with: openWith }),
      openPath: (path, openWith) => invoke('plugin:opener|open_path', { path, with: openWith }),
      revealItemInDir: (path) => invoke('plugin:opener|reveal_item_in_dir', { paths: Array.isArray(path) ? path : [path] }),
    }),
  });
})();
