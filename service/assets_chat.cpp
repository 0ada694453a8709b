/*
 * Runs the support chat page on top of the window.kv helpers, so kFrameScript has to run before
 * it. A submitted message is shown locally and answered with a fixed line; it is not sent to the
 * API. Once a token arrives, the controls are enabled and the greeting is built from the address
 * that /api/me returns.
 */
#include "assets.h"

// say() passes text to el() as a string, so typed markup is shown literally. Input of spaces alone
// is ignored. The auth handler runs again for each new token, and clearing the messages first
// keeps a second greeting from piling up under the old conversation.
const char* const kChatScript = R"JS('use strict';
// The support chat: a canned helper that knows who is asking.
(() => {
  const { api, post, el, setStatus } = window.kv;
  const HELP_URL = 'https://example.com/help';
  const messages = document.getElementById('messages');
  const input = document.getElementById('chat-input');
  const say = (who, text) => messages.append(el('p', {}, el('b', {}, who + ': '), text));

  document.getElementById('chat-form').addEventListener('submit', (event) => {
    event.preventDefault();
    const text = input.value.trim();
    if (!text) return;
    say('You', text);
    input.value = '';
    say('Kestrova', "Thanks, we'll get back to you by e-mail.");
  });
  document.getElementById('open-link').addEventListener('click', () => post({ type: 'kv-open', url: HELP_URL }));
  document.getElementById('copy-link').addEventListener('click', () => post({ type: 'kv-copy', text: HELP_URL }));

  window.kv.onAuth(async () => {
    for (const id of ['chat-input', 'send-message', 'open-link', 'copy-link']) document.getElementById(id).disabled = false;
    try {
      const me = await api('/api/me');
      messages.replaceChildren();
      say('Kestrova', 'Hi ' + me.email + ', how can we help?');
    } catch (e) {
      setStatus(e.message, true);
    }
  });
})();
)JS";
