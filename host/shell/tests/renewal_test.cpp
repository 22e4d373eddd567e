#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "renewal.h"
#include "web_processes.h"

namespace orvelin::shell {
namespace {

const char* stepName(RenewalStep step) {
  switch (step) {
    case RenewalStep::Wait: return "wait";
    case RenewalStep::Prepare: return "prepare";
    case RenewalStep::Swap: return "swap";
    case RenewalStep::Drop: return "drop";
    case RenewalStep::Force: return "force";
  }
  return "?";
}

// Runs the events at their second ("@12 key") and asks for the step at the
// last event's time. Events: "mb <n>" (a sample), "cashier", "quiet", "busy",
// "screen <s>" (quiet, on that screen), "key", "write", "ask", "prepare",
// "ready", "sign-in", "new quiet", "gone", "drop", "swap", "force".
// The budget is 150 MB above the first sample after the cashier screen.
struct Run {
  std::string step;
  std::vector<std::string> log;  // what dropped() said
};

// The cases sample the baseline at once; BaselineAfterTheScreenSettles has the wait.
RenewalSettings atOnce() {
  RenewalSettings settings;
  settings.settleSeconds = 0;
  return settings;
}

Run run(const std::vector<std::string>& events, RenewalSettings settings = atOnce()) {
  RenewalPlan plan(settings);
  Run out;
  RenewalPlan::Ms now = 0;
  for (const auto& event : events) {
    std::string e = event;
    if (e[0] == '@') {
      const auto space = e.find(' ');
      now = std::stol(e.substr(1, space - 1)) * 1000;
      e = e.substr(space + 1);
    }
    if (e.rfind("mb ", 0) == 0) plan.sampled(std::stol(e.substr(3)) * 1024, now);
    else if (e == "cashier") plan.cashierShown(now);
    else if (e == "quiet") plan.pageState(true, "scan");
    else if (e == "busy") plan.pageState(false, "scan");
    else if (e.rfind("screen ", 0) == 0) plan.pageState(true, e.substr(7));
    else if (e == "key") plan.input(now);
    else if (e == "write") plan.changed();
    else if (e == "ask") plan.ask();
    else if (e == "prepare") plan.prepared(now);
    else if (e == "ready") plan.candidateReady(true, now);
    else if (e == "sign-in") plan.candidateReady(false, now);
    else if (e == "new quiet") plan.candidateState(true);
    else if (e == "gone") plan.candidateGone();
    else if (e == "drop") out.log.push_back(plan.dropped(now));
    else if (e == "swap") plan.swapped();
    else if (e == "force") plan.forced();
    else ADD_FAILURE() << "unknown event " << e;
  }
  out.step = stepName(plan.step(now));
  return out;
}

// At 90 MB after sign-in, 300 MB is over the budget (240), 500 over twice its room (390).
const std::vector<std::string> kOver = {"cashier", "mb 90", "quiet", "@1 mb 300"};

std::vector<std::string> with(std::vector<std::string> events, const std::vector<std::string>& more) {
  events.insert(events.end(), more.begin(), more.end());
  return events;
}

TEST(RenewalPlan, WhenANewViewIsPreparedAndSwappedIn) {
  struct Case {
    const char* what;
    std::vector<std::string> events;
    const char* step;
  };
  const std::vector<std::string> ready = with(kOver, {"@6 prepare", "@7 ready", "new quiet"});
  const Case cases[] = {
      {"under the budget nothing happens", {"cashier", "mb 90", "quiet", "@10 mb 230"}, "wait"},
      {"over the budget after five quiet seconds: prepare", with(kOver, {"@5 mb 300"}), "prepare"},
      {"a key two seconds ago: wait", with(kOver, {"@3 key", "@5 mb 300"}), "wait"},
      {"five seconds after the last key: prepare", with(kOver, {"@3 key", "@8 mb 300"}), "prepare"},
      {"a dialog open (the page is busy): wait", with(kOver, {"busy", "@60 mb 300"}), "wait"},
      {"the page never said it is quiet: wait", {"cashier", "mb 90", "@60 mb 300"}, "wait"},
      {"no cashier screen yet, so no budget: wait", {"mb 90", "quiet", "@60 mb 900"}, "wait"},
      {"asked for under the budget: prepare", {"cashier", "mb 90", "quiet", "ask", "@5 mb 91"}, "prepare"},
      {"preparing: wait", with(kOver, {"@6 prepare", "@20 mb 300"}), "wait"},
      {"ready, both pages quiet: swap", with(ready, {"@8 mb 300"}), "swap"},
      {"ready this very moment: wait until it has painted", with(kOver, {"@6 prepare", "@8 ready", "new quiet"}), "wait"},
      {"ready, the new page not quiet yet: wait", with(kOver, {"@6 prepare", "@7 ready", "@8 mb 300"}), "wait"},
      {"ready, the shown page busy: wait", with(ready, {"busy", "@9 mb 300"}), "wait"},
      {"a key while preparing makes the new view stale", with(kOver, {"@6 prepare", "@7 key"}), "drop"},
      {"a key once it is ready makes it stale", with(ready, {"@9 key", "@20 mb 300"}), "drop"},
      {"a journal write of the shown page makes it stale", with(ready, {"write"}), "drop"},
      {"another goods page on the shown page makes it stale", with(ready, {"screen search"}), "drop"},
      {"the same screen told again keeps it", with(ready, {"screen scan", "@9 mb 300"}), "swap"},
      {"the new page on the sign-in screen failed", with(kOver, {"@6 prepare", "@7 sign-in"}), "drop"},
      {"its web process ended", with(kOver, {"@6 prepare", "gone"}), "drop"},
      {"not ready after 30 s", with(kOver, {"@36 prepare", "@65 mb 300"}), "wait"},
      {"not ready after 30 s: drop", with(kOver, {"@6 prepare", "@36 mb 300"}), "drop"},
      {"after a swap under the budget: wait", with(ready, {"@8 swap", "@20 mb 95"}), "wait"},
      {"after a stale drop it is prepared again once quiet", with(ready, {"@9 key", "@9 drop", "@14 mb 300"}),
       "prepare"},
      {"two failures: still tried", with(kOver, {"@6 prepare", "gone", "drop", "@12 prepare", "gone", "drop",
                                                 "@20 mb 300"}), "prepare"},
      {"three failures in a row: no more until a sign-in",
       with(kOver, {"@6 prepare", "gone", "drop", "@12 prepare", "gone", "drop", "@18 prepare", "gone", "drop",
                    "ask", "@100 mb 300"}), "wait"},
      {"three failures, then a sign-in: tried again",
       with(kOver, {"@6 prepare", "gone", "drop", "@12 prepare", "gone", "drop", "@18 prepare", "gone", "drop",
                    "@90 cashier", "@100 mb 300"}), "prepare"},
      {"over twice the budget for ten minutes without a quiet moment: force",
       {"cashier", "mb 90", "busy", "@1 mb 500", "@601 mb 500"}, "force"},
      {"over twice the budget for less: wait", {"cashier", "mb 90", "busy", "@1 mb 500", "@600 mb 500"}, "wait"},
      {"back under twice the budget starts the ten minutes again",
       {"cashier", "mb 90", "busy", "@1 mb 500", "@300 mb 380", "@400 mb 500", "@900 mb 500"}, "wait"},
      {"over twice the budget but quiet: prepared, not forced", {"cashier", "mb 90", "quiet", "@1 mb 500",
                                                                  "@700 mb 500"}, "prepare"},
      {"a forced renewal starts afresh", {"cashier", "mb 90", "busy", "@1 mb 500", "@601 force", "@700 mb 95"},
       "wait"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.events).step, c.step) << c.what;
}

TEST(RenewalPlan, BaselineAfterTheScreenSettles) {
  const RenewalSettings settles;  // 10 s
  // 60 MB right after the sign-in, 90 once the screen has all it loads: the budget is 240
  EXPECT_EQ(run({"cashier", "mb 60", "quiet", "@5 mb 90", "@10 mb 90", "@20 mb 230"}, settles).step, "wait");
  EXPECT_EQ(run({"cashier", "mb 60", "quiet", "@5 mb 90", "@10 mb 90", "@20 mb 241"}, settles).step, "prepare");
  EXPECT_EQ(run({"cashier", "mb 60", "quiet", "@20 mb 230"}, atOnce()).step, "prepare") << "sampled at once: 210";
  EXPECT_EQ(run({"cashier", "mb 90", "quiet", "@5 mb 900"}, settles).step, "wait") << "no baseline yet";
}

TEST(RenewalPlan, BudgetSettings) {
  RenewalSettings never = atOnce();
  never.aboveMb = 0;
  EXPECT_EQ(run(with(kOver, {"@60 mb 9000"}), never).step, "wait") << "0: only when asked";
  EXPECT_EQ(run({"cashier", "mb 90", "quiet", "ask", "@5 mb 91"}, never).step, "prepare");
  RenewalSettings tight = atOnce();
  tight.aboveMb = 10;
  tight.quietSeconds = 1;
  EXPECT_EQ(run({"cashier", "mb 90", "quiet", "@1 mb 101"}, tight).step, "prepare");
  EXPECT_EQ(run({"cashier", "mb 90", "quiet", "@1 mb 100"}, tight).step, "wait");
}

TEST(RenewalPlan, WhyTheNewViewWent) {
  const std::vector<std::string> prepared = with(kOver, {"@6 prepare"});
  struct Case {
    std::vector<std::string> events;
    const char* said;
  };
  const Case cases[] = {
      {with(prepared, {"@7 key", "drop"}), "stale: a key or a click"},
      {with(prepared, {"write", "drop"}), "stale: the sale changed"},
      {with(prepared, {"screen search", "drop"}), "stale: the screen changed"},
      {with(prepared, {"sign-in", "drop"}), "failed: it showed the sign-in screen"},
      {with(prepared, {"gone", "drop"}), "failed: its web process ended"},
      {with(prepared, {"@36 drop"}), "failed: not ready within 30 s"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.events).log, std::vector<std::string>{c.said});
}

TEST(WebProcesses, ReadFromProc) {
  struct StatCase {
    const char* line;
    const char* name;
    int parent;
  };
  const StatCase stats[] = {
      {"4242 (WebKitWebProces) S 4100 4100 4100 0 -1", "WebKitWebProces", 4100},
      {"77 (a (tricky) name) R 1 77 77 0", "a (tricky) name", 1},
      {"9 (sh) Z 8", "sh", 8},
  };
  for (const auto& c : stats) {
    auto stat = parseStat(c.line);
    ASSERT_TRUE(stat) << c.line;
    EXPECT_EQ(stat->name, c.name);
    EXPECT_EQ(stat->parent, c.parent);
  }
  for (const char* bad : {"", "4242 WebKitWebProces S 4100", "4242 (x) 4100", "4242 (x) S"})
    EXPECT_FALSE(parseStat(bad)) << bad;

  EXPECT_EQ(parsePrivateKb("00-ff ---p 0 00:00 0 [rollup]\nRss: 9 kB\nPrivate_Clean:  288 kB\n"
                           "Private_Dirty:   152 kB\nPrivate_Hugetlb: 0 kB\n"),
            440);
  EXPECT_EQ(parsePrivateKb("x [rollup]\nRss: 9 kB\n"), -1);
  EXPECT_EQ(privateKb(0), -1);

  EXPECT_EQ(appeared({10, 11}, {10, 11, 12}), 12);
  EXPECT_EQ(appeared({10, 11}, {11, 12}), 12) << "one that ended meanwhile does not count";
  EXPECT_EQ(appeared({10}, {10}), 0);
  EXPECT_EQ(appeared({10}, {10, 12, 13}), 0) << "two new ones: not known which";
}

}  // namespace
}  // namespace orvelin::shell
