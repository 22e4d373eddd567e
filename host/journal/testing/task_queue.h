#pragma once
// Test support: the loop's thread as tests play it. Any thread may post; the
// test runs what came on its own thread, as a window's loop would.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace orvelin::journal {

class TaskQueue {
 public:
  void post(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    arrived_.notify_all();
  }

  // Runs the tasks as they come until `done` holds; false when nothing more
  // came for `patience`.
  bool runUntil(const std::function<bool()>& done,
                std::chrono::milliseconds patience = std::chrono::milliseconds(10000)) {
    while (!done()) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        if (!arrived_.wait_for(lock, patience, [this] { return !tasks_.empty(); })) return false;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
    return true;
  }

  std::size_t pending() {
    std::lock_guard lock(mutex_);
    return tasks_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<std::function<void()>> tasks_;
};

}  // namespace orvelin::journal
