// Turns the terminal's print-service messages into replies, receipts and files.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "receipt.h"

namespace orvelin::printer {

enum class EscEncoding { Gb18030, Utf8 };

struct JobOptions {
  std::filesystem::path out_dir = "receipts";
  int columns = kPaperColumns;
  EscEncoding esc = EscEncoding::Gb18030;
};

class JobHandler {
 public:
  JobHandler(JobOptions options, std::ostream& log);
  // One text frame -> the frames to send back, in order. Never throws.
  // Safe to call from several threads at once.
  // `origin` is the `origin` query of the connection ("" when absent).
  std::vector<std::string> handle(std::string_view frame, std::string_view origin);

 private:
  JobOptions options_;
  std::ostream& log_;
  std::atomic<std::uint64_t> jobs_ = 0;
  std::mutex log_mutex_;

 public:
  // Held by whoever else writes to the same log.
  std::mutex& logMutex() { return log_mutex_; }
};

using Receipt = std::vector<Line>;

// One page with every receipt of a job, sized for 80 mm paper; throws
// std::length_error when it would be over kMaxReceiptBytes (escaping makes
// text longer). Control characters of the title are left out.
std::string receiptsHtml(std::string_view title, const std::vector<Receipt>& receipts);
// The job's lines as ESC/POS bytes, without initialise or cut.
std::string receiptsEsc(const std::vector<Receipt>& receipts, EscEncoding encoding);
// A file-name part made from job data: letters and digits only.
std::string safeFilePart(std::string_view text);

}  // namespace orvelin::printer
