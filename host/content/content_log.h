#pragma once
// Log lines of the content server, on the standard error stream. Debug lines
// (one per lookup miss) are off unless a tool or test switches them on.
#include <string_view>

namespace orvelin::content {

void setDebugLogging(bool on);
bool debugLogging();
void logDebug(std::string_view line);
void logError(std::string_view line);

}  // namespace orvelin::content
