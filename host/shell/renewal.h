#pragma once
// When the host renews the cashier screen's web process. The engine keeps
// memory that nothing on the page holds (each settlement dialog leaves some
// behind) and offers no call to give it back, but a new web process starts
// small and the journal already carries the cashier's work across one. So
// over a budget the host prepares a new view beside the shown one, and puts
// it in its place at a moment when nobody is waiting for the terminal.
// Kept apart from GTK: the backend samples, reports and carries out the steps.
#include <cstdint>
#include <string>

namespace orvelin::shell {

struct RenewalSettings {
  // The budget: the web process's private memory when the cashier screen
  // first showed, plus this; 0 renews only when asked.
  unsigned aboveMb = 150;
  // The baseline is sampled this long after the cashier screen first showed,
  // once the goods, the settlement's code and the customer lookup are in.
  unsigned settleSeconds = 10;
  unsigned sampleSeconds = 5;
  // No key or click for this long, and nothing open or out on the page.
  unsigned quietSeconds = 5;
  // A prepared view that has not shown the cashier screen by then failed.
  unsigned readySeconds = 30;
  // Over twice the budget for this long without a quiet moment: the process
  // is ended and the screen recovered under its picture, as after a crash.
  unsigned forceAfterSeconds = 600;
  static constexpr int kMaxFailures = 3;
};

enum class RenewalStep {
  Wait,
  Prepare,  // make the new view off the window's top and let it restore the screen
  Swap,     // the new view takes the old one's place now
  Drop,     // the new view goes (stale, failed or timed out)
  Force,    // end the web process; the crash path brings the screen back
};

class RenewalPlan {
 public:
  using Ms = std::int64_t;
  explicit RenewalPlan(RenewalSettings settings = {}) : settings_(settings) {}

  // --- what the shown view does ---
  // Its web process's private memory, in kB.
  void sampled(long privateKb, Ms now);
  // It showed the cashier screen (a sign-in or a new page): the first one
  // sets the baseline, and failures are forgiven.
  void cashierShown(Ms now);
  // What the page last said: whether it is quiet (the cashier screen in
  // front, no dialog, no request, scan or journal write out) and the screen
  // a new view is to restore (module, search mode, category, goods page).
  void pageState(bool quiet, const std::string& screen);
  // A key or a click in the window; a change of what the journal keeps.
  void input(Ms now);
  void changed();

  // Renew at the next quiet moment, whatever the memory (the test host).
  void ask() { asked_ = true; }

  // --- the new view ---
  void prepared(Ms now);
  void candidateState(bool quiet) { candidateQuiet_ = quiet; }
  // It showed the cashier screen (false: the sign-in screen, a failure); it is
  // swapped in once it has had the time to paint that screen.
  static constexpr Ms kPaintedMs = 200;
  void candidateReady(bool cashier, Ms now);
  // Its web process ended before the swap.
  void candidateGone() { failed("its web process ended"); }

  // --- what the backend did ---
  void swapped();
  // Returns why it went, for the log.
  std::string dropped(Ms now);
  void forced();

  RenewalStep step(Ms now) const;

  bool preparing() const { return phase_ != Phase::Idle; }
  // The screen the new view restores, as the page put it.
  const std::string& screen() const { return preparedScreen_; }
  // Why a renewal is due, for the log.
  std::string dueReason() const;
  int failures() const { return failures_; }
  long budgetKb() const;

 private:
  enum class Phase { Idle, Preparing, Ready };
  bool due() const;
  bool overCeiling(Ms now) const;
  bool quiet(Ms now) const;
  bool timedOut(Ms now) const;
  void markStale(const char* reason);
  void failed(std::string why);

  RenewalSettings settings_;
  Phase phase_ = Phase::Idle;
  bool asked_ = false;
  bool cashierSeen_ = false;
  Ms cashierAt_ = 0;
  long baselineKb_ = 0;
  long latestKb_ = 0;
  Ms overCeilingSince_ = -1;
  Ms lastInput_ = INT64_MIN / 2;
  bool pageQuiet_ = false;
  std::string pageScreen_;
  bool candidateQuiet_ = false;
  Ms preparedAt_ = 0;
  Ms readyAt_ = 0;
  std::string preparedScreen_;
  bool stale_ = false;
  std::string staleReason_;
  std::string failure_;  // set while the new view has failed and is to go
  int failures_ = 0;
};

}  // namespace orvelin::shell
