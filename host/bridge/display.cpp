/*
 * Checks a customer display snapshot field by field and passes it to the window's callbacks. Every
 * check returns an empty string for success or the first error found, and DisplayExtension::call
 * turns that text into a failed Outcome before host_.show is reached. Unknown fields are errors,
 * so a new field has to be added to the checks before a page may send it.
 */
#include "display.h"

#include <array>
#include <regex>
#include <string_view>

namespace orvelin::bridge {
namespace {

// Counted in bytes, not characters: at three UTF-8 bytes each, 66 Chinese characters fit.
constexpr std::size_t kTextLimit = 200;

// The whole text must match: "-12.50" passes, while "1e3", "1,000", ".5" and "5." do not. A JSON
// number is refused as well, since amounts travel as strings.
bool isDecimal(const Json& value) {
  // decimal.js text as the page writes amounts: no exponent, no grouping
  static const std::regex decimal(R"(-?\d{1,12}(\.\d{1,4})?)");
  return value.is_string() && std::regex_match(value.get_ref<const std::string&>(), decimal);
}

bool isShortText(const Json& value) {
  return value.is_string() && value.get_ref<const std::string&>().size() <= kTextLimit;
}

// A missing field reaches this as null and fails the string test, which also has to come first
// because get_ref throws on another type.
bool oneOf(const Json& value, std::initializer_list<std::string_view> names) {
  if (!value.is_string()) return false;
  for (auto name : names)
    if (value.get_ref<const std::string&>() == name) return true;
  return false;
}

std::string fieldError(std::string_view field, std::string_view type) {
  return "display snapshot field `" + std::string(field) + "` must be " + std::string(type);
}

// The index serves to name the culprit, as in rows[3].amount. No field is required, so an empty
// object passes.
std::string checkRow(const Json& row, std::size_t index) {
  const std::string at = "rows[" + std::to_string(index) + "]";
  if (!row.is_object()) return fieldError(at, "an object");
  for (const auto& [key, value] : row.items()) {
    if (key == "name") {
      if (!isShortText(value)) return fieldError(at + ".name", "text of at most 200 bytes");
    } else if (key == "quantity" || key == "amount") {
      if (!isDecimal(value)) return fieldError(at + "." + key, "a decimal text");
    } else {
      return "display snapshot field `" + at + "." + key + "` is not known";
    }
  }
  return {};
}

}  // namespace

std::string checkDisplaySnapshot(const Json& snapshot) {
  if (!snapshot.is_object()) return "display snapshot must be an object";
  if (snapshot.dump().size() > kDisplaySnapshotLimit) return "display snapshot is larger than 64 KiB";
  // The default of null makes screen the one required field; the others are checked if present.
  if (!oneOf(snapshot.value("screen", Json()), {"idle", "sale", "settle", "wallet", "thanks"}))
    return fieldError("screen", "one of idle, sale, settle, wallet, thanks");
  // the rows first: `last` is checked against them
  if (auto rows = snapshot.find("rows"); rows != snapshot.end()) {
    // The count is tested before the rows are walked, so a huge list costs no work per row.
    if (!rows->is_array() || rows->size() > kDisplayRowLimit) return fieldError("rows", "a list of at most 500 rows");
    for (std::size_t i = 0; i < rows->size(); ++i)
      if (auto error = checkRow((*rows)[i], i); !error.empty()) return error;
  }
  for (const auto& [key, value] : snapshot.items()) {
    if (key == "screen") continue;
    if (key == "shop") {
      if (!isShortText(value)) return fieldError(key, "text of at most 200 bytes");
    } else if (key == "rows") {
      continue;  // checked first
    } else if (key == "last") {
      // Without rows the count is 0 and any index is refused; with 3 rows, 0 to 2 pass. The
      // contains test is needed because operator[] on a const object must not be given a missing
      // key.
      const auto rows = snapshot.contains("rows") ? snapshot["rows"].size() : 0;
      if (!value.is_number_integer() || value.get<long long>() < 0 || value.get<long long>() >= static_cast<long long>(rows))
        return fieldError(key, "the index of a row");
    } else if (key == "items" || key == "total" || key == "due" || key == "paid" || key == "change") {
      if (!isDecimal(value)) return fieldError(key, "a decimal text");
    } else if (key == "wallet") {
      if (!oneOf(value, {"wechat", "alipay"})) return fieldError(key, "wechat or alipay");
    } else {
      return "display snapshot field `" + key + "` is not known";
    }
  }
  return {};
}

// An unknown command gives nullopt, which the base class's callAsync turns into false and dispatch
// into a "not found" reply.
std::optional<Outcome> DisplayExtension::call(std::string_view command, const Json& args) {
  if (command == "show") {
    if (!args.is_object() || !args.contains("snapshot"))
      return Outcome::failure("invalid arguments for command display.show: missing required argument `snapshot`");
    const Json& snapshot = args["snapshot"];
    if (auto error = checkDisplaySnapshot(snapshot); !error.empty()) return Outcome::failure(error);
    // The last argument of dump escapes non-ASCII characters, so the host receives plain ASCII.
    // With no callback set the command still succeeds.
    if (host_.show) host_.show(snapshot.dump(-1, ' ', true));
    return Outcome::success();
  }
  if (command == "use") {
    // Missing, null and non-object arguments all become null here and share one message; value()
    // would throw on a non-object, hence the test before it.
    const Json on = args.is_object() ? args.value("on", Json()) : Json();
    if (on.is_null()) return Outcome::failure("invalid arguments for command display.use: missing required argument `on`");
    if (!on.is_boolean()) return Outcome::failure("invalid arguments for command display.use: argument `on` must be boolean");
    std::string error;
    // The monitor must be present, but an empty string is accepted.
    auto monitor = stringArg("display.use", args, "monitor", error);
    if (!monitor) return Outcome::failure(error);
    if (monitor->size() > kTextLimit) return Outcome::failure("display monitor name is too long");
    if (host_.use) host_.use(on.get<bool>(), *monitor);
    return Outcome::success();
  }
  // Without a callback the page still gets an answer of the usual shape, with an empty list.
  if (command == "monitors") return Outcome::success(host_.monitors ? host_.monitors() : Json{{"monitors", Json::array()}, {"cashier", 0}});
  return std::nullopt;
}

}  // namespace orvelin::bridge
