/*
 * Turns the journal commands of the page into jobs for one worker thread and sends the answers
 * back. callAsync picks the operation and fetches its arguments on the caller's thread, then
 * queues a job that makes the blocking store call. The job hands its outcome to post_, which runs
 * the reply on the loop's thread. The queue and the stop flag are shared between the threads under
 * one mutex.
 */
#include "journal_extension.h"

#include <exception>

namespace orvelin::journal {

using bridge::Json;
using bridge::Outcome;

SerialWorker::SerialWorker() : thread_([this] { loop(); }) {}

SerialWorker::~SerialWorker() {
  {
    // Set under the lock, so the worker cannot check its condition, miss the flag and then sleep
    // through the wake-up.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void SerialWorker::enqueue(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void SerialWorker::loop() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;  // stopping, and everything ran
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // Runs without the lock, so enqueue does not wait for a slow disk.
    job();
  }
}

JournalExtension::JournalExtension(std::unique_ptr<JournalStore> store, Post post)
    : store_(std::move(store)), post_(std::move(post)) {}

bool JournalExtension::callAsync(std::string_view command, const Json& args, const bridge::Reply& reply) {
  enum class Op { Read, Write, Remove, Discard } op;
  if (command == "read") op = Op::Read;
  else if (command == "write") op = Op::Write;
  else if (command == "remove") op = Op::Remove;
  else if (command == "discard") op = Op::Discard;
  else return false;

  // An unknown command has returned false by now without a reply; from here on the command counts
  // as taken, and bad arguments are answered at once.
  const std::string key = "journal." + std::string(command);
  std::string error;
  // Each argument is fetched only when the one before it was there, so error keeps what the first
  // failing fetch left.
  auto server = bridge::stringArg(key, args, "server", error);
  auto user = server ? bridge::stringArg(key, args, "user", error) : std::nullopt;
  auto name = user ? bridge::stringArg(key, args, "name", error) : std::nullopt;
  std::optional<std::string> value;
  if (name && op == Op::Write) value = bridge::stringArg(key, args, "value", error);
  if (!name || (op == Op::Write && !value)) {
    reply(Outcome::failure(error));
    return true;
  }

  // Everything else, the checks of the value included, happens off the loop's thread.
  worker_.enqueue([this, op, entry = EntryKey{std::move(*server), std::move(*user), std::move(*name)},
                   value = std::move(value), reply] {
    Outcome outcome;
    try {
      std::string why;
      if (op == Op::Read) {
        ReadResult read;
        // A missing entry is a success with a null value and corrupt false; one moved aside gives
        // null and corrupt true.
        outcome = store_->read(entry, read, why)
                      ? Outcome::success({{"value", read.value ? Json(*read.value) : Json(nullptr)},
                                          {"corrupt", read.corrupt}})
                      : Outcome::failure(why);
      } else {
        bool done = op == Op::Write    ? store_->write(entry, *value, why)
                    : op == Op::Remove ? store_->remove(entry, why)
                                       : store_->discard(entry, why);
        outcome = done ? Outcome::success() : Outcome::failure(why);
      }
    } catch (const std::exception& e) {
      // Covers what the store throws, such as a failed SHA-256, which would otherwise leave the
      // thread function and end the process.
      outcome = Outcome::failure("journal entry " + entry.name + " could not be " +
                                 (op == Op::Read ? "read: " : "written: ") + e.what());
    }
    post_([reply, outcome = std::move(outcome)] { reply(outcome); });
  });
  return true;
}

}  // namespace orvelin::journal
