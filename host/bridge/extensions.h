#pragma once
// The host's extensions and application commands.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "bridge.h"

namespace orvelin::bridge {

// Exit code that asks the host to start a new instance after the loop ends.
inline constexpr int kRestartCode = 2147483647;

struct OsFacts {
  std::string eol;
  std::string os_type;
  std::string platform;
  std::string family;
  std::string version;
  std::string arch;
  std::string exe_extension;

  static OsFacts current();
  Json toJson() const;
};

// "en_US.UTF-8" -> "en-US"; nullopt for "C", "POSIX" and empty names.
std::optional<std::string> localeTag(std::string_view posixName);

// Commands under "os.": one per fact, "locale" and "hostname".
class OsInfoExtension : public Extension {
 public:
  explicit OsInfoExtension(OsFacts facts = OsFacts::current());
  std::string name() const override { return "os"; }
  std::vector<std::string> defaultCommands() const override;
  std::optional<Outcome> call(std::string_view command, const Json& args) override;
  // Defines the frozen, read-only window.__HOST_OS_INFO__.
  std::string documentStartScript() const override { return script_; }

 private:
  OsFacts facts_;
  std::string script_;
};

// Commands under "process.": exit { code } and restart.
class ProcessExtension : public Extension {
 public:
  explicit ProcessExtension(LoopControl& loop) : loop_(loop) {}
  std::string name() const override { return "process"; }
  std::vector<std::string> defaultCommands() const override { return {"exit", "restart"}; }
  std::optional<Outcome> call(std::string_view command, const Json& args) override;

 private:
  LoopControl& loop_;
};

// Commands under "view.": ready { screen } from the page, once it takes keys
// ("cashier" or "sign-in"); the window hands it the keys it held meanwhile.
// input { field } whenever the kind of the focused field changes ("scan":
// the scan box, typed exactly as the keys come; "text": any other field,
// where the input method works).
class ViewExtension : public Extension {
 public:
  // What the page tells of itself for a renewal of its web process: whether
  // it is quiet, and the screen a new page is to restore (text the host keeps
  // and hands on, not read).
  using State = std::function<void(bool quiet, const std::string& screen)>;
  static constexpr std::size_t kMaxScreen = 4096;
  explicit ViewExtension(std::function<void(bool cashier)> ready, std::function<void(bool scan)> input = {},
                         State state = {})
      : ready_(std::move(ready)), input_(std::move(input)), state_(std::move(state)) {}
  std::string name() const override { return "view"; }
  std::vector<std::string> defaultCommands() const override { return {"ready", "input", "state"}; }
  std::optional<Outcome> call(std::string_view command, const Json& args) override;

 private:
  std::function<void(bool cashier)> ready_;
  std::function<void(bool scan)> input_;
  State state_;
};

// The application command "greet" { name }.
Outcome greet(const Json& args);

// The one grant: the window labelled "main" showing content of `origin`,
// allowed the default commands of the given extensions.
PermissionTable mainWindowPermissions(std::string origin, const std::vector<const Extension*>& extensions);

}  // namespace orvelin::bridge
