// The shell's half of the page bridge, in an isolated world of the app's own
// top-level document. The page's world asks through '__shell:call' events
// whose detail is a JSON text; answers and host events go back as
// '__shell:reply' and '__shell:event' events with JSON-text details.
// Nothing else is accepted: no objects, no window 'message' events.
(() => {
  const handlers = window.webkit && window.webkit.messageHandlers;
  const shell = handlers && handlers.shell;
  if (!shell) return;
  const post = shell.postMessage.bind(shell);
  const JSONparse = JSON.parse;
  const JSONstringify = JSON.stringify;
  const answer = (text) => {
    document.dispatchEvent(new CustomEvent('__shell:reply', { detail: String(text) }));
  };
  document.addEventListener('__shell:call', (event) => {
    const detail = event.detail;
    if (typeof detail !== 'string') return;
    let id;
    try {
      const message = JSONparse(detail);
      if (message === null || typeof message !== 'object' || typeof message.cmd !== 'string') return;
      id = message.id;
    } catch (_) {
      return;
    }
    post(detail).then(answer, (error) => {
      answer(JSONstringify({ id, ok: false, error: String((error && error.message) || error) }));
    });
  });
})();
