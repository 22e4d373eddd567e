/*
 * Checks which snapshots the customer display accepts and the exact text that refuses the rest,
 * first on checkDisplaySnapshot itself and then through a Bridge that grants the display commands
 * to the main window. Many refused snapshots are the valid sale() with one place changed by
 * with(), so the refusal can be traced to that place. In the last test the host functions for
 * showing and for choosing a monitor append to local vectors, which shows that refused calls never
 * get that far.
 */
#include <gtest/gtest.h>

#include "display.h"
#include "extensions.h"

namespace orvelin::bridge {
namespace {

constexpr const char* kContent = "http://orvelin.localhost:47815";

// A valid snapshot that the cases vary. Amounts are decimal text, may be negative, and last is the
// zero-based index of a row, here the second of two.
Json sale() {
  return Json::parse(R"({"screen": "sale", "shop": "一号店",
    "rows": [{"name": "鼠标", "quantity": "2", "amount": "39.80"}, {"name": "键盘", "quantity": "1", "amount": "-5"}],
    "last": 1, "items": "3", "total": "34.80"})");
}

Json with(Json base, const std::string& pointer, Json value) {
  // base is a copy, so sale() is fresh for each case. A path such as "/rows/0/name" replaces a
  // value, and one that does not exist yet, such as "/balance", adds the field.
  base[Json::json_pointer(pointer)] = std::move(value);
  return base;
}

struct Case {
  const char* what;
  Json snapshot;
  std::string error;  // empty: shown
};

TEST(DisplaySnapshot, OnlyTheCustomersFieldsInTheirShapes) {
  const std::string longName(201, 'x');
  // The limits are tried on both sides: a name of 200 bytes passes and 201 fails, and with two
  // rows a last of 1 passes and 2 fails. Errors inside a row name its index, as in rows[1].name.
  const std::vector<Case> cases = {
      {"a sale", sale(), ""},
      {"idle with the shop", Json::parse(R"({"screen": "idle", "shop": "一号店"})"), ""},
      {"the settlement with change", Json::parse(R"({"screen": "settle", "due": "34.8", "paid": "50", "change": "15.2"})"), ""},
      {"a wallet waiting", Json::parse(R"({"screen": "wallet", "wallet": "alipay", "due": "34.80"})"), ""},
      {"thanks", Json::parse(R"({"screen": "thanks"})"), ""},
      {"a name of 200 bytes", with(sale(), "/rows/0/name", std::string(200, 'x')), ""},
      {"not an object", Json::array(), "display snapshot must be an object"},
      {"no screen", Json::object(), "display snapshot field `screen` must be one of idle, sale, settle, wallet, thanks"},
      {"an unknown screen", with(sale(), "/screen", "settings"),
       "display snapshot field `screen` must be one of idle, sale, settle, wallet, thanks"},
      {"the customer's balance", with(sale(), "/balance", "120.00"), "display snapshot field `balance` is not known"},
      {"a row with points", with(sale(), "/rows/0/integral", "3"), "display snapshot field `rows[0].integral` is not known"},
      {"a name too long", with(sale(), "/rows/1/name", longName),
       "display snapshot field `rows[1].name` must be text of at most 200 bytes"},
      {"an amount as a number", with(sale(), "/total", 34.8), "display snapshot field `total` must be a decimal text"},
      {"an amount with an exponent", with(sale(), "/rows/0/amount", "1e3"),
       "display snapshot field `rows[0].amount` must be a decimal text"},
      {"script in an amount", with(sale(), "/change", "0</script>"), "display snapshot field `change` must be a decimal text"},
      {"a row that is text", with(sale(), "/rows/0", "鼠标"), "display snapshot field `rows[0]` must be an object"},
      {"rows that are no list", with(sale(), "/rows", Json::object()),
       "display snapshot field `rows` must be a list of at most 500 rows"},
      {"the last row past the end", with(sale(), "/last", 2), "display snapshot field `last` must be the index of a row"},
      {"a negative last row", with(sale(), "/last", -1), "display snapshot field `last` must be the index of a row"},
      {"another wallet", Json::parse(R"({"screen": "wallet", "wallet": "card"})"),
       "display snapshot field `wallet` must be wechat or alipay"},
  };
  for (const auto& c : cases) EXPECT_EQ(checkDisplaySnapshot(c.snapshot), c.error) << c.what;
}

TEST(DisplaySnapshot, SizeBounds) {
  // Such a row takes 162 bytes as compact JSON, so 501 of them exceed 80,000 bytes, well over the
  // 65,536 of 64 KiB.
  const Json row = {{"name", std::string(120, 'x')}, {"quantity", "1"}, {"amount", "1.00"}};
  Json many = {{"screen", "sale"}, {"rows", Json::array()}};
  for (int i = 0; i < 501; ++i) many["rows"].push_back(row);
  // Both limits are broken here, and the size is the one reported.
  EXPECT_EQ(checkDisplaySnapshot(many), "display snapshot is larger than 64 KiB");
  Json small = {{"screen", "sale"}, {"rows", Json::array()}};
  // At 40 bytes a row, 501 rows stay near 20 KB, so only the row count can be at fault.
  const Json tiny = {{"name", "x"}, {"quantity", "1"}, {"amount", "1"}};
  for (int i = 0; i < 501; ++i) small["rows"].push_back(tiny);
  EXPECT_EQ(checkDisplaySnapshot(small), "display snapshot field `rows` must be a list of at most 500 rows");
  // One row fewer leaves exactly 500, which is still allowed.
  small["rows"].erase(small["rows"].begin());
  EXPECT_EQ(checkDisplaySnapshot(small), "");
}

// Through the bridge as the host grants it: a refused snapshot never reaches
// the display, which keeps its last picture.
TEST(DisplayExtension, PassesOnOnlyWhatItAccepts) {
  // Both vectors are declared before the bridge because the host functions it holds refer to them.
  std::vector<std::string> shown;
  std::vector<std::pair<bool, std::string>> used;
  auto display = std::make_unique<DisplayExtension>(DisplayHost{
      [&](const std::string& text) { shown.push_back(text); },
      [&](bool on, const std::string& monitor) { used.emplace_back(on, monitor); },
      [] { return Json{{"monitors", {"HDMI-1", "DP-1"}}, {"cashier", 0}}; }});
  // The grant needs the pointer before the next line moves the extension away.
  Bridge bridge(mainWindowPermissions(kContent, {display.get()}));
  bridge.addExtension(std::move(display));
  const Caller main{"main", kContent};
  struct Call {
    Caller caller;
    Json args;
    std::string error;
    // Comes last with a default, so the display.show rows can leave it out and the display.use
    // rows name their own.
    std::string key = "display.show";
  };
  const std::vector<Call> calls = {
      {main, {{"snapshot", {{"screen", "idle"}, {"shop", "店</script>"}}}}, ""},
      {main, {{"snapshot", {{"screen", "idle"}, {"points", "30"}}}}, "display snapshot field `points` is not known"},
      {main, Json::object(), "invalid arguments for command display.show: missing required argument `snapshot`"},
      {{"main", "http://127.0.0.1:8780"}, {{"snapshot", {{"screen", "thanks"}}}}, "Command display.show not allowed by ACL"},
      {main, {{"on", false}, {"monitor", "DP-1"}}, "", "display.use"},
      {main, {{"monitor", "DP-1"}}, "invalid arguments for command display.use: missing required argument `on`", "display.use"},
      {main, {{"on", "yes"}, {"monitor", ""}}, "invalid arguments for command display.use: argument `on` must be boolean",
       "display.use"},
      {main, {{"on", true}}, "invalid arguments for command display.use: missing required argument `monitor`", "display.use"},
      {main, {{"on", true}, {"monitor", std::string(201, 'x')}}, "display monitor name is too long", "display.use"},
      {{"display", kContent}, {{"on", true}, {"monitor", ""}}, "Command display.use not allowed by ACL", "display.use"},
  };
  for (const auto& call : calls) {
    std::vector<Outcome> replies;
    bridge.dispatch(call.caller, call.key, call.args, [&](Outcome o) { replies.push_back(std::move(o)); });
    // Stops the test here if there is no reply, since the next lines read replies[0].
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].ok, call.error.empty()) << call.args.dump();
    EXPECT_EQ(replies[0].error, call.error) << call.args.dump();
  }
  // passed on as ASCII-only JSON text, safe to hand to the display's script
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], R"({"screen":"idle","shop":"\u5e97</script>"})");
  // Six display.use calls were sent and only the first was acceptable, so one entry remains.
  EXPECT_EQ(used, (std::vector<std::pair<bool, std::string>>{{false, "DP-1"}}));
  // Starts as a failure, so a dispatch that never replied could not pass for an answer.
  Outcome listed = Outcome::failure("no reply");
  bridge.dispatch(main, "display.monitors", Json::object(), [&](Outcome o) { listed = std::move(o); });
  // Keys are sorted on output, which puts cashier before monitors; the list itself keeps its
  // order.
  EXPECT_EQ(listed.value.dump(), R"({"cashier":0,"monitors":["HDMI-1","DP-1"]})");
}

}  // namespace
}  // namespace orvelin::bridge
