// Main window script (first stage): shows the version and the panel base.
import { loadSettings } from './settings.js';

const shell = window.__SHELL__;

function log(text, kind) {
  const list = document.getElementById('log');
  const item = document.createElement('li');
  item.textContent = text;
  if (kind) item.className = kind;
  list.prepend(item);
  while (list.children.length > 60) list.lastElementChild.remove();
}

async function start() {
  const settings = loadSettings();
  document.getElementById('base').value = settings.base || '';
  if (!shell) return;
  try {
    document.getElementById('version').textContent = `v${await shell.app.getVersion()}`;
  } catch (error) {
    log(`Versión: ${error}`, 'bad');
  }
}

start();
