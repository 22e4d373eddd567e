/*
 * Reports about the shown view and the new one are stored as flags, times and a phase; step()
 * reads them and names the next action without changing anything. The caller carries that action
 * out and reports it through prepared(), swapped(), dropped() or forced(), which set the phase for
 * the next round. All times are milliseconds of one clock, since they are only compared by
 * subtraction.
 */
#include "renewal.h"

namespace orvelin::shell {

void RenewalPlan::sampled(long privateKb, Ms now) {
  latestKb_ = privateKb;
  // Zero means no baseline yet. Once taken it outlasts swaps and forced ends, so later processes
  // are held to the first one's budget.
  if (cashierSeen_ && baselineKb_ == 0 && now - cashierAt_ >= static_cast<Ms>(settings_.settleSeconds) * 1000)
    baselineKb_ = privateKb;
  const long budget = budgetKb();
  // With a baseline of 200 MB and 150 MB above it, the budget is 350 MB and this ceiling 500 MB;
  // one sample at or below it restarts the count.
  if (budget > 0 && privateKb > baselineKb_ + 2 * (budget - baselineKb_)) {  // twice the budget's room
    if (overCeilingSince_ < 0) overCeilingSince_ = now;
  } else {
    overCeilingSince_ = -1;
  }
}

void RenewalPlan::cashierShown(Ms now) {
  if (!cashierSeen_) cashierAt_ = now;
  cashierSeen_ = true;
  failures_ = 0;
}

void RenewalPlan::pageState(bool quiet, const std::string& screen) {
  pageQuiet_ = quiet;
  pageScreen_ = screen;
  if (phase_ != Phase::Idle && screen != preparedScreen_) markStale("the screen changed");
}

void RenewalPlan::input(Ms now) {
  lastInput_ = now;
  if (phase_ != Phase::Idle) markStale("a key or a click");
}

void RenewalPlan::changed() {
  if (phase_ != Phase::Idle) markStale("the sale changed");
}

void RenewalPlan::prepared(Ms now) {
  phase_ = Phase::Preparing;
  preparedAt_ = now;
  preparedScreen_ = pageScreen_;
  candidateQuiet_ = false;
  stale_ = false;
  failure_.clear();
}

void RenewalPlan::candidateReady(bool cashier, Ms now) {
  if (phase_ != Phase::Preparing) return;
  readyAt_ = now;
  if (cashier) phase_ = Phase::Ready;
  else failed("it showed the sign-in screen");
}

void RenewalPlan::swapped() {
  phase_ = Phase::Idle;
  asked_ = false;
  failures_ = 0;
  overCeilingSince_ = -1;
  latestKb_ = 0;  // the old process's figure; the new one is sampled next
}

std::string RenewalPlan::dropped(Ms now) {
  if (phase_ == Phase::Preparing && failure_.empty() && !stale_ && timedOut(now))
    failure_ = "not ready within " + std::to_string(settings_.readySeconds) + " s";
  // Staleness wins in the text, but a failure recorded beside it still counts below.
  std::string why = stale_ ? "stale: " + staleReason_ : failure_.empty() ? "given up" : "failed: " + failure_;
  if (!failure_.empty()) ++failures_;
  // The last allowed failure also cancels a request; memory over budget starts no new try until
  // cashierShown() clears the count.
  if (failures_ >= RenewalSettings::kMaxFailures) asked_ = false;
  phase_ = Phase::Idle;
  stale_ = false;
  failure_.clear();
  return why;
}

void RenewalPlan::forced() {
  phase_ = Phase::Idle;
  asked_ = false;
  stale_ = false;
  failure_.clear();
  overCeilingSince_ = -1;
  latestKb_ = 0;
}

void RenewalPlan::markStale(const char* reason) {
  if (stale_) return;
  stale_ = true;
  staleReason_ = reason;
}

void RenewalPlan::failed(std::string why) {
  if (phase_ == Phase::Idle || !failure_.empty()) return;
  failure_ = std::move(why);
}

long RenewalPlan::budgetKb() const {
  if (settings_.aboveMb == 0 || baselineKb_ == 0) return 0;
  return baselineKb_ + static_cast<long>(settings_.aboveMb) * 1024;
}

bool RenewalPlan::due() const {
  if (asked_) return true;
  const long budget = budgetKb();
  return budget > 0 && latestKb_ > budget;
}

std::string RenewalPlan::dueReason() const {
  if (asked_) return "asked for";
  return "private memory " + std::to_string(latestKb_ / 1024) + " MB over the budget of " +
         std::to_string(budgetKb() / 1024) + " MB";
}

bool RenewalPlan::overCeiling(Ms now) const {
  return overCeilingSince_ >= 0 && now - overCeilingSince_ >= static_cast<Ms>(settings_.forceAfterSeconds) * 1000;
}

bool RenewalPlan::quiet(Ms now) const {
  // lastInput_ starts at half the smallest value, so a window without input yet counts as quiet
  // and the subtraction does not overflow.
  return pageQuiet_ && now - lastInput_ >= static_cast<Ms>(settings_.quietSeconds) * 1000;
}

bool RenewalPlan::timedOut(Ms now) const {
  return now - preparedAt_ >= static_cast<Ms>(settings_.readySeconds) * 1000;
}

RenewalStep RenewalPlan::step(Ms now) const {
  switch (phase_) {
    case Phase::Idle:
      if (due() && failures_ < RenewalSettings::kMaxFailures && quiet(now)) return RenewalStep::Prepare;
      // Force comes only from Idle: a view in preparation is swapped or dropped first, even over
      // the ceiling.
      return overCeiling(now) ? RenewalStep::Force : RenewalStep::Wait;
    case Phase::Preparing:
      return stale_ || !failure_.empty() || timedOut(now) ? RenewalStep::Drop : RenewalStep::Wait;
    case Phase::Ready:
      if (stale_ || !failure_.empty()) return RenewalStep::Drop;
      return quiet(now) && candidateQuiet_ && now - readyAt_ >= kPaintedMs ? RenewalStep::Swap : RenewalStep::Wait;
  }
  return RenewalStep::Wait;
}

}  // namespace orvelin::shell
