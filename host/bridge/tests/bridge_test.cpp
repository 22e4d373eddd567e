/*
 * Sends commands through the bridge as a page would and compares the value, the exact error text
 * and the effect on the host. The HostBridge fixture wires three extensions and greet to fixed
 * facts and to callbacks that append to vectors, so a test can see whether a call got through.
 * Where the fixture's grant cannot produce a case, a test builds its own Bridge with a table
 * written by hand. The last tests need no bridge: they call the locale, page script and call text
 * functions directly.
 */
#include <gtest/gtest.h>

#include "bridge.h"
#include "call_message.h"
#include "extensions.h"
#include "page_script.h"

namespace orvelin::bridge {
namespace {

// The port is part of the origin: the same host without it is refused in RefusalsCarryTheirTexts.
constexpr const char* kContent = "http://orvelin.localhost:47815";

struct RecordingLoop : LoopControl {
  // exit only stores the code and returns, so the test process lives on and the number of calls
  // can be checked along with the codes.
  std::vector<int> codes;
  void exit(int code) override { codes.push_back(code); }
};

// Fixed values keep the expected answers independent of the machine that runs the tests. Their
// order is that of the members of OsFacts.
OsFacts linuxFacts() { return {"\n", "linux", "linux", "unix", "6.1.0", "x86_64", ""}; }

// These commands all answer before dispatch returns.
Outcome settledAtOnce(Bridge& bridge, const Caller& caller, std::string_view key, const Json& args) {
  // A vector rather than a single outcome, so that a missing or a second reply shows in the count.
  // The callback refers to this local, so a reply that came after the return would write to a dead
  // object.
  std::vector<Outcome> replies;
  bridge.dispatch(caller, key, args, [&](Outcome o) { replies.push_back(std::move(o)); });
  EXPECT_EQ(replies.size(), 1u) << key;
  // EXPECT_EQ does not leave the function, so the empty case needs its own result; front on an
  // empty vector is undefined.
  return replies.empty() ? Outcome::failure("no reply") : replies.front();
}

// The bridge as the host assembles it.
struct HostBridge : ::testing::Test {
  // Declared before bridge on purpose: members are destroyed in reverse order, and the process
  // extension owned by the bridge keeps a reference to this loop.
  RecordingLoop loop;
  // Starts with an empty table only because the real one needs the extensions, which SetUp
  // creates.
  Bridge bridge{PermissionTable{}};
  std::vector<bool> readies;  // what view.ready told the window (true: the cashier screen)
  std::vector<bool> fields;   // what view.input told the window (true: the scan box)
  std::vector<std::string> states;  // what view.state told the window ("quiet <screen>" / "busy <screen>")

  void SetUp() override {
    auto os = std::make_unique<OsInfoExtension>(linuxFacts());
    auto process = std::make_unique<ProcessExtension>(loop);
    auto view = std::make_unique<ViewExtension>([this](bool cashier) { readies.push_back(cashier); },
                                                [this](bool scan) { fields.push_back(scan); },
                                                [this](bool quiet, const std::string& screen) {
                                                  states.push_back((quiet ? "quiet " : "busy ") + screen);
                                                });
    // The grant is built while the unique_ptrs still own the extensions, since after the moves
    // below get() would return null. The assignment replaces the whole bridge, so it must also
    // come before the extensions are added.
    bridge = Bridge(mainWindowPermissions(kContent, {os.get(), process.get(), view.get()}));
    bridge.addExtension(std::move(os));
    bridge.addExtension(std::move(process));
    bridge.addExtension(std::move(view));
    // greet stands in no grant. The main window at the content origin may call it all the same,
    // and a remote origin may not.
    bridge.addCommand("greet", greet);
  }

