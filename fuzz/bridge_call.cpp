// A call from the page as the window's relay hands it over (any text),
// decoded, dispatched through the bridge as the host assembles it, and
// answered. The journal works on a file system in memory, and nothing it
// touches may lie outside its root.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "call_message.h"
#include "extensions.h"
#include "journal_extension.h"
#include "memory_file_system.h"
#include "task_queue.h"

using namespace orvelin::bridge;

namespace {

constexpr const char* kContent = "http://orvelin.localhost:47815";
constexpr const char* kSecret = "s3cr3t";
constexpr const char* kJournalRoot = "/profile/journal";

struct IgnoredLoop : LoopControl {
  void exit(int) override {}
};

orvelin::journal::MemoryFileSystem& disk() {
  static orvelin::journal::MemoryFileSystem fs;
  return fs;
}

orvelin::journal::TaskQueue& mainLoop() {
  static orvelin::journal::TaskQueue queue;
  return queue;
}

Bridge& hostBridge() {
  static IgnoredLoop loop;
  static Bridge bridge = [] {
    auto os = std::make_unique<OsInfoExtension>(OsFacts{"\n", "linux", "linux", "unix", "6.1.0", "x86_64", ""});
    auto process = std::make_unique<ProcessExtension>(loop);
    auto journal = std::make_unique<orvelin::journal::JournalExtension>(
        std::make_unique<orvelin::journal::JournalStore>(kJournalRoot, disk()),
        [](std::function<void()> task) { mainLoop().post(std::move(task)); });
    Bridge b(mainWindowPermissions(kContent, {os.get(), process.get(), journal.get()}));
    b.addExtension(std::move(os));
    b.addExtension(std::move(process));
    b.addExtension(std::move(journal));
    b.addCommand("greet", greet);
    return b;
  }();
  return bridge;
}

}  // namespace

// The hash of a long server address sets up its library once; done here, so
// that it is not taken for a leak of the first input that needs it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  orvelin::journal::serverFolder(std::string(300, '.'));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view message(reinterpret_cast<const char*>(data), size);
  const auto call = decodeCall(message);
  if (!call) return 0;
  // The seeds carry the right secret, so the fuzzer reaches the commands.
  const Caller caller{"main", call->secret == kSecret ? kContent : "http://elsewhere.example"};
  std::optional<Outcome> settled;
  hostBridge().dispatch(caller, call->key, call->args, [&](Outcome o) {
    if (settled) std::abort();  // answered twice
    settled = std::move(o);
  });
  if (!mainLoop().runUntil([&] { return settled.has_value(); })) std::abort();  // never answered
  const Outcome& outcome = *settled;
  const std::string inside = std::string(kJournalRoot) + "/";
  for (const auto& path : disk().paths())
    if (path != "/profile" && path != kJournalRoot && path.rfind(inside, 0) != 0) std::abort();
  disk().clear();
  const Json reply = Json::parse(encodeReply(call->id, outcome), nullptr, false);
  if (!reply.is_object() || reply["ok"] != outcome.ok) std::abort();
  // A number too large for a double comes back as null; any other id comes back as sent.
  if (!call->id.is_number_float() && reply["id"] != call->id) std::abort();
  return 0;
}
