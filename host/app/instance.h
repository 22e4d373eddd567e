#pragma once
// One terminal per desktop user: a later start of the same user asks the
// running one to bring its window to the front, and ends. They meet on a Unix
// socket in a folder of the user's own (0700); the running terminal answers
// only the same user (SO_PEERCRED), and a socket left by one that died is
// replaced by the next terminal that holds the content origin.
#include <chrono>
#include <functional>
#include <string>

namespace orvelin::app {

// Asks the terminal answering in `dir` to show its window. True once it said it
// did, within `wait`; false when none answers there (no socket, a stale one,
// another user's, or one that does not answer in time).
bool askRunningInstance(const std::string& dir, std::chrono::milliseconds wait = std::chrono::milliseconds(3000));

class InstanceListener {
 public:
  InstanceListener() = default;
  ~InstanceListener();  // stops answering and removes its socket
  InstanceListener(const InstanceListener&) = delete;
  InstanceListener& operator=(const InstanceListener&) = delete;

  // Makes `dir` 0700 (refused when it is a symlink or not the user's own),
  // replaces a socket found there and answers on the default main context:
  // each later start of the same user calls onRaise and is told it was shown.
  bool listen(const std::string& dir, std::function<void()> onRaise, std::string& error);

 private:
  static int onReady(int fd, unsigned condition, void* self);
  std::function<void()> onRaise_;
  std::string path_;
  int fd_ = -1;
  unsigned source_ = 0;
  unsigned long inode_ = 0;
};

}  // namespace orvelin::app
