/*
 * Builds the script that gives the page its invoke function and the names of the two events it
 * uses to talk to the host side.
 */
#include "page_script.h"

namespace orvelin::bridge {

std::string callEvent(const std::string& secret) { return "orvelin-call-" + secret; }

std::string replyEvent(const std::string& secret) { return "orvelin-reply-" + secret; }

std::string pageScript(const std::string& secret) {
  // The secret is pasted unescaped into single-quoted literals, so it must hold no quote,
  // backslash or line break. A call enters pending before its event is dispatched, because
  // listeners run synchronously and may reply within dispatchEvent. Settling removes the entry, so
  // a second reply with the same id is ignored.
  return R"JS((() => {
  const callEvent = ')JS" + callEvent(secret) + R"JS(';
  const replyEvent = ')JS" + replyEvent(secret) + R"JS(';
  const secret = ')JS" + secret + R"JS(';
  const pending = new Map();
  let nextId = 1;
  document.addEventListener(replyEvent, (event) => {
    let reply;
    try { reply = JSON.parse(event.detail); } catch { return; }
    const call = pending.get(reply.id);
    if (!call) return;
    pending.delete(reply.id);
    if (reply.ok) call.resolve(reply.value); else call.reject(reply.error);
  });
  function invoke(key, args = {}, options) {
    return new Promise((resolve, reject) => {
      const id = nextId++;
      let payload;
      try {
        payload = JSON.stringify({ id, secret, key: String(key), args: args === undefined ? {} : args });
      } catch (error) {
        reject(String(error));
        return;
      }
      pending.set(id, { resolve, reject });
      document.dispatchEvent(new CustomEvent(callEvent, { detail: payload }));
    });
  }
  Object.defineProperty(window, '__HOST_INTERNALS__', {
    value: Object.freeze({ invoke }), writable: false, configurable: false, enumerable: true,
  });
})();)JS";
}

}  // namespace orvelin::bridge
