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

// A named group of commands, called as "<name>.<command>".
class Extension {
 public:
  virtual ~Extension() = default;
  virtual std::string name() const = 0;
  // Commands granted to the main window by default (without the prefix).
  virtual std::vector<std::string> defaultCommands() const = 0;
  // nullopt when the extension has no such command.
  virtual std::optional<Outcome> call(std::string_view command, const Json& args) = 0;
  // Installed before any page script of the top-level document; may be empty.
  virtual std::string documentStartScript() const { return {}; }
};

using CommandHandler = std::function<Outcome(const Json& args)>;

class Bridge {
 public:
  explicit Bridge(PermissionTable table);

  void addExtension(std::unique_ptr<Extension> extension);
  void addCommand(std::string key, CommandHandler handler);

  Outcome dispatch(const Caller& caller, std::string_view key, const Json& args);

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

}  // namespace orvelin::bridge
