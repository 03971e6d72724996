// The shell's page interface: window.__SHELL__ with core, event, window,
// webviewWindow, dpi and app, plus thin wrappers for images, menus, paths,
// the tray and web views. Every call goes to the host through core.invoke,
// which hands a JSON text to the bridge in the shell's isolated world and
// waits for the answer carrying the same id.
(() => {
  'use strict';
  if (window.__SHELL__) return;

  const currentLabel = (window.__SHELL_WINDOW__ && window.__SHELL_WINDOW__.label) || null;
  const pending = new Map();
  let nextId = 1;

  document.addEventListener('__shell:reply', (event) => {
    if (typeof event.detail !== 'string') return;
    let message;
    try {
      message = JSON.parse(event.detail);
    } catch (_) {
      return;
    }
    if (message === null || typeof message !== 'object') return;
    const waiter = pending.get(message.id);
    if (!waiter) return;
    pending.delete(message.id);
    if (message.ok === true) waiter.resolve(message.value === undefined ? null : message.value);
    else waiter.reject(typeof message.error === 'string' ? message.error : String(message.error));
  });

  function invoke(cmd, args = {}) {
    return new Promise((resolve, reject) => {
      const id = nextId++;
      let detail;
      try {
        detail = JSON.stringify({ id, cmd: String(cmd), args: args === undefined ? {} : args });
      } catch (error) {
        reject(String(error));
        return;
      }
      pending.set(id, { resolve, reject });
      document.dispatchEvent(new CustomEvent('__shell:call', { detail }));
    });
  }

  // ---- events ----
  const listeners = new Map(); // event name -> Map(id -> handler)
  let nextListener = 1;

  document.addEventListener('__shell:event', (event) => {
    if (typeof event.detail !== 'string') return;
    let message;
    try {
      message = JSON.parse(event.detail);
    } catch (_) {
      return;
    }
    if (message === null || typeof message !== 'object' || typeof message.event !== 'string') return;
    const handlers = listeners.get(message.event);
    if (!handlers) return;
    const delivered = { event: message.event, payload: message.payload, windowLabel: currentLabel };
    for (const [id, handler] of [...handlers]) {
      try {
        handler(Object.assign({ id }, delivered));
      } catch (error) {
        console.error(error);
      }
    }
  });

  async function listen(name, handler, options = {}) {
    if (typeof handler !== 'function') throw 'listen needs a handler function';
    const id = nextListener++;
    await invoke('plugin:event|listen', { event: name, target: options.target || { kind: 'Any' }, handler: id });
    if (!listeners.has(name)) listeners.set(name, new Map());
    listeners.get(name).set(id, handler);
    let done = false;
    return () => {
      if (done) return;
      done = true;
      const handlers = listeners.get(name);
      if (handlers) {
        handlers.delete(id);
        if (handlers.size === 0) listeners.delete(name);
      }
      invoke('plugin:event|unlisten', { event: name, eventId: id }).catch(() => {});
    };
  }

  async function once(name, handler, options) {
    const unlisten = await listen(
      name,
      (event) => {
        unlisten();
        handler(event);
      },
      options,
    );
    return unlisten;
  }

  const emit = (name, payload) => invoke('plugin:event|emit', { event: name, payload: payload === undefined ? null : payload });
  const emitTo = (target, name, payload) =>
    invoke('plugin:event|emit_to', {
      target: typeof target === 'string' ? target : target && target.label,
      event: name,
      payload: payload === undefined ? null : payload,
    });

  // ---- dpi ----
  class LogicalSize {
    constructor(width, height) {
      this.type = 'Logical';
      this.width = width;
      this.height = height;
    }
    toLogical() {
      return this;
    }
    toPhysical(scaleFactor) {
      return new PhysicalSize(this.width * scaleFactor, this.height * scaleFactor);
    }
    toJSON() {
      return { type: 'Logical', width: this.width, height: this.height };
    }
  }
  class PhysicalSize {
    constructor(width, height) {
      this.type = 'Physical';
      this.width = width;
      this.height = height;
    }
    toPhysical() {
      return this;
    }
    toLogical(scaleFactor) {
      return new LogicalSize(this.width / scaleFactor, this.height / scaleFactor);
    }
    toJSON() {
      return { type: 'Physical', width: this.width, height: this.height };
    }
  }
  class LogicalPosition {
    constructor(x, y) {
      this.type = 'Logical';
      this.x = x;
      this.y = y;
    }
    toLogical() {
      return this;
    }
    toPhysical(scaleFactor) {
      return new PhysicalPosition(this.x * scaleFactor, this.y * scaleFactor);
    }
    toJSON() {
      return { type: 'Logical', x: this.x, y: this.y };
    }
  }
  class PhysicalPosition {
    constructor(x, y) {
      this.type = 'Physical';
      this.x = x;
      this.y = y;
    }
    toPhysical() {
      return this;
    }
    toLogical(scaleFactor) {
      return new LogicalPosition(this.x / scaleFactor, this.y / scaleFactor);
    }
    toJSON() {
      return { type: 'Physical', x: this.x, y: this.y };
    }
  }
  const dpi = Object.freeze({ LogicalSize, PhysicalSize, LogicalPosition, PhysicalPosition });

  const toSize = (v) => (v ? new PhysicalSize(v.width, v.height) : v);
  const toPosition = (v) => (v ? new PhysicalPosition(v.x, v.y) : v);
  const toMonitor = (m) =>
    m
      ? {
          name: m.name,
          position: new PhysicalPosition(m.position.x, m.position.y),
          size: new PhysicalSize(m.size.width, m.size.height),
          scaleFactor: m.scaleFactor,
        }
      : null;
  const sizeArg = (size) => (size && typeof size.toJSON === 'function' ? size.toJSON() : size);

  // ---- windows ----
  class ShellWindow {
    constructor(label) {
      Object.defineProperty(this, 'label', { value: label, enumerable: true });
    }
    _call(op, args = {}) {
      return invoke(`plugin:window|${op}`, Object.assign({ label: this.label }, args));
    }
    show() { return this._call('show'); }
    hide() { return this._call('hide'); }
    close() { return this._call('close'); }
    destroy() { return this._call('destroy'); }
    setFocus() { return this._call('set_focus'); }
    minimize() { return this._call('minimize'); }
    maximize() { return this._call('maximize'); }
    unminimize() { return this._call('unminimize'); }
    unmaximize() { return this._call('unmaximize'); }
    toggleMaximize() { return this._call('internal_toggle_maximize'); }
    startDragging() { return this._call('start_dragging'); }
    isVisible() { return this._call('is_visible'); }
    isMinimized() { return this._call('is_minimized'); }
    isMaximized() { return this._call('is_maximized'); }
    isFullscreen() { return this._call('is_fullscreen'); }
    isFocused() { return this._call('is_focused'); }
    isDecorated() { return this._call('is_decorated'); }
    isResizable() { return this._call('is_resizable'); }
    isMaximizable() { return this._call('is_maximizable'); }
    isMinimizable() { return this._call('is_minimizable'); }
    isClosable() { return this._call('is_closable'); }
    isEnabled() { return this._call('is_enabled'); }
    isAlwaysOnTop() { return this._call('is_always_on_top'); }
    title() { return this._call('title'); }
    theme() { return this._call('theme'); }
    scaleFactor() { return this._call('scale_factor'); }
    async innerSize() { return toSize(await this._call('inner_size')); }
    async outerSize() { return toSize(await this._call('outer_size')); }
    async innerPosition() { return toPosition(await this._call('inner_position')); }
    async outerPosition() { return toPosition(await this._call('outer_position')); }
    async currentMonitor() { return toMonitor(await this._call('current_monitor')); }
    setSize(size) { return this._call('set_size', { value: sizeArg(size) }); }
    setPosition(position) { return this._call('set_position', { value: sizeArg(position) }); }
    setIgnoreCursorEvents(ignore) { return this._call('set_ignore_cursor_events', { value: ignore }); }
    setAlwaysOnTop(value) { return this._call('set_always_on_top', { value }); }
    setTitle(value) { return this._call('set_title', { value }); }
    setSkipTaskbar(value) { return this._call('set_skip_taskbar', { value }); }
    listen(name, handler) { return listen(name, handler, { target: { kind: 'Window', label: this.label } }); }
    once(name, handler) { return once(name, handler, { target: { kind: 'Window', label: this.label } }); }
    emit(name, payload) { return emit(name, payload); }
    emitTo(target, name, payload) { return emitTo(target, name, payload); }
  }

  const getCurrentWindow = () => new ShellWindow(currentLabel);
  async function getAllWindows() {
    const labels = await invoke('plugin:window|get_all_windows');
    return labels.map((label) => new ShellWindow(label));
  }
  async function getByLabel(label) {
    const labels = await invoke('plugin:window|get_all_windows');
    return labels.includes(label) ? new ShellWindow(label) : null;
  }

  const windowApi = Object.freeze({
    Window: ShellWindow,
    getCurrentWindow,
    getAllWindows,
    currentMonitor: async () => toMonitor(await invoke('plugin:window|current_monitor', { label: currentLabel })),
    primaryMonitor: async () => toMonitor(await invoke('plugin:window|primary_monitor')),
    availableMonitors: async () => (await invoke('plugin:window|available_monitors')).map(toMonitor),
    monitorFromPoint: async (x, y) => toMonitor(await invoke('plugin:window|monitor_from_point', { x, y })),
    cursorPosition: async () => toPosition(await invoke('plugin:window|cursor_position')),
  });

  class WebviewWindow extends ShellWindow {
    static getByLabel(label) {
      return getByLabel(label).then((w) => (w ? new WebviewWindow(w.label) : null));
    }
    static getCurrent() {
      return new WebviewWindow(currentLabel);
    }
    static async getAll() {
      return (await getAllWindows()).map((w) => new WebviewWindow(w.label));
    }
  }
  const webviewWindow = Object.freeze({
    WebviewWindow,
    getCurrentWebviewWindow: () => WebviewWindow.getCurrent(),
    getAllWebviewWindows: () => WebviewWindow.getAll(),
  });

  const webview = Object.freeze({
    getAllWebviews: () => invoke('plugin:webview|get_all_webviews'),
    position: (label = currentLabel) => invoke('plugin:webview|webview_position', { label }).then(toPosition),
    size: (label = currentLabel) => invoke('plugin:webview|webview_size', { label }).then(toSize),
  });

  const app = Object.freeze({
    getName: () => invoke('plugin:app|name'),
    getVersion: () => invoke('plugin:app|version'),
    getIdentifier: () => invoke('plugin:app|identifier'),
    getShellVersion: () => invoke('plugin:app|shell_version'),
    getBundleType: () => invoke('plugin:app|bundle_type'),
  });

  const path = Object.freeze({
    join: (...paths) => invoke('plugin:path|join', { paths }),
    normalize: (p) => invoke('plugin:path|normalize', { path: p }),
    resolve: (...paths) => invoke('plugin:path|resolve', { paths }),
    dirname: (p) => invoke('plugin:path|dirname', { path: p }),
    basename: (p, ext) => invoke('plugin:path|basename', { path: p, ext }),
    extname: (p) => invoke('plugin:path|extname', { path: p }),
    isAbsolute: (p) => invoke('plugin:path|is_absolute', { path: p }),
    resolveDirectory: (directory, p) => invoke('plugin:path|resolve_directory', { directory, path: p }),
  });

  const image = Object.freeze({
    fromBytes: (bytes) => invoke('plugin:image|from_bytes', { bytes: Array.from(bytes) }),
    fromPath: (p) => invoke('plugin:image|from_path', { path: p }),
  });
  const menu = Object.freeze({
    create: (options = {}) => invoke('plugin:menu|new', { kind: 'Menu', options }),
  });
  const tray = Object.freeze({
    getById: (id) => invoke('plugin:tray|get_by_id', { id }),
    removeById: (id) => invoke('plugin:tray|remove_by_id', { id }),
  });

  const core = Object.freeze({ invoke });
  const event = Object.freeze({ listen, once, emit, emitTo });

  const shell = {};
  for (const [name, value] of Object.entries({ core, event, window: windowApi, webviewWindow, webview, dpi, app, path, image, menu, tray })) {
    Object.defineProperty(shell, name, { value, enumerable: true });
  }
  Object.defineProperty(window, '__SHELL__', { value: shell, enumerable: false });
})();
