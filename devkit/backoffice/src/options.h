// Settings of the back-office server, from flags and the environment.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvelin::bo {

inline constexpr const char* kTerminalOrigin = "http://orvelin.localhost:47815";

struct Options {
  std::string host = "127.0.0.1";
  int port = 8780;  // 0 picks a free port
  std::string db_path = "orvelin-backoffice.sqlite";
  std::string demo_password = "demo123";
  std::vector<std::string> origins{kTerminalOrigin};  // allowed cross-origin callers
  int64_t token_ttl = 12 * 3600;                      // seconds
  int64_t captcha_ttl = 300;                          // seconds
  std::optional<std::string> captcha_fixed;           // tests only: every captcha has this answer
  std::string pos_version = "1.0.2";                  // newest terminal version offered
  std::string template_path;                          // retail print template for a new database
  bool log_requests = true;                           // one line per request on stderr
  std::string report_scene = "ws", report_add = "127.0.0.1", report_port = "3676";
  int64_t pay_delay_ms = 0;  // the payment simulator answers this much later
  int64_t pay_polls = 3;     // the status request at which a code ending in 2 is paid
  // Faults for tests and demonstrations, by API path ("retail/save"):
  std::map<std::string, int64_t> stall_ms;  // answered this many ms late
  std::set<std::string> drop;               // done, then the connection closes without an answer
  int64_t request_timeout_ms = 10000;  // a request's headers and body, from its first byte
  size_t captchas_max = 20000;         // unanswered captchas of all addresses together
};

struct ParseResult {
  Options options;
  bool help = false;
  std::string error;  // non-empty: the command line is wrong
};

// env: the process environment (name -> value); flags win over the environment.
ParseResult parseOptions(const std::vector<std::string>& args, const std::map<std::string, std::string>& env);
std::string usage();

}  // namespace orvelin::bo
