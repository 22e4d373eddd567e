/*
 * Drives ViewRecovery with scripted events, using strings as keys so that no window or web process
 * is needed. run() starts a fresh recovery, feeds it the events and flattens the resulting steps
 * into one list. The tests compare that list with the expected one, so an extra, absent or
 * reordered action fails them. One test walks a table of short sequences, the other fills the key
 * buffer past its bound.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "view_recovery.h"

namespace orvelin::shell {
namespace {

// Runs the events ("crash", "key <k>", "cashier", "sign-in", "timeout") and
// writes down what the window is told to do at each: "new view", "uncover",
// "replay <keys>", "notice <text>", "pass <k>" for a key that goes on as usual.
std::vector<std::string> run(const std::vector<std::string>& events) {
  ViewRecovery<std::string> recovery;
  std::vector<std::string> done;
  // One step may ask for several things; these checks fix their order in the list, which is also
  // the order in which the shell applies a step: uncover, then replay, then notice.
  auto note = [&](const ViewRecovery<std::string>::Step& step) {
    if (step.newView) done.push_back("new view");
    if (step.uncover) done.push_back("uncover");
    if (!step.replay.empty()) {
      std::string keys;
      for (const auto& k : step.replay) keys += k;
      done.push_back("replay " + keys);
    }
    if (!step.notice.empty()) done.push_back("notice " + step.notice);
  };
  // A held key adds no entry here, since key() returns true for it; it shows up only in a later
  // replay.
  for (const auto& event : events) {
    if (event == "crash") note(recovery.crashed());
    else if (event == "cashier") note(recovery.ready(PageScreen::Cashier));
    else if (event == "sign-in") note(recovery.ready(PageScreen::SignIn));
    else if (event == "timeout") note(recovery.timedOut());
    else if (event.rfind("key ", 0) == 0 && !recovery.key(event.substr(4))) done.push_back("pass " + event.substr(4));
  }
  return done;
}

TEST(ViewRecovery, KeysTypedWhileTheNewPageLoads) {
  const std::string notTaken = std::string("notice ") + kScanNotTakenNotice;
  const std::string cannot = std::string("notice ") + kCannotRecoverNotice;
  struct Case {
    const char* what;
    std::vector<std::string> events;
    std::vector<std::string> done;
  };
  // The give-up row rests on kMaxAttempts being 3: three crashes each get a new view, the fourth
  // gives up. In the last row the cashier screen sets the count back from 2 to 0, so three more
  // new views follow.
  const Case cases[] = {
      {"keys before a crash go on to the page", {"key 1", "cashier", "key 2"}, {"pass 1", "pass 2"}},
      {"a scan in the gap reaches the cashier screen once, in order",
       {"key 6", "crash", "key 6", "key 9", "key \n", "cashier", "key 7"},
       {"pass 6", "new view", "uncover", "replay 69\n", "pass 7"}},
      {"a gap without keys uncovers without a notice", {"crash", "cashier"}, {"new view", "uncover"}},
      {"the page coming back on the sign-in screen drops the scan and says so",
       {"crash", "key 6", "key \n", "sign-in", "key 1"}, {"new view", "uncover", notTaken, "pass 1"}},
      {"the sign-in screen without keys held says nothing", {"crash", "sign-in"}, {"new view", "uncover"}},
      {"no answer in time drops the scan and says so", {"crash", "key 6", "timeout", "cashier"},
       {"new view", "uncover", notTaken}},
      {"a ready page outside a recovery changes nothing", {"cashier", "sign-in", "timeout"}, {}},
      {"the new view crashing too keeps the keys for the next one",
       {"crash", "key 4", "crash", "key 2", "cashier"}, {"new view", "new view", "uncover", "replay 42"}},
      {"three new views in a row without a ready page: it gives up",
       {"crash", "key 4", "crash", "crash", "crash", "key 5"},
       {"new view", "new view", "new view", "uncover", cannot, "pass 5"}},
      {"a page that got ready starts the count again",
       {"crash", "crash", "cashier", "crash", "crash", "crash", "cashier"},
       {"new view", "new view", "uncover", "new view", "new view", "new view", "uncover"}},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.events), c.done) << c.what;
}

TEST(ViewRecovery, ALongBurstIsHeldUpToItsBoundAndTheRestIsReported) {
  std::vector<std::string> events{"crash"};
  // One key more than fits: with kMaxHeld at 4096, 4097 keys are sent, and the last one only marks
  // the overflow.
  for (std::size_t i = 0; i < ViewRecovery<std::string>::kMaxHeld + 1; ++i) events.push_back("key x");
  events.push_back("cashier");
  auto done = run(events);
  // Fatal on a mismatch, because the lines below index into the list.
  ASSERT_EQ(done.size(), 4u);
  EXPECT_EQ(done[2], "replay " + std::string(ViewRecovery<std::string>::kMaxHeld, 'x'));
  EXPECT_EQ(done[3], std::string("notice ") + kScanNotTakenNotice);
}

}  // namespace
}  // namespace orvelin::shell
