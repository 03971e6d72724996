// Overlay window script (first stage): keeps the page transparent and idle.
const root = document.getElementById('overlay-root');
root.dataset.state = window.__SHELL__ ? 'ready' : 'no-shell';
