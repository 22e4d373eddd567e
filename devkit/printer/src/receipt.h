// Receipt templates: template text + JSON data -> lines of monospace text.
// The language is described in devkit/printer/TEMPLATES.md; template_parser.cpp
// reads it, template_renderer.cpp fills it in.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace orvelin::printer {

inline constexpr int kPaperColumns = 48;  // 80 mm paper
// Rendered text of one job, all receipts together; more is refused, and so is
// any file or page of a job that would be larger.
inline constexpr std::size_t kMaxReceiptBytes = 8 * 1024 * 1024;
std::string receiptTooBig();  // the refusal, naming the limit
// Steps (template lines and blocks visited) of one job, all receipts together:
// nested loops over big arrays could otherwise keep a render thread for hours.
inline constexpr std::size_t kMaxSteps = 200'000;

// What is left of one job's allowance; every receipt of the job draws on it.
struct Budget {
  std::size_t steps = kMaxSteps;
  std::size_t bytes = kMaxReceiptBytes;
};

struct Line {
  std::string text;
  bool bold = false;
  bool operator==(const Line&) const = default;
};

// A mistake in the template itself, found before any data is filled in.
class TemplateError : public std::runtime_error {
 public:
  TemplateError(int line, std::string zh, std::string en);
  int line() const { return line_; }

 private:
  int line_;
};

class Template {
 public:
  // Throws TemplateError.
  static Template parse(std::string_view text, int columns = kPaperColumns);
  // Throws std::length_error when the data would make the receipt absurdly long
  // (more steps or text than the budget holds); the text is counted as it is
  // made, so memory stays near the budget.
  std::vector<Line> render(const nlohmann::json& data, Budget& budget) const;
  std::vector<Line> render(const nlohmann::json& data) const {
    Budget budget;
    return render(data, budget);
  }

  Template(Template&&) noexcept;
  Template& operator=(Template&&) noexcept;
  ~Template();

 private:
  struct Impl;
  explicit Template(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

inline std::vector<Line> render(std::string_view tpl, const nlohmann::json& data,
                                int columns = kPaperColumns) {
  return Template::parse(tpl, columns).render(data);
}

// Columns a UTF-8 text takes on the paper: wide and fullwidth characters 2, others 1.
int displayWidth(std::string_view utf8);

}  // namespace orvelin::printer
