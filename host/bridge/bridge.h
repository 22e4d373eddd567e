#pragma once
// The command bridge between page scripts and host code: a permission table,
// extensions that own namespaced commands ("os.platform", "process.exit"),
// and application commands without a namespace ("greet"). No GTK here.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace orvelin::bridge {

using Json = nlohmann::json;

// The settled value of one call: a JSON result or an error text.
struct Outcome {
  bool ok = true;
  Json value;
  std::string error;

  static Outcome success(Json value = nullptr) { return {true, std::move(value), {}}; }
  static Outcome failure(std::string error) { return {false, nullptr, std::move(error)}; }
};

// Who is calling: the window's label and the origin of its top-level document.
struct Caller {
  std::string windowLabel;
  std::string origin;
};

class PermissionTable {
 public:
  struct Grant {
    std::string windowLabel;
    std::string origin;
    std::vector<std::string> commands;  // full keys, e.g. "os.platform"
  };

  void add(Grant grant);
  // True when some grant names this window and origin.
  bool knows(const Caller& caller) const;
  bool allows(const Caller& caller, std::string_view key) const;

 private:
  std::vector<Grant> grants_;
};

// Ends the window event loop with an exit code.
class LoopControl {
 public:
  virtual ~LoopControl() = default;
  virtual void exit(int code) = 0;
};

// Settles one call. Called exactly once, on the loop's thread: before
// dispatch returns, or later for a command that works elsewhere.
using Reply = std::function<void(Outcome)>;

// A named group of commands, called as "<name>.<command>".
class Extension {
 public:
  virtual ~Extension() = default;
  virtual std::string name() const = 0;
  // Commands granted to the main window by default (without the prefix).
  virtual std::vector<std::string> defaultCommands() const = 0;
  // Commands that answer at once; nullopt when the extension has no such command.
  virtual std::optional<Outcome> call(std::string_view, const Json&) { return std::nullopt; }
  // Every command goes through here; an extension whose commands answer
  // later overrides it. False when the extension has no such command (the
  // reply is then not called).
  virtual bool callAsync(std::string_view command, const Json& args, const Reply& reply) {
    auto outcome = call(command, args);
    if (!outcome) return false;
    reply(std::move(*outcome));
    return true;
  }
  // Installed before any page script of the top-level document; may be empty.
  virtual std::string documentStartScript() const { return {}; }
};

using CommandHandler = std::function<Outcome(const Json& args)>;

class Bridge {
 public:
  explicit Bridge(PermissionTable table);

  void addExtension(std::unique_ptr<Extension> extension);
  void addCommand(std::string key, CommandHandler handler);

  // The reply comes once: at once for refusals and for commands that answer
  // at once, later for the others.
  void dispatch(const Caller& caller, std::string_view key, const Json& args, Reply reply);

  // Document-start scripts of all extensions, in registration order.
  std::vector<std::string> documentStartScripts() const;

 private:
  PermissionTable table_;
  std::vector<std::unique_ptr<Extension>> extensions_;
  std::map<std::string, CommandHandler, std::less<>> commands_;
};

// Argument decoding shared by the handlers. Each returns nullopt and fills
// error with a text naming the command and the argument.
std::optional<std::string> stringArg(std::string_view command, const Json& args, std::string_view name,
                                     std::string& error);
std::optional<int> int32Arg(std::string_view command, const Json& args, std::string_view name,
                            std::string& error);
std::optional<bool> boolArg(std::string_view command, const Json& args, std::string_view name, std::string& error);

}  // namespace orvelin::bridge
