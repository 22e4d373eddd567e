/*
 * Builds one line from a level and a text and writes it to standard error; debug lines pass
 * through a process-wide atomic switch that starts off.
 */
#include "content_log.h"

#include <atomic>
#include <cstdio>
#include <string>

namespace orvelin::content {

namespace {
std::atomic<bool> gDebug{false};

void write(std::string_view level, std::string_view line) {
  std::string text = "orvelin content ";
  text += level;
  text += ": ";
  text += line;
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stderr);  // one call: lines of parallel requests stay whole
}
}  // namespace

// Relaxed order is enough, since the flag guards no other data.
void setDebugLogging(bool on) { gDebug.store(on, std::memory_order_relaxed); }
bool debugLogging() { return gDebug.load(std::memory_order_relaxed); }

void logDebug(std::string_view line) {
  if (debugLogging()) write("debug", line);
}

void logError(std::string_view line) { write("error", line); }

}  // namespace orvelin::content
