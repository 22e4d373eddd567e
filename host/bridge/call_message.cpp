/*
 * Turns the page's text into a PageCall and an Outcome into reply text, tolerating mistyped
 * fields.
 */
#include "call_message.h"

namespace orvelin::bridge {

std::optional<PageCall> decodeCall(std::string_view message) {
  // With exceptions off, broken text yields a discarded value, which is no object and so gives
  // nullopt.
  Json call = Json::parse(message, nullptr, false);
  if (!call.is_object() || !call.contains("id")) return std::nullopt;
  auto text = [&](const char* name) {
    auto it = call.find(name);
    return it != call.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  return PageCall{call["id"], text("secret"), text("key"), call.value("args", Json::object())};
}

std::string encodeReply(const Json& id, const Outcome& outcome) {
  Json reply = {{"id", id}, {"ok", outcome.ok}};
  if (outcome.ok) reply["value"] = outcome.value;
  else reply["error"] = outcome.error;
  return reply.dump();
}

}  // namespace orvelin::bridge
