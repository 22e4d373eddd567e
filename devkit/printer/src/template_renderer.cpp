// The template language's renderer: the parsed tree and the job's data ->
// lines of paper text, within the job's budget.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "decimal.h"
#include "template_tree.h"

namespace orvelin::printer {
namespace {

using nlohmann::json;
using namespace tree;

// Breaks between characters, not words: "abcdef" at width 4 gives "abcd" and "ef". There is at
// least one line even for empty text, which node(RowLine) needs for back(). A character wider than
// the whole width still gets a line of its own, so no line but that first one of empty text is
// left empty.
std::vector<std::string> wrap(std::string_view text, int width) {
  std::vector<std::string> lines(1);
  int used = 0;
  forEachChar(text, [&](std::string_view bytes, int w) {
    if (used > 0 && used + w > width) {
      lines.emplace_back();
      used = 0;
    }
    lines.back() += bytes;
    used += w;
  });
  return lines;
}

void rtrim(std::string& s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
}

// Text that is already too wide comes back unchanged, never cut. When centring, an odd space goes
// to the right: "ab" in 7 columns gets 2 before and 3 after.
std::string pad(const std::string& text, int width, Align align) {
  int room = std::max(0, width - displayWidth(text));
  int before = align == Align::Right ? room : align == Align::Center ? room / 2 : 0;
  return std::string(before, ' ') + text + std::string(room - before, ' ');
}

std::string numberText(const json& v) {
  if (v.is_number_float()) {
    double d = v.get<double>();
    // A whole number stored as a float prints without a fraction, so 3.0 becomes "3", and negative
    // zero becomes "0". Below 1e15 a double holds whole numbers exactly and the text fits in buf;
    // everything else uses the JSON form.
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.0f", d);
      return std::string(buf) == "-0" ? "0" : buf;
    }
  }
  return v.dump();
}

// Keeps "no value" (nullopt, for a missing path or null) apart from empty text. Formats other than
// default pass nullopt along untouched, and fill() prints nothing for it.
std::optional<std::string> valueText(const json* v) {
  if (!v || v->is_null()) return std::nullopt;
  if (v->is_string()) return v->get<std::string>();
  if (v->is_number()) return numberText(*v);
  if (v->is_boolean()) return v->get<bool>() ? "true" : "false";
  return std::string();  // arrays and objects have no text of their own
}

// Decides {{#if}}: missing, null, false, zero, and empty strings, arrays or objects are false. A
// string counts by its length alone, so "0" and "false" are true.
bool truthy(const json* v) {
  if (!v || v->is_null()) return false;
  if (v->is_boolean()) return v->get<bool>();
  if (v->is_number()) return v->get<double>() != 0;
  if (v->is_string()) return !v->get_ref<const std::string&>().empty();
  if (v->is_array() || v->is_object()) return !v->empty();
  return true;
}

std::optional<std::string> apply(const Format& f, std::optional<std::string> value) {
  // Default replaces an empty string as well as a missing value.
  if (f.kind == Format::Default) return value && !value->empty() ? value : f.text;
  if (!value) return value;
  std::string rounded = roundDecimal(*value, f.places);
  // An empty result from roundDecimal leaves the value as it was, so text that cannot be rounded
  // still prints.
  if (rounded.empty()) return value;
  // The test for a point keeps the zeros of a whole number: "2.5000" becomes "2.5" and "3.0000"
  // becomes "3", but "100" is not shortened.
  if (f.kind == Format::Num && rounded.find('.') != std::string::npos) {
    while (rounded.back() == '0') rounded.pop_back();
    if (rounded.back() == '.') rounded.pop_back();
  }
  return rounded;
}

// One level of name lookup. item points into the job's data, which must outlive the renderer;
// index and number are stored as JSON so that lookup() can return a pointer to them like any other
// value.
struct Scope {
  const json* item;
  json index, number;
  bool loop;
};

// Walks the tree once for one receipt. nodes() charges a step and dispatches to a node() overload,
// which gets its text from fill() and passes finished lines to emit(), where bytes are charged.
// Loops push a Scope that lookup() searches. Running out of either allowance throws length_error
// and the lines made so far are lost.
class Renderer {
 public:
  Renderer(const json& data, int columns, Budget& budget) : columns_(columns), budget_(budget) {
    scopes_.push_back({&data, nullptr, nullptr, false});
  }

