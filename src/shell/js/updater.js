// The updater: __SHELL__.updater.check() resolves with null or an Update
// whose download and install name the host's resource by its id.
(() => {
  const shell = window.__SHELL__;
  if (!shell || shell.updater) return;
  const invoke = shell.core.invoke;

  class Update {
    constructor(metadata) {
      this.rid = metadata.rid;
      this.available = true;
      this.currentVersion = metadata.currentVersion;
      this.version = metadata.version;
      this.date = metadata.date;
      this.body = metadata.body;
      this.rawJson = metadata.rawJson;
      // Installed only when the player asks: its install failed before, or
      // its download was refused.
      this.held = metadata.held === true;
      // Why its install failed at the end of the last run; null otherwise.
      this.failedReason = typeof metadata.failedReason === 'string' ? metadata.failedReason : null;
      // The system's package manager updates this copy.
      this.systemInstall = metadata.systemInstall === true;
    }
    download(onEvent, options = {}) {
      return this._withProgress('plugin:updater|download', onEvent, options);
    }
    install() {
      return invoke('plugin:updater|install', { rid: this.rid });
    }
    downloadAndInstall(onEvent, options = {}) {
      return this._withProgress('plugin:updater|download_and_install', onEvent, options);
    }
    close() {
      return invoke('plugin:resources|close', { rid: this.rid });
    }
    async _withProgress(cmd, onEvent, options) {
      let unlisten = null;
      if (typeof onEvent === 'function') {
        unlisten = await shell.event.listen('updater:progress', (event) => {
          if (event.payload && event.payload.rid === this.rid) onEvent(event.payload.event);
        });
      }
      try {
        return await invoke(cmd, Object.assign({}, options, { rid: this.rid }));
      } finally {
        if (unlisten) unlisten();
      }
    }
  }

  async function check(options = {}) {
    const metadata = await invoke('plugin:updater|check', Object.assign({}, options));
    return metadata ? new Update(metadata) : null;
  }

  Object.defineProperty(shell, 'updater', { enumerable: true, value: Object.freeze({ check, Update }) });
})();
