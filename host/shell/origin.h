#pragma once
// The origin of an address as the web view sees it, for the bridge's caller
// check and the top-level navigation check.
#include <string>

namespace orvelin::shell {

// "scheme://host[:port]" (port only when not the scheme's default), "" for
// addresses without a host (blob:, data:, about:) or that do not parse.
std::string originOf(const char* uri);

}  // namespace orvelin::shell
