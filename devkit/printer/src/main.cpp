// orvelin-printer: a stand-in for the print companion, for development and tests.
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

#include "server.h"

namespace {

using orvelin::printer::EscEncoding;
using orvelin::printer::ServerOptions;

// The frame-time range printed here is enforced in set, so the two must change together.
constexpr const char* kUsage = R"(usage: orvelin-printer [options]

  --address ADDR        address to listen on        (ORVELIN_PRINTER_ADDRESS, default 127.0.0.1)
  --port N              port, 0 for any free one    (ORVELIN_PRINTER_PORT, default 3676)
  --out DIR             folder for printed receipts (ORVELIN_PRINTER_OUT, default ./receipts)
  --allow-origin ORIGIN another web origin that may connect, "*" for any; repeatable
                        (ORVELIN_PRINTER_ORIGINS, comma-separated; the terminal's
                        http://orvelin.localhost:47815 is always allowed)
  --max-frame BYTES     largest accepted message    (ORVELIN_PRINTER_MAX_FRAME, default 8388608)
  --frame-time SECONDS  a message must arrive whole within SECONDS of its first bytes
                        (ORVELIN_PRINTER_FRAME_TIME, default 30, 1 to 3600)
  --esc-encoding ENC    gb18030 or utf-8 for esc jobs (ORVELIN_PRINTER_ESC_ENCODING, default gb18030)
  --help                this text

Stops on SIGINT or SIGTERM.
)";

// Being noreturn lets callers use it where a value would otherwise be needed. The exit status is 2
// and the text goes to stderr.
[[noreturn]] void usageError(const std::string& what) {
  std::cerr << "orvelin-printer: " << what << "\n\n" << kUsage;
  std::exit(2);
}

// std::stoull stops at the first character that is not a digit and accepts a minus by wrapping
// around, so both are tested here: "80x" uses 2 of 3 characters and is refused. A throw resets
// used to 0, which matches only an empty text, and that has its own test.
unsigned long long number(const std::string& text, const char* what, unsigned long long max) {
  size_t used = 0;
  unsigned long long n = 0;
  try {
    n = std::stoull(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used != text.size() || text.empty() || text[0] == '-' || n > max)
    usageError(std::string("bad ") + what + ": " + text);
  return n;
}

// Keys are option names without the dashes, and environment variables are mapped to the same keys.
// A later call overwrites an earlier value, except for origins, which add up.
void set(ServerOptions& o, const std::string& key, const std::string& value) {
  if (key == "address") {
    o.address = value;
  } else if (key == "port") {
    o.port = static_cast<unsigned short>(number(value, "port", 65535));
  } else if (key == "out") {
    if (value.empty()) usageError("empty output folder");
    o.jobs.out_dir = value;
  } else if (key == "allow-origin") {
    size_t start = 0;
    // Runs one step past the end so that the last item is closed without a trailing comma. Empty
    // items are skipped: "a,,b" adds a and b.
    for (size_t i = 0; i <= value.size(); ++i)
      if (i == value.size() || value[i] == ',') {
        if (i > start) o.allowed_origins.push_back(value.substr(start, i - start));
        start = i + 1;
      }
  } else if (key == "max-frame") {
    // The upper bound is 1073741824 bytes.
    o.max_frame = number(value, "frame size", 1ull << 30);
    if (o.max_frame < 1024) usageError("frame size below 1024 bytes");
  } else if (key == "frame-time") {
    o.frame_seconds = static_cast<unsigned>(number(value, "frame time", 3600));
    if (o.frame_seconds == 0) usageError("bad frame time: 0");
  } else if (key == "esc-encoding") {
    if (value == "gb18030" || value == "GB18030") o.jobs.esc = EscEncoding::Gb18030;
    else if (value == "utf-8" || value == "UTF-8" || value == "utf8") o.jobs.esc = EscEncoding::Utf8;
    else usageError("unknown esc encoding " + value);
  } else {
    usageError("unknown option --" + key);
  }
}

}  // namespace

int main(int argc, char** argv) {
  ServerOptions options;
  const std::pair<const char*, const char*> env[] = {
      {"ORVELIN_PRINTER_ADDRESS", "address"}, {"ORVELIN_PRINTER_PORT", "port"},
      {"ORVELIN_PRINTER_OUT", "out"},         {"ORVELIN_PRINTER_ORIGINS", "allow-origin"},
      {"ORVELIN_PRINTER_MAX_FRAME", "max-frame"}, {"ORVELIN_PRINTER_ESC_ENCODING", "esc-encoding"},
      {"ORVELIN_PRINTER_FRAME_TIME", "frame-time"}};
  // The environment is applied first so that the command line can override it. A variable set to
  // nothing counts as unset.
  for (const auto& [var, key] : env)
    if (const char* v = std::getenv(var); v && *v) set(options, key, v);

  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (!arg.starts_with("--")) usageError("unexpected argument " + arg);
    std::string key = arg.substr(2), value;
    // Accepts "--port=80" and "--port 80". The split is at the first '=', so a value may contain
    // more of them. In the second form the next argument is taken as the value even if it starts
    // with dashes.
    if (size_t eq = key.find('='); eq != std::string::npos) {
      value = key.substr(eq + 1);
      key.resize(eq);
    } else if (i + 1 < argc) {
      value = argv[++i];
    } else {
      usageError("missing value for " + arg);
    }
    set(options, key, value);
  }
  // The result of serve becomes the exit status; job log lines go to standard output.
  return orvelin::printer::serve(options, std::cout);
}
