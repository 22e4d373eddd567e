#pragma once
// Byte-level text helpers of the content server.
#include <string>
#include <string_view>

namespace orvelin::content {

// The bytes as valid UTF-8: each maximal ill-formed subsequence becomes one
// U+FFFD. Valid input comes back unchanged.
std::string toValidUtf8(std::string_view bytes);

// "%XY" (two hex digits) becomes the byte 0xXY; a "%" not followed by two hex
// digits stays as it is. The result is raw bytes, not necessarily UTF-8.
std::string percentDecode(std::string_view text);

}  // namespace orvelin::content
