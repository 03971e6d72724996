// In-memory stand-in for web storage with the same getItem/setItem surface,
// plus storages that fail the way real ones do (denied, full).

export class MemoryStorage {
  constructor(entries = {}) {
    this.map = new Map(Object.entries(entries));
  }
  getItem(key) {
    return this.map.has(key) ? this.map.get(key) : null;
  }
  setItem(key, value) {
    this.map.set(key, String(value));
  }
  removeItem(key) {
    this.map.delete(key);
  }
}

/** A storage holding `text` under the settings key (nothing for undefined). */
export function storageWith(text) {
  return new MemoryStorage(text === undefined ? {} : { settings: text });
}

/** A storage holding the record as JSON under the settings key. */
export function storageOf(record) {
  return storageWith(JSON.stringify(record));
}

export class DeniedStorage {
  getItem() {
    throw new Error('SecurityError: storage is disabled');
  }
  setItem() {
    throw new Error('SecurityError: storage is disabled');
  }
}

export class FullStorage extends MemoryStorage {
  setItem() {
    throw new Error('QuotaExceededError');
  }
}