  void nodes(const Nodes& list) {
    for (const Node& n : list) {
      // Charged on every visit, so a loop of 100 items over three text lines costs 1 + 300 steps.
      if (budget_.steps == 0)
        throw std::length_error("报表过长，超过 " + std::to_string(kMaxSteps) +
                                " 步 (receipt too long: over " + std::to_string(kMaxSteps) + " steps)");
      --budget_.steps;
      std::visit([this](const auto& x) { node(x); }, n.v);
    }
  }

  std::vector<Line> take() {
    // Removes the padding on the right only now; the budget has already been charged for it.
    for (auto& l : out_) rtrim(l.text);
    return std::move(out_);
  }

 private:
  void node(const TextLine& t) {
    // A value may contain newlines, so the text is split after filling, and each piece is then
    // wrapped and aligned separately.
    for (const auto& piece : split(fill(t.text), '\n'))
      for (const auto& line : wrap(piece, columns_))
        emit(t.align == Align::Left ? line : pad(line, columns_, t.align), t.bold);
  }

  // Puts the right cell at the paper's edge on the last line of the left cell if at least one
  // space fits between. At 48 columns, 20 and 10 leave a gap of 18; 40 and 8 would need 49, so the
  // right cell moves to lines of its own. With an empty left cell it may fill the full width.
  void node(const RowLine& r) {
    std::string left = oneLine(r.left), right = oneLine(r.right);
    int rw = displayWidth(right);
    auto lines = wrap(left, columns_);
    std::string last = std::move(lines.back());
    lines.pop_back();
    for (auto& l : lines) emit(std::move(l));
    if (right.empty()) return emit(std::move(last));
    int lw = displayWidth(last);
    if (lw + 1 + rw <= columns_ || (lw == 0 && rw <= columns_)) {
      return emit(last + std::string(columns_ - lw - rw, ' ') + right);
    }
    if (lw > 0) emit(std::move(last));
    for (const auto& piece : wrap(right, columns_)) emit(pad(piece, columns_, Align::Right));
  }

  void node(const RuleLine& r) {
    std::string line;
    for (int k = 0; k < columns_; ++k) line += r.ch;
    emit(std::move(line));
  }

  // Wraps each cell within its column and prints as many lines as the tallest cell needs, padding
  // the shorter ones with blanks so the columns stay aligned. It indexes cells by column, relying
  // on the parser's check that both counts match.
  void node(const TableRow& row) {
    std::vector<std::vector<std::string>> cells;
    size_t height = 1;
    for (size_t c = 0; c < row.columns.size(); ++c) {
      cells.push_back(wrap(oneLine(row.cells[c]), row.columns[c].width));
      height = std::max(height, cells.back().size());
    }
    for (size_t k = 0; k < height; ++k) {
      std::string line;
      for (size_t c = 0; c < row.columns.size(); ++c) {
        if (c > 0) line += ' ';
        const std::string& piece = k < cells[c].size() ? cells[c][k] : std::string();
        line += pad(piece, row.columns[c].width, row.columns[c].align);
      }
      emit(std::move(line));
    }
  }

  void node(const EachBlock& each) {
    // Points into the job's data and not into scopes_, so it stays valid while the loop pushes and
    // pops. A missing path or a value that is not an array prints nothing.
    const json* list = lookup(each.path);
    if (!list || !list->is_array()) return;
    for (size_t k = 0; k < list->size(); ++k) {
      scopes_.push_back({&(*list)[k], k, k + 1, true});
      nodes(each.body);
      scopes_.pop_back();
    }
  }

  void node(const IfBlock& cond) { nodes(truthy(lookup(cond.path)) ? cond.then : cond.otherwise); }

