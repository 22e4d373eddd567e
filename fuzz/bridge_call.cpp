// A call from the page as the window's relay hands it over (any text),
// decoded, dispatched through the bridge as the host assembles it, and
// answered.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "call_message.h"
#include "extensions.h"

using namespace orvelin::bridge;

namespace {

constexpr const char* kContent = "http://orvelin.localhost:47815";
constexpr const char* kSecret = "s3cr3t";

struct IgnoredLoop : LoopControl {
  void exit(int) override {}
};

Bridge& hostBridge() {
  static IgnoredLoop loop;
  static Bridge bridge = [] {
    auto os = std::make_unique<OsInfoExtension>(OsFacts{"\n", "linux", "linux", "unix", "6.1.0", "x86_64", ""});
    auto process = std::make_unique<ProcessExtension>(loop);
    Bridge b(mainWindowPermissions(kContent, {os.get(), process.get()}));
    b.addExtension(std::move(os));
    b.addExtension(std::move(process));
    b.addCommand("greet", greet);
    return b;
  }();
  return bridge;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view message(reinterpret_cast<const char*>(data), size);
  const auto call = decodeCall(message);
  if (!call) return 0;
  // The seeds carry the right secret, so the fuzzer reaches the commands.
  const Caller caller{"main", call->secret == kSecret ? kContent : "http://elsewhere.example"};
  const Outcome outcome = hostBridge().dispatch(caller, call->key, call->args);
  const Json reply = Json::parse(encodeReply(call->id, outcome), nullptr, false);
  if (!reply.is_object() || reply["ok"] != outcome.ok) std::abort();
  // A number too large for a double comes back as null; any other id comes back as sent.
  if (!call->id.is_number_float() && reply["id"] != call->id) std::abort();
  return 0;
}
