#pragma once
// The bridge commands around the journal store: journal.read, .write,
// .remove and .discard. The store's work runs on one worker thread, in the order the
// calls came, and each answer is handed back to the loop's thread.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "bridge.h"
#include "journal_store.h"

namespace orvelin::journal {

// Runs jobs one at a time on its own thread, first come first served.
class SerialWorker {
 public:
  SerialWorker();
  // Runs every job still queued, then ends: nothing accepted is lost on exit.
  ~SerialWorker();
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  void enqueue(std::function<void()> job);

 private:
  void loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

// Runs a task on the loop's thread; callable from any thread.
using Post = std::function<void(std::function<void()>)>;

class JournalExtension : public bridge::Extension {
 public:
  JournalExtension(std::unique_ptr<JournalStore> store, Post post);

  std::string name() const override { return "journal"; }
  std::vector<std::string> defaultCommands() const override { return {"read", "write", "remove", "discard"}; }
  bool callAsync(std::string_view command, const bridge::Json& args, const bridge::Reply& reply) override;

 private:
  std::unique_ptr<JournalStore> store_;
  Post post_;
  SerialWorker worker_;  // last, so it drains while the store still exists
};

}  // namespace orvelin::journal
