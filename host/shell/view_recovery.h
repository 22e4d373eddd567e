#pragma once
// What the window does while a new web process takes over from one that
// ended: the keys typed meanwhile are held, in order, and handed to the new
// page once it shows the cashier screen; a page that cannot take them (the
// sign-in screen, no answer in time) leaves a notice that the scan was not
// taken. Kept apart from GTK so that a renewal of the web process can use it
// too; Key is whatever the backend replays (a copy of a key event).
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace orvelin::shell {

inline constexpr const char* kRecoveringNotice = "正在恢复收银界面…";
inline constexpr const char* kScanNotTakenNotice = "收银界面已恢复，恢复期间的扫码未录入，请重新扫码";
inline constexpr const char* kCannotRecoverNotice = "收银界面无法恢复，请重新启动收银程序";

// The screen a new page says it shows once it takes keys.
enum class PageScreen { Cashier, SignIn };

template <class Key>
class ViewRecovery {
 public:
  // A stuck key or a long burst must not grow without end.
  static constexpr std::size_t kMaxHeld = 4096;
  // New views started in a row without one getting ready.
  static constexpr int kMaxAttempts = 3;

  struct Step {
    bool newView = false;  // make a new view (under the last picture)
    bool uncover = false;  // take the picture and the recovering notice away
    std::vector<Key> replay;  // hand these to the new page, in order
    std::string notice;       // shown afterwards for a while; "" for none
  };

  bool recovering() const { return recovering_; }

  // The web process of the shown view ended.
  Step crashed() {
    if (attempts_ >= kMaxAttempts) return giveUp(kCannotRecoverNotice);
    ++attempts_;
    recovering_ = true;
    Step step;
    step.newView = true;
    return step;
  }

  // True when the key is held for the new page (the window shows the picture).
  bool key(Key key) {
    if (!recovering_) return false;
    if (held_.size() < kMaxHeld) held_.push_back(std::move(key));
    else overflowed_ = true;
    return true;
  }

  // The page tells the host it is ready; ignored when nothing is recovering.
  Step ready(PageScreen screen) {
    if (!recovering_) {
      if (screen == PageScreen::Cashier) attempts_ = 0;
      return {};
    }
    if (screen != PageScreen::Cashier) return giveUp(kScanNotTakenNotice);
    attempts_ = 0;
    Step step;
    step.uncover = true;
    step.replay = std::move(held_);
    held_.clear();
    recovering_ = false;
    if (overflowed_) step.notice = kScanNotTakenNotice;
    overflowed_ = false;
    return step;
  }

  // The new page did not say it was ready in time.
  Step timedOut() {
    if (!recovering_) return {};
    return giveUp(kScanNotTakenNotice);
  }

 private:
  // Uncovers whatever the view shows; the held keys cannot reach the cashier
  // screen, so they are dropped and the notice says so when there were any.
  Step giveUp(const char* notice) {
    Step step;
    step.uncover = true;
    const bool lost = !held_.empty() || overflowed_;
    if (lost || notice == kCannotRecoverNotice) step.notice = notice;
    held_.clear();
    overflowed_ = false;
    recovering_ = false;
    return step;
  }

  bool recovering_ = false;
  bool overflowed_ = false;
  int attempts_ = 0;
  std::vector<Key> held_;
};

}  // namespace orvelin::shell
