// Byte encodings the print protocol uses.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvelin::printer {

// Standard Base64 (RFC 4648), padded, no line breaks.
std::string base64Encode(std::string_view bytes);
// Standard alphabet, padding required; nullopt on anything else.
std::optional<std::string> base64Decode(std::string_view text);

std::string hexUpper(std::string_view bytes);

// UTF-8 -> GB18030 through iconv; unconvertible characters become '?'.
std::string toGb18030(std::string_view utf8);

}  // namespace orvelin::printer
