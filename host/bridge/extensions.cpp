/*
 * Answers the page's "os.", "process." and "view." commands and the application command greet, and
 * builds the grant for the main window. Each call method gets the command without its prefix,
 * checks its arguments and returns an outcome, or nullopt for a command it does not know. A
 * rejected argument returns before the loop or a window callback is touched. What defaultCommands
 * lists goes into the grant, independently of what call can answer.
 */
#include "extensions.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <clocale>

namespace orvelin::bridge {

OsFacts OsFacts::current() {
  struct utsname u {};
  // u starts zeroed, so release and machine read as empty text if uname fills nothing in.
  uname(&u);
  // The values follow the declaration order of the members of OsFacts.
  return {"\n", "linux", "linux", "unix", u.release, u.machine, ""};
}

Json OsFacts::toJson() const {
  return Json{{"eol", eol},       {"os_type", os_type}, {"platform", platform},          {"family", family},
              {"version", version}, {"arch", arch},     {"exe_extension", exe_extension}};
}

std::optional<std::string> localeTag(std::string_view name) {
  // language[_territory][.codeset][@modifier]
  name = name.substr(0, name.find_first_of(".@"));
  // The cut comes before this test, so "C.UTF-8" is compared as "C" and gives nullopt.
  if (name.empty() || name == "C" || name == "POSIX") return std::nullopt;
  std::string tag(name);
  for (auto& c : tag)
    if (c == '_') c = '-';
  return tag;
}

OsInfoExtension::OsInfoExtension(OsFacts facts) : facts_(std::move(facts)) {
  // Written once: the facts never change during a run.
  script_ = "Object.defineProperty(window, '__HOST_OS_INFO__', {value: Object.freeze(" + facts_.toJson().dump() +
            "), writable: false, configurable: false, enumerable: true});";
}

std::vector<std::string> OsInfoExtension::defaultCommands() const {
  // Every fact and the locale; the host name stays outside.
  return {"eol", "os_type", "platform", "family", "version", "arch", "exe_extension", "locale"};
}

std::optional<Outcome> OsInfoExtension::call(std::string_view command, const Json&) {
  auto facts = facts_.toJson();
  // The JSON keys double as command names, so a new fact in toJson is answered here at once but
  // still needs its entry in defaultCommands.
  if (auto it = facts.find(command); it != facts.end()) return Outcome::success(*it);
  if (command == "locale") {
    // A null second argument only queries the locale and changes nothing.
    const char* current = std::setlocale(LC_MESSAGES, nullptr);
    auto tag = localeTag(current ? current : "");
    return Outcome::success(tag ? Json(*tag) : Json(nullptr));
  }
  if (command == "hostname") {
    char buf[256] = {};
    // One byte is held back, so the text stays terminated even when the name fills the buffer.
    if (gethostname(buf, sizeof buf - 1) != 0) return Outcome::failure("unable to read the host name");
    return Outcome::success(std::string(buf));
  }
  return std::nullopt;
}

std::optional<Outcome> ProcessExtension::call(std::string_view command, const Json& args) {
  if (command == "exit") {
    std::string error;
    auto code = int32Arg("process.exit", args, "code", error);
    if (!code) return Outcome::failure(error);
    loop_.exit(*code);
    return Outcome::success();
  }
  if (command == "restart") {
    loop_.exit(kRestartCode);
    return Outcome::success();
  }
  return std::nullopt;
}

std::optional<Outcome> ViewExtension::call(std::string_view command, const Json& args) {
  std::string error;
  if (command == "input") {
    auto field = stringArg("view.input", args, "field", error);
    if (!field) return Outcome::failure(error);
    if (*field != "scan" && *field != "text")
      return Outcome::failure("invalid arguments for command view.input: argument `field` must be \"scan\" or \"text\"");
    // The constructor lets input and state be left out, and calling an empty std::function throws.
    if (input_) input_(*field == "scan");
    return Outcome::success();
  }
  if (command == "state") {
    auto quiet = boolArg("view.state", args, "quiet", error);
    if (!quiet) return Outcome::failure(error);
    auto screen = stringArg("view.state", args, "screen", error);
    if (!screen) return Outcome::failure(error);
    if (screen->size() > kMaxScreen)
      return Outcome::failure("invalid arguments for command view.state: argument `screen` is longer than 4096 bytes");
    if (state_) state_(*quiet, *screen);
    return Outcome::success();
  }
  if (command != "ready") return std::nullopt;
  auto screen = stringArg("view.ready", args, "screen", error);
  if (!screen) return Outcome::failure(error);
  if (*screen != "cashier" && *screen != "sign-in")
    return Outcome::failure("invalid arguments for command view.ready: argument `screen` must be \"cashier\" or \"sign-in\"");
  // Called without a test, so the constructor must be given a real ready function.
  ready_(*screen == "cashier");
  return Outcome::success();
}

Outcome greet(const Json& args) {
  std::string error;
  auto name = stringArg("greet", args, "name", error);
  if (!name) return Outcome::failure(error);
  return Outcome::success("Hello, " + *name + "! You've been greeted from Vorlund!");
}

// The pointers are read only during this call and must not be null. An extension "os" with the
// command "locale" yields the key "os.locale".
PermissionTable mainWindowPermissions(std::string origin, const std::vector<const Extension*>& extensions) {
  PermissionTable::Grant grant{"main", std::move(origin), {}};
  for (const auto* e : extensions)
    for (const auto& c : e->defaultCommands()) grant.commands.push_back(e->name() + "." + c);
  PermissionTable table;
  table.add(std::move(grant));
  return table;
}

}  // namespace orvelin::bridge
