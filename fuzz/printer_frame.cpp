// The print simulator's answer to one text frame from the terminal.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string_view>

#include <nlohmann/json.hpp>

#include "jobs.h"

using namespace orvelin::printer;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An output folder that cannot be made: "print" jobs stop before writing files.
  static std::ostringstream log;
  static JobHandler jobs(JobOptions{"/dev/null/orvelin-fuzz"}, log);
  log.str({});
  const std::string_view frame(reinterpret_cast<const char*>(data), size);
  for (const std::string& reply : jobs.handle(frame, "http://orvelin.localhost:47815")) {
    const auto parsed = nlohmann::json::parse(reply, nullptr, false);
    if (!parsed.is_object() || !parsed.contains("state")) std::abort();
  }
  return 0;
}
