/*
 * Decides whether a page's call may run, finds who answers it and decodes arguments for the
 * handlers. dispatch asks the permission table first, then splits on the key's dot: keys without
 * one go to the commands_ map, the others to the extension of that name. Grants, commands and
 * extensions have to be added before a call that relies on them, since dispatch looks them up at
 * that moment. The argument helpers share one lookup, so their error texts agree.
 */
#include "bridge.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace orvelin::bridge {

void PermissionTable::add(Grant grant) { grants_.push_back(std::move(grant)); }

bool PermissionTable::knows(const Caller& caller) const {
  return std::any_of(grants_.begin(), grants_.end(), [&](const Grant& g) {
    return g.windowLabel == caller.windowLabel && g.origin == caller.origin;
  });
}

// Window, origin and key must match within one grant: a grant for window A at origin X and one for
// B at Y do not let A call from Y. Several grants for the same pair add up.
bool PermissionTable::allows(const Caller& caller, std::string_view key) const {
  return std::any_of(grants_.begin(), grants_.end(), [&](const Grant& g) {
    return g.windowLabel == caller.windowLabel && g.origin == caller.origin &&
           std::find(g.commands.begin(), g.commands.end(), key) != g.commands.end();
  });
}

Bridge::Bridge(PermissionTable table) : table_(std::move(table)) {}

// Names are not checked for duplicates; dispatch takes the first match, so the earlier extension
// would answer.
void Bridge::addExtension(std::unique_ptr<Extension> extension) { extensions_.push_back(std::move(extension)); }

// A key added twice keeps the later handler.
void Bridge::addCommand(std::string key, CommandHandler handler) { commands_[std::move(key)] = std::move(handler); }

void Bridge::dispatch(const Caller& caller, std::string_view key, const Json& args, Reply reply) {
  auto refuse = [&] { reply(Outcome::failure("Command " + std::string(key) + " not allowed by ACL")); };
  auto notFound = [&] { reply(Outcome::failure("Command " + std::string(key) + " not found")); };

  // A window or origin without any grant (a remote page) may call nothing,
  // not even the application's own commands.
  if (!table_.knows(caller)) return refuse();

  // Splits at the first dot: "os.platform" gives extension "os" and command "platform", while
  // "a.b.c" gives "a" and "b.c". A key without a dot needs no grant of its own; being a known
  // caller is enough.
  auto dot = key.find('.');
  if (dot == std::string_view::npos) {
    auto it = commands_.find(key);
    if (it == commands_.end()) return notFound();
    return reply(it->second(args));
  }

  // Comes before the extension lookup, so a caller without the grant gets the same refusal whether
  // or not the extension exists.
  if (!table_.allows(caller, key)) return refuse();
  auto pluginName = key.substr(0, dot);
  auto ext = std::find_if(extensions_.begin(), extensions_.end(),
                          [&](const auto& e) { return e->name() == pluginName; });
  if (ext == extensions_.end()) return reply(Outcome::failure("plugin " + std::string(pluginName) + " not found"));
  // False means the reply was not called, so notFound supplies the one reply the caller is owed.
  if (!(*ext)->callAsync(key.substr(dot + 1), args, reply)) notFound();
}

std::vector<std::string> Bridge::documentStartScripts() const {
  std::vector<std::string> scripts;
  for (const auto& e : extensions_)
    if (auto s = e->documentStartScript(); !s.empty()) scripts.push_back(std::move(s));
  return scripts;
}

namespace {

// The pointer returned points into args and lasts no longer than it does. A JSON null counts as
// missing.
const Json* member(std::string_view command, const Json& args, std::string_view name, std::string& error) {
  if (!args.is_object()) {
    error = "invalid arguments for command " + std::string(command) + ": expected a JSON object";
    return nullptr;
  }
  auto it = args.find(name);
  if (it == args.end() || it->is_null()) {
    error = "invalid arguments for command " + std::string(command) + ": missing required argument `" +
            std::string(name) + "`";
    return nullptr;
  }
  return &*it;
}

std::string mistyped(std::string_view command, std::string_view name, std::string_view expected) {
  return "invalid arguments for command " + std::string(command) + ": argument `" + std::string(name) +
         "` must be " + std::string(expected);
}

}  // namespace

// On success error is left as it was, so callers must test the optional and not the text.
std::optional<std::string> stringArg(std::string_view command, const Json& args, std::string_view name,
                                     std::string& error) {
  const Json* v = member(command, args, name, error);
  if (!v) return std::nullopt;
  if (!v->is_string()) {
    error = mistyped(command, name, "a string");
    return std::nullopt;
  }
  return v->get<std::string>();
}

std::optional<bool> boolArg(std::string_view command, const Json& args, std::string_view name, std::string& error) {
  const Json* v = member(command, args, name, error);
  if (!v) return std::nullopt;
  if (!v->is_boolean()) {
    error = mistyped(command, name, "a boolean");
    return std::nullopt;
  }
  return v->get<bool>();
}

std::optional<int> int32Arg(std::string_view command, const Json& args, std::string_view name,
                            std::string& error) {
  const Json* v = member(command, args, name, error);
  if (!v) return std::nullopt;
  constexpr auto lo = std::numeric_limits<std::int32_t>::min();
  constexpr auto hi = std::numeric_limits<std::int32_t>::max();
  // is_number_integer() also holds for unsigned values, so test those first.
  if (v->is_number_unsigned()) {
    // Read as 64-bit unsigned and compared before narrowing: 2147483647 passes, while 2147483648
    // falls through to the error instead of wrapping to a negative int. A float such as 5.0
    // matches neither branch and is refused too.
    auto n = v->get<std::uint64_t>();
    if (n <= static_cast<std::uint64_t>(hi)) return static_cast<int>(n);
  } else if (v->is_number_integer()) {
    auto n = v->get<std::int64_t>();
    if (n >= lo && n <= hi) return static_cast<int>(n);
  }
  error = mistyped(command, name, "a 32-bit signed integer");
  return std::nullopt;
}

}  // namespace orvelin::bridge
