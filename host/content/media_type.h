#pragma once
// The Content-Type of a content response.
#include <string_view>

namespace orvelin::content {

// Media type registered for the body's leading bytes (file signature), or ""
// when no signature matches.
std::string_view sniffMediaType(std::string_view body);

// Media type by the last "."-separated part of the name; anything unknown,
// including a name without ".", is "text/html".
std::string_view mediaTypeForName(std::string_view name);

// By signature first (never for names ending in ".svg"); by name when nothing
// matches or the signature says "text/plain".
std::string_view mediaType(std::string_view body, std::string_view name);

}  // namespace orvelin::content