  void emit(std::string text, bool bold = false) {
    // template text is not filtered like values are: keep every control byte out
    std::erase_if(text, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
    // Each line costs one byte more than its text, so blank lines use up the budget too.
    if (text.size() + 1 > budget_.bytes) throw std::length_error(receiptTooBig());
    budget_.bytes -= text.size() + 1;
    out_.push_back({std::move(text), bold});
  }

  // Looks for the first part from the innermost scope outwards, so a loop item's field hides an
  // outer one of the same name, even when it is null. The remaining parts are followed from that
  // match only, with no return to outer scopes. "@index" counts from 0 and "@number" from 1, both
  // for the nearest loop. Any miss gives nullptr.
  const json* lookup(const Path& path) const {
    const json* cur = nullptr;
    const std::string& first = path[0];
    if (first == "this") {
      cur = scopes_.back().item;
    } else if (first == "@index" || first == "@number") {
      for (auto s = scopes_.rbegin(); s != scopes_.rend() && !cur; ++s)
        if (s->loop) cur = first == "@index" ? &s->index : &s->number;
    } else {
      for (auto s = scopes_.rbegin(); s != scopes_.rend() && !cur; ++s)
        if (s->item->is_object())
          if (auto it = s->item->find(first); it != s->item->end()) cur = &*it;
    }
    for (size_t k = 1; cur && k < path.size(); ++k) {
      const std::string& part = path[k];
      if (cur->is_object()) {
        auto it = cur->find(part);
        // Parts after the first may also index arrays, as in "items.0.name". The limit of nine
        // digits keeps std::stoul in range, and an index past the end counts as missing.
        cur = it == cur->end() ? nullptr : &*it;
      } else if (cur->is_array() && part.size() <= 9 &&
                 part.find_first_not_of("0123456789") == std::string::npos) {
        size_t idx = std::stoul(part);
        cur = idx < cur->size() ? &(*cur)[idx] : nullptr;
      } else {
        cur = nullptr;
      }
    }
    return cur;
  }

  // The text of a line, refused as soon as it outgrows what is left of the
  // budget: a line may repeat a long value many times.
  std::string fill(const Segments& segs) const {
    std::string out;
    auto add = [&](std::string_view piece) {
      // Only compares with the budget and charges nothing; emit() does that once the lines are
      // final.
      if (out.size() + piece.size() > budget_.bytes) throw std::length_error(receiptTooBig());
      out += piece;
    };
    for (const Segment& s : segs) {
      if (const auto* lit = std::get_if<std::string>(&s)) {
        add(*lit);
        continue;
      }
      const auto& p = std::get<Placeholder>(s);
      std::optional<std::string> value = valueText(lookup(p.path));
      for (const Format& f : p.formats) {
        if (f.kind != Format::Minus) {
          value = apply(f, std::move(value));
        } else if (value) {
          auto operand = valueText(lookup(f.operand));
          std::string difference = operand ? subtractDecimal(*value, *operand) : std::string();
          // A missing operand or a failed subtraction makes the value missing, so a default placed
          // after minus can still supply text.
          value = difference.empty() ? std::nullopt : std::optional<std::string>(difference);
        }
      }
      if (value) add(*value);
    }
    return out;
  }

  // For cells, which must not break the layout: newlines become spaces before wrapping.
  std::string oneLine(const Segments& segs) const {
    std::string s = fill(segs);
    for (char& c : s)
      if (c == '\n') c = ' ';
    return std::string(trim(s));
  }

  int columns_;
  Budget& budget_;
  std::vector<Scope> scopes_;
  std::vector<Line> out_;
};

}  // namespace

std::string receiptTooBig() {
  std::string mib = std::to_string(kMaxReceiptBytes / (1024 * 1024));
  return "报表输出超过 " + mib + " MiB 上限 (receipt output over the " + mib + " MiB limit)";
}

// Each call uses a fresh Renderer, so one Template can be rendered repeatedly. What was spent
// stays deducted from the caller's budget, even when rendering throws.
std::vector<Line> Template::render(const nlohmann::json& data, Budget& budget) const {
  Renderer r(data, impl_->columns, budget);
  r.nodes(impl_->nodes);
  return r.take();
}

int displayWidth(std::string_view utf8) {
  int w = 0;
  forEachChar(utf8, [&](std::string_view, int width) { w += width; });
  return w;
}

}  // namespace orvelin::printer