  // By default the caller is the window and origin that hold the grant, so a test names a caller
  // only to have it refused.
  Outcome call(std::string_view key, const Json& args = Json::object(), Caller caller = {"main", kContent}) {
    return settledAtOnce(bridge, caller, key, args);
  }
};

TEST_F(HostBridge, GrantedCommandsAnswer) {
  struct Case {
    const char* key;
    Json args;
    Json expected;
  };
  const Case cases[] = {
      {"os.platform", Json::object(), "linux"},
      {"os.os_type", Json::object(), "linux"},
      {"os.family", Json::object(), "unix"},
      {"os.eol", Json::object(), "\n"},
      {"os.version", Json::object(), "6.1.0"},
      {"os.arch", Json::object(), "x86_64"},
      {"os.exe_extension", Json::object(), ""},
      {"greet", {{"name", "Ada"}}, "Hello, Ada! You've been greeted from Vorlund!"},
      {"greet", {{"name", ""}}, "Hello, ! You've been greeted from Vorlund!"},
  };
  for (const auto& c : cases) {
    auto out = call(c.key, c.args);
    EXPECT_TRUE(out.ok) << c.key << ": " << out.error;
    EXPECT_EQ(out.value, c.expected) << c.key;
  }
  // The answer follows the locale of the test process and is null under "C", so only success is
  // checked.
  EXPECT_TRUE(call("os.locale").ok);
  EXPECT_TRUE(loop.codes.empty());
}

TEST_F(HostBridge, RefusalsCarryTheirTexts) {
  struct Case {
    const char* key;
    Caller caller;
    const char* error;
  };
  // From the main window, a dotted key outside the grant gets the ACL text whether or not its
  // extension exists, while a key without a dot gets "not found". The empty key leaves two spaces
  // in that text.
  const Case cases[] = {
      // Outside the grant, even though the extension has the command.
      {"os.hostname", {"main", kContent}, "Command os.hostname not allowed by ACL"},
      // Unknown extensions and commands are simply not granted.
      {"fs.read", {"main", kContent}, "Command fs.read not allowed by ACL"},
      {"process.kill", {"main", kContent}, "Command process.kill not allowed by ACL"},
      // Granted keys from another origin or window.
      {"process.exit", {"main", "http://127.0.0.1:8000"}, "Command process.exit not allowed by ACL"},
      {"os.platform", {"main", "http://orvelin.localhost"}, "Command os.platform not allowed by ACL"},
      {"os.platform", {"popup", kContent}, "Command os.platform not allowed by ACL"},
      // A remote page may not call the application's commands either.
      {"greet", {"main", "https://example.test"}, "Command greet not allowed by ACL"},
      // Application commands that do not exist.
      {"hello", {"main", kContent}, "Command hello not found"},
      {"", {"main", kContent}, "Command  not found"},
  };
  for (const auto& c : cases) {
    // The arguments would satisfy both process.exit and greet, so a refusal here can only come
    // from the key or the caller. Had process.exit slipped through, its code 0 would be in
    // loop.codes.
    auto out = call(c.key, {{"code", 0}, {"name", "x"}}, c.caller);
    EXPECT_FALSE(out.ok) << c.key;
    EXPECT_EQ(out.error, c.error);
  }
  EXPECT_TRUE(loop.codes.empty()) << "a refused call must have no effect";
}

TEST(Bridge, GrantedKeyOfMissingExtensionOrCommand) {
  PermissionTable table;
  // Neither key can be answered: there is no "shell" extension, and "os" has no command "nothing".
  // The fixture cannot show this, because its grant lists only what the extensions offer.
  table.add({"main", kContent, {"shell.open", "os.nothing"}});
  Bridge bridge(std::move(table));
  bridge.addExtension(std::make_unique<OsInfoExtension>(linuxFacts()));
  auto missingPlugin = settledAtOnce(bridge, {"main", kContent}, "shell.open", Json::object());
  EXPECT_EQ(missingPlugin.error, "plugin shell not found");
  // Here the extension is found, but its call returns nullopt, which reaches the page as "not
  // found".
  auto missingCommand = settledAtOnce(bridge, {"main", kContent}, "os.nothing", Json::object());
  EXPECT_EQ(missingCommand.error, "Command os.nothing not found");
}

// An extension whose command answers whenever the test says.
struct LaterExtension : Extension {
  // Replies kept beyond the end of dispatch; the test settles a call by invoking its entry.
  std::vector<Reply> waiting;
  std::string name() const override { return "later"; }
  std::vector<std::string> defaultCommands() const override { return {"ping"}; }
  bool callAsync(std::string_view command, const Json&, const Reply& reply) override {
    // False says that the command is unknown and leaves the answer to the bridge; true takes over
    // the duty to reply.
    if (command != "ping") return false;
    waiting.push_back(reply);
    return true;
  }
};

TEST(Bridge, CommandsThatAnswerLaterSettleOnce) {
  auto owned = std::make_unique<LaterExtension>();
  // The raw pointer is taken before ownership moves to the bridge, and it stays valid as long as
  // the bridge holds the extension.
  auto* later = owned.get();
  PermissionTable table;
  // later.pong is granted though the extension does not know it, so that the call gets past the
  // permission check and callAsync returns false.
  table.add({"main", kContent, {"later.ping", "later.pong"}});
  Bridge bridge(std::move(table));
  bridge.addExtension(std::move(owned));

  std::vector<std::string> replies;
  // A success is stored as JSON text and a failure as its bare message, so the later "pong"
  // appears with quotes.
  auto record = [&](Outcome o) { replies.push_back(o.ok ? o.value.dump() : o.error); };
  bridge.dispatch({"main", kContent}, "later.ping", Json::object(), record);
  bridge.dispatch({"main", kContent}, "later.pong", Json::object(), record);
  bridge.dispatch({"main", "https://example.test"}, "later.ping", Json::object(), record);
  // The first ping has no entry yet, so the list starts with the answers to the second and third
  // calls.
  EXPECT_EQ(replies, (std::vector<std::string>{"Command later.pong not found",
                                               "Command later.ping not allowed by ACL"}));
  ASSERT_EQ(later->waiting.size(), 1u) << "a refused call never reaches the extension";
  later->waiting[0](Outcome::success("pong"));
  EXPECT_EQ(replies.back(), "\"pong\"");
  // Three calls, three replies: the ping sent first is settled last, and the two refusals are not
  // answered again.
  EXPECT_EQ(replies.size(), 3u);
}

TEST_F(HostBridge, ExitEndsTheLoopWithItsCode) {
  // Covers both ends of the 32-bit range. The lowest value is written as a subtraction because
  // 2147483648 is no int literal, and the list must have one type.
  for (int code : {0, 3, -1, 2147483647, -2147483647 - 1}) {
    loop.codes.clear();
    auto out = call("process.exit", {{"code", code}});
    EXPECT_TRUE(out.ok) << out.error;
    // Comparing with a one-element vector also proves that exit ran once, which is why codes is
    // cleared for each value.
    EXPECT_EQ(loop.codes, std::vector<int>{code});
  }
}

TEST_F(HostBridge, ExitRejectsMissingOrMistypedCode) {
  // The two large numbers lie one step outside the 32-bit range. A wrong name such as exitCode
  // counts as a missing code, and the last two values are not objects at all.
  const Json bad[] = {
      Json::object(),          {{"code", nullptr}},      {{"code", "0"}},         {{"code", 1.5}},
      {{"code", true}},        {{"code", 2147483648LL}}, {{"code", -2147483649LL}}, {{"exitCode", 0}},
      Json::array({0}),        Json(0),
  };
  for (const auto& args : bad) {
    auto out = call("process.exit", args);
    EXPECT_FALSE(out.ok) << args.dump();
    EXPECT_NE(out.error.find("process.exit"), std::string::npos) << out.error;
    // Without an object there is no argument to blame, so for those values only the command name
    // is required in the text.
    if (!args.is_object()) continue;
    EXPECT_NE(out.error.find("`code`"), std::string::npos) << out.error;
  }
  EXPECT_TRUE(loop.codes.empty());
  EXPECT_EQ(call("process.exit", Json::object()).error,
            "invalid arguments for command process.exit: missing required argument `code`");
  EXPECT_EQ(call("process.exit", {{"code", "0"}}).error,
            "invalid arguments for command process.exit: argument `code` must be a 32-bit signed integer");
}

// Only an absent name or one of another type is refused; GrantedCommandsAnswer shows that empty
// text is greeted.
TEST_F(HostBridge, GreetNeedsAName) {
  EXPECT_EQ(call("greet", Json::object()).error,
            "invalid arguments for command greet: missing required argument `name`");
  EXPECT_EQ(call("greet", {{"name", 7}}).error,
            "invalid arguments for command greet: argument `name` must be a string");
}

TEST_F(HostBridge, ViewReadyNamesTheScreenThePageShows) {
  struct Case {
    Json args;
    Caller caller;
    const char* error;  // "" when it is told to the window
  };
  const Case cases[] = {
      {{{"screen", "cashier"}}, {"main", kContent}, ""},
      {{{"screen", "sign-in"}}, {"main", kContent}, ""},
      {Json::object(), {"main", kContent}, "invalid arguments for command view.ready: missing required argument `screen`"},
      {{{"screen", 1}}, {"main", kContent}, "invalid arguments for command view.ready: argument `screen` must be a string"},
      {{{"screen", "Cashier"}}, {"main", kContent},
       "invalid arguments for command view.ready: argument `screen` must be \"cashier\" or \"sign-in\""},
      {{{"screen", "cashier"}}, {"main", "http://127.0.0.1:8000"}, "Command view.ready not allowed by ACL"},
      {{{"screen", "cashier"}}, {"viewer", kContent}, "Command view.ready not allowed by ACL"},
  };
  // An accepted call has an empty error, so this one comparison covers both kinds of row.
  for (const auto& c : cases) EXPECT_EQ(call("view.ready", c.args, c.caller).error, c.error) << c.args.dump();
  // readies is not cleared between the rows: seven calls leave two entries, so none of the five
  // refused ones reached the window.
  EXPECT_EQ(readies, (std::vector<bool>{true, false}));
}

TEST_F(HostBridge, ViewInputNamesTheKindOfTheFocusedField) {
  // told: what the window hears of the call (nothing when it is refused)
  const std::vector<bool> scanBox{true}, otherField{false}, nothing{};
  struct Case {
    Json args;
    Caller caller;
    const char* error;
    // Refers to the named vectors above, which must outlive the table.
    const std::vector<bool>& told;
  } const cases[] = {
      {{{"field", "scan"}}, {"main", kContent}, "", scanBox},
      {{{"field", "text"}}, {"main", kContent}, "", otherField},
      {Json::object(), {"main", kContent}, "invalid arguments for command view.input: missing required argument `field`",
       nothing},
      {{{"field", true}}, {"main", kContent}, "invalid arguments for command view.input: argument `field` must be a string",
       nothing},
      {{{"field", "password"}}, {"main", kContent},
       "invalid arguments for command view.input: argument `field` must be \"scan\" or \"text\"", nothing},
      {{{"field", "scan"}}, {"main", "http://127.0.0.1:8000"}, "Command view.input not allowed by ACL", nothing},
      {{{"field", "scan"}}, {"viewer", kContent}, "Command view.input not allowed by ACL", nothing},
  };
  for (const auto& c : cases) {
    // Cleared for each row, so that told describes this one call and a refusal must leave the
    // vector empty.
    fields.clear();
    EXPECT_EQ(call("view.input", c.args, c.caller).error, c.error) << c.args.dump();
    EXPECT_EQ(fields, c.told) << c.args.dump();
  }
  // ready and input are separate callbacks of one extension, and a mix-up between them would show
  // here.
  EXPECT_TRUE(readies.empty()) << "not the page's readiness";
}

TEST_F(HostBridge, ViewStateTellsWhetherThePageIsQuiet) {
  // The text happens to be JSON, but it must come out byte for byte as it went in; the empty text
  // is accepted as well.
  const std::string screen = R"({"mode":"scan","page":2})";
  struct Case {
    Json args;
    Caller caller;
    const char* error;
    // What the window hears, joined by the fixture's callback: quiet true with screen "a" would
    // read "quiet a". The row with 4097 bytes is one past kMaxScreen and must leave this empty.
    std::vector<std::string> told;
  } const cases[] = {
      {{{"quiet", true}, {"screen", screen}}, {"main", kContent}, "", {"quiet " + screen}},
      {{{"quiet", false}, {"screen", ""}}, {"main", kContent}, "", {"busy "}},
      {{{"screen", ""}}, {"main", kContent}, "invalid arguments for command view.state: missing required argument `quiet`",
       {}},
      {{{"quiet", 1}, {"screen", ""}}, {"main", kContent},
       "invalid arguments for command view.state: argument `quiet` must be a boolean", {}},
      {{{"quiet", true}}, {"main", kContent}, "invalid arguments for command view.state: missing required argument `screen`",
       {}},
      {{{"quiet", true}, {"screen", std::string(4097, 'x')}}, {"main", kContent},
       "invalid arguments for command view.state: argument `screen` is longer than 4096 bytes", {}},
      {{{"quiet", true}, {"screen", ""}}, {"main", "http://127.0.0.1:8000"}, "Command view.state not allowed by ACL", {}},
      {{{"quiet", true}, {"screen", ""}}, {"viewer", kContent}, "Command view.state not allowed by ACL", {}},
  };
  for (const auto& c : cases) {
    states.clear();
    // The message is cut to 80 characters so that the row with 4097 bytes does not flood the
    // output.
    EXPECT_EQ(call("view.state", c.args, c.caller).error, c.error) << c.args.dump().substr(0, 80);
    EXPECT_EQ(states, c.told) << c.args.dump().substr(0, 80);
  }
}

TEST_F(HostBridge, RestartEndsTheLoopWithTheReservedCode) {
  EXPECT_TRUE(call("process.restart").ok);
  // A restart travels through the same exit as process.exit, and its code alone tells the two
  // apart.
  EXPECT_EQ(loop.codes, std::vector<int>{kRestartCode});
}

TEST_F(HostBridge, OsInfoScriptDefinesAFrozenObject) {
  auto scripts = bridge.documentStartScripts();
  // Of the three extensions only the os one supplies a script; the others add no entry to the
  // list.
  ASSERT_EQ(scripts.size(), 1u);
  const auto& s = scripts[0];
  EXPECT_NE(s.find("'__HOST_OS_INFO__'"), std::string::npos);
  // The JSON object sorts its keys, so arch comes first although toJson names eol first. The line
  // feed must appear as an escape, because a raw one would break the string literal in the script.
  EXPECT_NE(s.find("Object.freeze({\"arch\":\"x86_64\",\"eol\":\"\\n\""), std::string::npos) << s;
  EXPECT_NE(s.find("writable: false, configurable: false"), std::string::npos);
}

TEST(OsFacts, CurrentMachine) {
  // Reads the real machine, so the release and architecture are only required to be present; they
  // would be empty had uname failed.
  auto f = OsFacts::current();
  EXPECT_EQ(f.platform, "linux");
  EXPECT_EQ(f.family, "unix");
  EXPECT_FALSE(f.version.empty());
  EXPECT_FALSE(f.arch.empty());
}

TEST(LocaleTag, FromPosixNames) {
  EXPECT_EQ(localeTag("en_US.UTF-8"), "en-US");
  // The cut falls at the first of "." and "@", so codeset and modifier go together and "zh_CN"
  // remains.
  EXPECT_EQ(localeTag("zh_CN.utf8@pinyin"), "zh-CN");
  EXPECT_EQ(localeTag("de"), "de");
  EXPECT_EQ(localeTag("C"), std::nullopt);
  EXPECT_EQ(localeTag("C.UTF-8"), std::nullopt);
  EXPECT_EQ(localeTag("POSIX"), std::nullopt);
  EXPECT_EQ(localeTag(""), std::nullopt);
}

TEST(PageScript, NamesItsEventsWithTheSecret) {
  const std::string script = pageScript("0123abcd");
  EXPECT_EQ(callEvent("0123abcd"), "orvelin-call-0123abcd");
  EXPECT_EQ(replyEvent("0123abcd"), "orvelin-reply-0123abcd");
  // The script must carry the very names that callEvent and replyEvent return, or calls and
  // replies would pass each other unheard.
  for (const char* text : {"const callEvent = 'orvelin-call-0123abcd';", "const replyEvent = 'orvelin-reply-0123abcd';",
                           "const secret = '0123abcd';", "Object.defineProperty(window, '__HOST_INTERNALS__'"}) {
    EXPECT_NE(script.find(text), std::string::npos) << text;
  }
  EXPECT_EQ(script.find("webkit"), std::string::npos) << "no engine in the page script";
}

TEST(PageCallText, DecodesWhatThePageSends) {
  struct Case {
    const char* text;
    // Whether decodeCall returns a call at all. That takes a JSON object with an id, since a reply
    // could not be matched without one.
    bool answered;
    Json id;
    const char* secret;
    const char* key;
    Json args;
  };
  // A secret or key that is absent or not text becomes empty text. Absent args become {}, but an
  // explicit null stays null, and the id may be of different JSON types, null included.
  const Case cases[] = {
      {R"({"id":1,"secret":"s","key":"greet","args":{"name":"Ada"}})", true, 1, "s", "greet", {{"name", "Ada"}}},
      {R"({"id":"a","key":"os.arch"})", true, "a", "", "os.arch", Json::object()},  // args default to {}
      {R"({"id":null,"secret":7,"key":["x"],"args":null})", true, nullptr, "", "", nullptr},
      {R"({"id":[1,{}]})", true, Json::array({1, Json::object()}), "", "", Json::object()},
      {R"({"key":"greet"})", false, nullptr, "", "", nullptr},  // no id: nothing to reply to
      {"[1,2]", false, nullptr, "", "", nullptr},
      {"\"text\"", false, nullptr, "", "", nullptr},
      {"greet(Ada)", false, nullptr, "", "", nullptr},
      {R"({"id":1,"key":"greet")", false, nullptr, "", "", nullptr},
      {"", false, nullptr, "", "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto call = decodeCall(c.text);
    ASSERT_EQ(call.has_value(), c.answered);
    // The line above has already confirmed that this row expects no call, so its other fields are
    // not compared.
    if (!call) continue;
    EXPECT_EQ(call->id, c.id);
    EXPECT_EQ(call->secret, c.secret);
    EXPECT_EQ(call->key, c.key);
    EXPECT_EQ(call->args, c.args);
  }
}

TEST(PageCallText, RepliesCarryTheIdAndTheOutcome) {
  // The keys come out sorted, value appears only on success and error only on failure. The id
  // returns with its own type, a number as 3 and text as "x".
  EXPECT_EQ(encodeReply(3, Outcome::success("linux")), R"({"id":3,"ok":true,"value":"linux"})");
  EXPECT_EQ(encodeReply("x", Outcome::failure("Command a.b not found")),
            R"({"error":"Command a.b not found","id":"x","ok":false})");
}

}  // namespace
}  // namespace orvelin::bridge
