/*
 * A token runs from issue() through a served document's response to redeem(), which removes it so
 * that it counts once. The gate then holds the accepted address until the commit is compared with
 * it. So response() has to come before committed() for each new document; a commit without an
 * accepted response closes the bridge.
 */
#include "document_gate.h"

#include <algorithm>
#include <cstdio>
#include <random>

namespace orvelin::shell {
namespace {

// The engine may or may not keep the fragment on either side.
std::string_view withoutFragment(std::string_view uri) { return uri.substr(0, uri.find('#')); }

}  // namespace

std::string randomToken() {
  std::random_device rd;  // getrandom(2) on Linux
  std::string hex;
  for (int i = 0; i < 4; ++i) {
    char part[9];
    // Eight digits and the terminator fill the nine bytes; the zero padding keeps every token 32
    // digits long.
    std::snprintf(part, sizeof part, "%08x", rd());
    hex += part;
  }
  return hex;
}

DocumentTokens::DocumentTokens() : DocumentTokens(randomToken) {}
DocumentTokens::DocumentTokens(Random random) : random_(std::move(random)) {}

std::string DocumentTokens::issue() {
  std::string token = random_();
  outstanding_.push_back(token);
  if (outstanding_.size() > kKept) outstanding_.pop_front();
  return token;
}

bool DocumentTokens::redeem(std::string_view token) {
  if (token.empty()) return false;
  auto found = std::find(outstanding_.begin(), outstanding_.end(), token);
  if (found == outstanding_.end()) return false;
  outstanding_.erase(found);
  return true;
}

bool DocumentGate::response(const std::string& uri, std::string_view token) {
  const bool ours = tokens_.redeem(token);
  accepted_ = ours ? uri : std::string();
  return ours;
}

void DocumentGate::committed(const std::string& uri) {
  open_ = !accepted_.empty() && withoutFragment(accepted_) == withoutFragment(uri);
  accepted_.clear();
}

}  // namespace orvelin::shell
