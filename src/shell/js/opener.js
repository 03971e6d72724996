// The URL opener: __SHELL__.opener, and link clicks that belong outside the
// page. A plain left click on a link with target _blank, or a left click on
// any link while Ctrl or Shift is held, opens an http, https, mailto or tel
// URL through the opener instead of in the page, unless the page handled the
// click itself.
(() => {
  const shell = window.__SHELL__;
  if (!shell || shell.opener) return;
  const invoke = shell.core.invoke;
  const openUrl = (url, openWith) => invoke('plugin:opener|open_url', { url, with: openWith });
  Object.defineProperty(shell, 'opener', {
    enumerable: true,
    value: Object.freeze({
      openUrl,
      openPath: (path, openWith) => invoke('plugin:opener|open_path', { path, with: openWith }),
      revealItemInDir: (path) => invoke('plugin:opener|reveal_item_in_dir', { paths: Array.isArray(path) ? path : [path] }),
    }),
  });

  const SCHEMES = new Set(['http:', 'https:', 'mailto:', 'tel:']);

  function linkOf(event) {
    const path = typeof event.composedPath === 'function' ? event.composedPath() : [];
    for (const node of path) {
      if (node instanceof HTMLAnchorElement || node instanceof SVGAElement) return node;
    }
    return null;
  }

  // Bubble phase on the window, so a page listener that cancels the click
  // runs first and wins.
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.altKey || event.metaKey) return;
    const link = linkOf(event);
    if (!link) return;
    const href = link instanceof SVGAElement ? link.href.baseVal : link.href;
    const target = link instanceof SVGAElement ? link.target.baseVal : link.target;
    if (!href || !(target === '_blank' || event.ctrlKey || event.shiftKey)) return;
    let url;
    try {
      url = new URL(href, document.baseURI);
    } catch {
      return;
    }
    if (!SCHEMES.has(url.protocol)) return;
    event.preventDefault();
    openUrl(url.href).catch((error) => console.error(error));
  });
})();
