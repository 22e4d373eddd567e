// The WebSocket service the terminal prints through.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "jobs.h"

namespace orvelin::printer {

inline constexpr const char* kTerminalOrigin = "http://orvelin.localhost:47815";
// Connections at once; more are answered 503 and closed.
inline constexpr std::size_t kMaxConnections = 64;
// Bytes of messages held at once (arriving or being rendered), as frames of
// the largest size: a connection that would pass it is closed (1013).
inline constexpr std::size_t kHeldFrames = 8;

struct ServerOptions {
  std::string address = "127.0.0.1";
  unsigned short port = 3676;  // 0: any free port
  // Browser origins allowed to connect; "*" allows every page.
  std::vector<std::string> allowed_origins{kTerminalOrigin};
  std::size_t max_frame = 8 * 1024 * 1024;
  // A message must arrive whole within this many seconds of its first bytes.
  unsigned frame_seconds = 30;
  JobOptions jobs;
};

// Serves until SIGINT or SIGTERM; returns the process exit code.
int serve(const ServerOptions& options, std::ostream& log);

}  // namespace orvelin::printer
