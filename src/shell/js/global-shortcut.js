// System-wide shortcuts: __SHELL__.globalShortcut. Presses arrive as the
// event 'global-shortcut' with {shortcut, state}.
(() => {
  const shell = window.__SHELL__;
  if (!shell || shell.globalShortcut) return;
  const invoke = shell.core.invoke;
  const list = (shortcuts) => (Array.isArray(shortcuts) ? shortcuts : [shortcuts]);
  async function register(shortcuts, handler) {
    const keys = list(shortcuts);
    await invoke('plugin:global-shortcut|register', { shortcuts: keys });
    if (typeof handler === 'function') {
      await shell.event.listen('global-shortcut', (event) => {
        if (event.payload && keys.includes(event.payload.shortcut)) handler(event.payload);
      });
    }
  }
  Object.defineProperty(shell, 'globalShortcut', {
    enumerable: true,
    value: Object.freeze({
      register,
      unregister: (shortcuts) => invoke('plugin:global-shortcut|unregister', { shortcuts: list(shortcuts) }),
      unregisterAll: () => invoke('plugin:global-shortcut|unregister_all'),
      isRegistered: (shortcut) => invoke('plugin:global-shortcut|is_registered', { shortcut }),
    }),
  });
})();
