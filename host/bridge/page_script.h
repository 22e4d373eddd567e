#pragma once
// The page side of the command bridge: the script that defines
// `window.__HOST_INTERNALS__.invoke(key, args)` in the content document. It
// knows no web engine: each call leaves as a DOM event on the document and is
// settled by a reply event, both named with a per-run secret. A window shell
// injects it before page scripts and adds its own relay that carries the call
// events to the host and the replies back.
#include <string>

namespace orvelin::bridge {

// Event a call leaves in; its detail is JSON text {id, secret, key, args}.
std::string callEvent(const std::string& secret);
// Event a reply comes back in; its detail is JSON text {id, ok, value | error}.
std::string replyEvent(const std::string& secret);

std::string pageScript(const std::string& secret);

}  // namespace orvelin::bridge
