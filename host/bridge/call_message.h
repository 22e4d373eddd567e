#pragma once
// The text of one call from the page, as the window's relay hands it to the
// host: JSON {id, secret, key, args}, and the reply text that settles it.
// The page may send anything; no web engine here, so it is tested (and
// fuzzed) on its own.
#include <optional>
#include <string>
#include <string_view>

#include "bridge.h"

namespace orvelin::bridge {

struct PageCall {
  Json id;
  std::string secret;  // "" when missing or not a string
  std::string key;     // "" when missing or not a string
  Json args;           // an empty object when missing
};

// nullopt for text that is not a JSON object with an `id`: such a call gets no reply.
std::optional<PageCall> decodeCall(std::string_view message);

// {id, ok, value | error} as JSON text.
std::string encodeReply(const Json& id, const Outcome& outcome);

}  // namespace orvelin::bridge
