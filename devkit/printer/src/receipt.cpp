/*
 * Turns a line-based template and JSON data into receipt lines that fit a fixed number of columns.
 * Parser reads the template into a tree of nodes, Template keeps that tree, and Renderer walks it
 * with a stack of scopes, looking up values, formatting them and laying out text. Template
 * mistakes surface while parsing, as TemplateError with a line number; rendering throws
 * std::length_error when the caller's Budget of steps or bytes runs out. Widths are measured in
 * paper columns by for_each_char, which wrapping, padding and display_width all rely on. The
 * decimal functions at the end serve the number formats.
 */
#include "receipt.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <variant>

#include <unistr.h>
#include <uniwidth.h>

namespace orvelin::printer {

TemplateError::TemplateError(int line, std::string zh, std::string en)
    : std::runtime_error("模板第" + std::to_string(line) + "行：" + zh + " (template line " +
                         std::to_string(line) + ": " + en + ")"),
      line_(line) {}

namespace {

using nlohmann::json;

// ---------------------------------------------------------------- text

// Calls f(bytes, width) for each character of `s` that reaches the paper.
// Control characters are dropped: data must not be able to slip printer
// commands (ESC, GS) into the job.
template <class F>
void for_each_char(std::string_view s, F&& f) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  static constexpr std::string_view kSpace = " ";
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  for (size_t i = 0; i < s.size();) {
    ucs4_t uc = 0;
    int len = u8_mbtouc(&uc, p + i, s.size() - i);
    std::string_view bytes = s.substr(i, len);
    i += len;
    // A tab is turned into one space here, before the control-character test below would drop it.
    if (uc == '\t') {
      f(kSpace, 1);
      continue;
    }
    if (uc < 0x20 || (uc >= 0x7F && uc < 0xA0)) continue;  // NUL has width 0, not -1
    // The decoder reports U+FFFD both for a real replacement character and for broken input. Only
    // in the second case do the bytes differ, and they are swapped so that the output stays valid
    // UTF-8.
    if (uc == 0xFFFD && bytes != kReplacement) bytes = kReplacement;  // invalid UTF-8
    int w = uc_width(uc, "UTF-8");
    if (w >= 0) f(bytes, w);
  }
}

// Breaks between characters, not words, and returns at least one line even for empty text. At
// width 4 a text of three double-width characters gives lines of two and one.
std::vector<std::string> wrap(std::string_view text, int width) {
  std::vector<std::string> lines(1);
  int used = 0;
  for_each_char(text, [&](std::string_view bytes, int w) {
    // The used > 0 test lets a character wider than the whole line stand alone instead of leaving
    // an empty line before it. A combining mark has width 0, so it stays on the line of its base
    // character even when that is full.
    if (used > 0 && used + w > width) {
      lines.emplace_back();
      used = 0;
    }
    lines.back() += bytes;
    used += w;
  });
  return lines;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

void rtrim(std::string& s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
}

enum class Align { Left, Right, Center };

// Text already as wide as `width` comes back unchanged, never cut. When centring leaves an odd
// number of columns, the extra one goes to the right: 5 spare columns become 2 before and 3 after.
std::string pad(const std::string& text, int width, Align align) {
  int room = std::max(0, width - display_width(text));
  int before = align == Align::Right ? room : align == Align::Center ? room / 2 : 0;
  return std::string(before, ' ') + text + std::string(room - before, ' ');
}

// Keeps empty parts, so n separators give n + 1 parts and an empty text gives one empty part.
// path() depends on this to notice "a..b".
std::vector<std::string> split(std::string_view s, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == sep) {
      parts.emplace_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// ---------------------------------------------------------------- syntax

using Path = std::vector<std::string>;
// Which members count depends on `kind`: `places` for Money, Num and Fixed, `text` for Default,
// `operand` for Minus.
struct Format {
  enum Kind { Money, Num, Fixed, Default, Minus } kind;
  int places = 0;
  std::string text;
  Path operand;  // minus: the number taken away
};
// The formats apply from left to right, each to the result of the one before.
struct Placeholder {
  Path path;
  std::vector<Format> formats;
};
using Segment = std::variant<std::string, Placeholder>;
using Segments = std::vector<Segment>;

struct Column {
  int width;
  Align align;
};

struct TextLine {
  Align align;
  bool bold;
  Segments text;
};
struct RowLine {
  Segments left, right;
};
struct RuleLine {
  std::string ch;
};
// Holds its own copy of the columns, so a later @table does not change rows that were parsed
// earlier.
struct TableRow {
  std::vector<Column> columns;
  std::vector<Segments> cells;
};
// Declared ahead because blocks contain lists of Node while Node contains the blocks; std::vector
// may be named with a type that is completed later.
struct Node;
using Nodes = std::vector<Node>;
struct EachBlock {
  Path path;
  Nodes body;
};
// Without an {{else}}, `otherwise` stays empty and a false condition prints nothing.
struct IfBlock {
  Path path;
  Nodes then, otherwise;
};
struct Node {
  std::variant<TextLine, RowLine, RuleLine, TableRow, EachBlock, IfBlock> v;
};

// Recursive descent over lines: parse_until collects nodes until a tag that ends a list, and
// block() calls it again for each nested body. They share one line cursor, passed by reference, so
// the outer call goes on where the inner one stopped.
class Parser {
 public:
  Parser(std::string_view text, int columns) : columns_(columns) {
    lines_ = split(text, '\n');
    // Text that ends in a newline splits into an empty last part, which would print as a blank
    // line. Only one is dropped, so "a\n\n" keeps its blank line.
    if (!lines_.empty() && lines_.back().empty()) lines_.pop_back();
    for (auto& l : lines_)
      if (!l.empty() && l.back() == '\r') l.pop_back();
  }

  Nodes parse() {
    Nodes nodes;
    size_t i = 0;
    Stop stop = parse_until(nodes, i);
    if (stop != Stop::End) unexpected(stop);
    return nodes;
  }

 private:
  // Why parse_until returned. The closing or else tag has been consumed by then, and the caller
  // decides whether it fits the block it has open.
  enum class Stop { End, Else, CloseEach, CloseIf };

  [[noreturn]] void fail(std::string zh, std::string en) const {
    throw TemplateError(line_no_, std::move(zh), std::move(en));
  }

  // The cases need no break because fail() always throws.
  [[noreturn]] void unexpected(Stop stop) const {
    switch (stop) {
      case Stop::Else: fail("{{else}} 不在 {{#if}} 中", "{{else}} outside {{#if}}");
      case Stop::CloseEach: fail("多余的 {{/each}}", "{{/each}} without {{#each}}");
      case Stop::CloseIf: fail("多余的 {{/if}}", "{{/if}} without {{#if}}");
      case Stop::End: break;
    }
    fail("模板不完整", "template ends inside a block");
  }

  Stop parse_until(Nodes& out, size_t& i) {
    while (i < lines_.size()) {
      // Set before anything on the line is parsed, since fail() takes the reported line number
      // from here. Numbers start at 1.
      line_no_ = static_cast<int>(i) + 1;
      const std::string& line = lines_[i++];
      std::string_view t = trim(line);
      // The order of tests matters: "@#" (a comment) and "@@" (a literal '@') must come before the
      // general '@' test, or they would be read as directives. '@' counts only in the first
      // column, while block tags may be indented.
      if (line.starts_with("@#")) continue;
      if (line.starts_with("@@")) {
        out.push_back({TextLine{Align::Left, false, segments(std::string_view(line).substr(1))}});
      } else if (line.starts_with("@")) {
        directive(out, line);
      } else if (t.starts_with("{{#") || t.starts_with("{{/") || t.starts_with("{{else")) {
        // The first "}}" must also be the end of the line, so "{{#if a}} text" is refused.
        if (!t.ends_with("}}") || t.find("}}") != t.size() - 2)
          fail("块标记必须单独成行", "a block tag must stand alone on its line");
        std::string_view tag = trim(t.substr(2, t.size() - 4));
        if (tag == "else") return Stop::Else;
        if (tag == "/each") return Stop::CloseEach;
        if (tag == "/if") return Stop::CloseIf;
        block(out, tag, i);
      } else {
        // The untrimmed line is used, so leading spaces in the template are printed.
        out.push_back({TextLine{Align::Left, false, segments(line)}});
      }
    }
    return Stop::End;
  }

  // Splits "#each items" at the first space into the kind "#each" and the argument "items". A tag
  // without an argument gets an empty one, which path() refuses.
  void block(Nodes& out, std::string_view tag, size_t& i) {
    size_t space = tag.find(' ');
    std::string_view kind = tag.substr(0, space);
    std::string_view arg = space == std::string_view::npos ? "" : trim(tag.substr(space));
    // Parsing the body moves line_no_ on; `unclosed` puts this value back so that the error points
    // at the opening tag, not at the end of the template.
    int open_line = line_no_;
    // Tested before the level is entered: 32 nested blocks pass, the 33rd fails.
    if (depth_ == kMaxDepth)
      fail("块嵌套超过 " + std::to_string(kMaxDepth) + " 层",
           "blocks nested deeper than " + std::to_string(kMaxDepth));
    // Lowers the depth again on every way out of the block, so blocks that follow one another do
    // not add up.
    struct Nest {
      int& depth;
      explicit Nest(int& d) : depth(++d) {}
      ~Nest() { --depth; }
    } nest(depth_);
    auto unclosed = [&](const char* name) {
      line_no_ = open_line;
      fail(std::string(name) + " 没有结束标记", std::string(name) + " is never closed");
    };
    if (kind == "#each") {
      EachBlock each{path(arg), {}};
      Stop stop = parse_until(each.body, i);
      if (stop == Stop::End) unclosed("{{#each}}");
      if (stop != Stop::CloseEach) unexpected(stop);
      out.push_back({std::move(each)});
    } else if (kind == "#if") {
      IfBlock cond{path(arg), {}, {}};
      Stop stop = parse_until(cond.then, i);
      // An {{else}} ends the first list and starts the second; the same cursor runs on through
      // both.
      if (stop == Stop::Else) {
        stop = parse_until(cond.otherwise, i);
        if (stop == Stop::Else) fail("重复的 {{else}}", "second {{else}} in one {{#if}}");
      }
      if (stop == Stop::End) unclosed("{{#if}}");
      if (stop != Stop::CloseIf) unexpected(stop);
      out.push_back({std::move(cond)});
    } else {
      fail("未知块标记 {{" + std::string(tag) + "}}", "unknown block tag {{" + std::string(tag) + "}}");
    }
  }

  // For "@title Shop" the space is at 6, so the name is the 5 characters after '@' and the
  // argument starts at 7.
  void directive(Nodes& out, std::string_view line) {
    size_t space = line.find(' ');
    std::string name(line.substr(1, space == std::string_view::npos ? space : space - 1));
    std::string_view arg = space == std::string_view::npos ? "" : line.substr(space + 1);
    auto text = [&](Align align, bool bold) {
      // Left-aligned text keeps its spaces as indentation. For the other alignments they would
      // only shift the result, so they are trimmed.
      out.push_back({TextLine{align, bold, segments(align == Align::Left ? arg : trim(arg))}});
    };
    if (name == "title") {
      text(Align::Center, true);
    } else if (name == "center") {
      text(Align::Center, false);
    } else if (name == "right") {
      text(Align::Right, false);
    } else if (name == "left") {
      text(Align::Left, false);
    } else if (name == "row") {
      auto cells = cells_of(arg);
      if (cells.size() != 2) fail("@row 需要恰好一个 |", "@row needs exactly one '|'");
      out.push_back({RowLine{std::move(cells[0]), std::move(cells[1])}});
    } else if (name == "line") {
      std::string ch(trim(arg));
      if (ch.empty()) ch = "-";
      int count = 0;
      bool narrow = false;
      // Comparing the bytes with the whole of `ch` also refuses a character accompanied by control
      // characters, which for_each_char drops without counting. Width 1 is required because the
      // rule is drawn by repeating the character once per column.
      for_each_char(ch, [&](std::string_view bytes, int w) { ++count, narrow = w == 1 && bytes == ch; });
      if (count != 1 || !narrow) fail("@line 只接受一个半角字符", "@line takes one character of width 1");
      out.push_back({RuleLine{ch}});
    } else if (name == "table") {
      table(arg);
    } else if (name == "tr") {
      // An @tr uses the nearest @table above it in the template text, whether or not blocks lie
      // between them; what gets rendered plays no part.
      if (!table_) fail("@tr 之前没有 @table", "@tr before any @table");
      auto cells = cells_of(arg);
      if (cells.size() != table_->size())
        fail("@tr 有 " + std::to_string(cells.size()) + " 格，@table 有 " +
                 std::to_string(table_->size()) + " 列",
             "@tr has " + std::to_string(cells.size()) + " cells, @table has " +
                 std::to_string(table_->size()) + " columns");
      out.push_back({TableRow{*table_, std::move(cells)}});
    } else {
      fail("未知指令 @" + name, "unknown directive @" + name);
    }
  }

  // Reads widths with an optional '<', '>' or '^' for the alignment; left is the default. One
  // blank column separates neighbours, so "20 6> 8>" needs 20 + 1 + 6 + 1 + 8 = 36 columns.
  void table(std::string_view arg) {
    std::vector<Column> columns;
    int total = 0;
    for (const auto& token : split(trim(arg), ' ')) {
      if (token.empty()) continue;
      Align align = Align::Left;
      std::string digits = token;
      if (char last = token.back(); last == '<' || last == '>' || last == '^') {
        align = last == '>' ? Align::Right : last == '^' ? Align::Center : Align::Left;
        digits.pop_back();
      }
      int width = 0;
      // At most three digits, so stoi cannot overflow.
      bool ok = !digits.empty() && digits.size() <= 3 &&
                digits.find_first_not_of("0123456789") == std::string::npos;
      if (ok) width = std::stoi(digits);
      if (!ok || width <= 0) fail("@table 列宽无效：" + token, "bad @table column width: " + token);
      total += width + (columns.empty() ? 0 : 1);
      columns.push_back({width, align});
    }
    if (columns.empty()) fail("@table 没有列宽", "@table without column widths");
    if (total > columns_)
      fail("@table 总宽 " + std::to_string(total) + " 超过 " + std::to_string(columns_) + " 列",
           "@table is " + std::to_string(total) + " columns wide, paper has " +
               std::to_string(columns_));
    table_ = std::move(columns);
  }

  // Cells split at '|' outside placeholders.
  std::vector<Segments> cells_of(std::string_view arg) {
    std::vector<Segments> cells;
    size_t start = 0;
    for (size_t i = 0; i <= arg.size(); ++i) {
      // Jumps over a placeholder so that the '|' before a format, as in "{{a|money}}", does not
      // split the cell. i lands on the second closing brace and the loop steps past it. With no
      // closing braces the scan simply goes on, and segments() reports the error.
      if (i + 1 < arg.size() && arg[i] == '{' && arg[i + 1] == '{') {
        size_t close = arg.find("}}", i + 2);
        if (close != std::string_view::npos) i = close + 1;
        continue;
      }
      if (i == arg.size() || arg[i] == '|') {
        cells.push_back(segments(trim(arg.substr(start, i - start))));
        start = i + 1;
      }
    }
    return cells;
  }

  // Cuts text into literals and placeholders in order: "No {{id}}!" gives "No ", the placeholder
  // for id, and "!". Empty literals are not stored.
  Segments segments(std::string_view text) {
    Segments out;
    size_t pos = 0;
    for (;;) {
      size_t open = text.find("{{", pos);
      if (open == std::string_view::npos) {
        if (pos < text.size()) out.emplace_back(std::string(text.substr(pos)));
        return out;
      }
      if (open > pos) out.emplace_back(std::string(text.substr(pos, open - pos)));
      size_t close = text.find("}}", open + 2);
      if (close == std::string_view::npos) fail("{{ 没有对应的 }}", "'{{' without '}}'");
      out.emplace_back(placeholder(trim(text.substr(open + 2, close - open - 2))));
      pos = close + 2;
    }
  }

  Placeholder placeholder(std::string_view content) {
    if (content.empty()) fail("空的占位符 {{}}", "empty placeholder {{}}");
    // parse_until has already taken the tags that begin a line, so one that arrives here is mixed
    // with other text.
    if (content[0] == '#' || content[0] == '/' || content == "else")
      fail("块标记必须单独成行", "a block tag must stand alone on its line");
    auto parts = split(content, '|');
    Placeholder p{path(trim(parts[0])), {}};
    for (size_t k = 1; k < parts.size(); ++k) p.formats.push_back(format(trim(parts[k])));
    return p;
  }

  // Splits "items.0.name" into three parts. No part is ever empty and there is at least one, which
  // lookup() relies on when it reads path[0].
  Path path(std::string_view text) {
    if (text.empty()) fail("缺少数据路径", "missing data path");
    if (text.find_first_of(" \t|{}") != std::string_view::npos)
      fail("数据路径无效：" + std::string(text), "bad data path: " + std::string(text));
    Path p = split(text, '.');
    for (const auto& part : p)
      if (part.empty()) fail("数据路径无效：" + std::string(text), "bad data path: " + std::string(text));
    return p;
  }

  // Money means exactly 2 places; num means up to 4, because apply() strips trailing zeros. The
  // text after "default:" is kept as written, while minus: takes a data path that is looked up
  // when rendering.
  Format format(std::string_view text) {
    if (text == "money") return {Format::Money, 2, {}, {}};
    if (text == "num") return {Format::Num, 4, {}, {}};
    if (text.starts_with("default:")) return {Format::Default, 0, std::string(text.substr(8)), {}};
    if (text.starts_with("minus:")) return {Format::Minus, 0, {}, path(trim(text.substr(6)))};
    if (text.starts_with("fixed:")) {
      std::string_view n = text.substr(6);
      if (n.size() == 1 && n[0] >= '0' && n[0] <= '6') return {Format::Fixed, n[0] - '0', {}, {}};
      fail("fixed: 需要 0 到 6 的位数", "fixed: needs a number of places from 0 to 6");
    }
    fail("未知格式 " + std::string(text), "unknown format " + std::string(text));
  }

  static constexpr int kMaxDepth = 32;  // the parser and renderer recurse per block
  int columns_;
  int depth_ = 0;
  std::vector<std::string> lines_;
  int line_no_ = 0;
  // Empty until the first @table; each further valid one replaces it.
  std::optional<std::vector<Column>> table_;
};

// ---------------------------------------------------------------- values

std::string number_text(const json& v) {
  if (v.is_number_float()) {
    double d = v.get<double>();
    // Whole floats below 1e15 print without a fraction: 12.0 becomes "12", where dump() would give
    // "12.0". Other numbers keep their JSON form, possibly with an exponent, which round_decimal
    // can read.
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.0f", d);
      return std::string(buf) == "-0" ? "0" : buf;
    }
  }
  return v.dump();
}

// Keeps "no value" apart from "empty text": missing and null give nullopt, which passes through
// the formats until a default fills it.
std::optional<std::string> value_text(const json* v) {
  if (!v || v->is_null()) return std::nullopt;
  if (v->is_string()) return v->get<std::string>();
  if (v->is_number()) return number_text(*v);
  if (v->is_boolean()) return v->get<bool>() ? "true" : "false";
  return std::string();  // arrays and objects have no text of their own
}

// Missing, null, false, zero, empty text and empty arrays or objects are false. The text "0" is
// not empty and so is true.
bool truthy(const json* v) {
  if (!v || v->is_null()) return false;
  if (v->is_boolean()) return v->get<bool>();
  if (v->is_number()) return v->get<double>() != 0;
  if (v->is_string()) return !v->get_ref<const std::string&>().empty();
  if (v->is_array() || v->is_object()) return !v->empty();
  return true;
}

std::optional<std::string> apply(const Format& f, std::optional<std::string> value) {
  // Replaces empty text as well as a missing value.
  if (f.kind == Format::Default) return value && !value->empty() ? value : f.text;
  if (!value) return value;
  std::string rounded = round_decimal(*value, f.places);
  // Text that is not a number passes through unformatted instead of vanishing.
  if (rounded.empty()) return value;
  // Strips zeros down to the point and then the point itself: "2.5000" becomes "2.5" and "3.0000"
  // becomes "3".
  if (f.kind == Format::Num && rounded.find('.') != std::string::npos) {
    while (rounded.back() == '0') rounded.pop_back();
    if (rounded.back() == '.') rounded.pop_back();
  }
  return rounded;
}

// One level of name lookup. `item` points into the caller's data; index and number are stored as
// JSON so that lookup() can return a pointer to them just as it does for data. `loop` is false
// only for the root.
struct Scope {
  const json* item;
  json index, number;
  bool loop;
};

// Renders one template once. The data and the budget are held by pointer and reference, so both
// must outlive the renderer.
class Renderer {
 public:
  Renderer(const json& data, int columns, Budget& budget) : columns_(columns), budget_(budget) {
    // The root scope is never popped, so scopes_ is never empty during rendering.
    scopes_.push_back({&data, nullptr, nullptr, false});
  }

  void nodes(const Nodes& list) {
    for (const Node& n : list) {
      // One step is charged for every node visited, blocks included: a loop over 100 items with 3
      // plain nodes in its body costs 1 + 300. This bounds nested loops even where they print
      // nothing.
      if (budget_.steps == 0)
        throw std::length_error("报表过长，超过 " + std::to_string(kMaxSteps) +
                                " 步 (receipt too long: over " + std::to_string(kMaxSteps) + " steps)");
      --budget_.steps;
      std::visit([this](const auto& x) { node(x); }, n.v);
    }
  }

  std::vector<Line> take() {
    // Padding leaves spaces at line ends, which are dropped here. The lines are then moved out, so
    // call this once, at the end.
    for (auto& l : out_) rtrim(l.text);
    return std::move(out_);
  }

 private:
  void node(const TextLine& t) {
    // Values may contain newlines, so the filled text is split first; each piece is then wrapped,
    // and padded unless it is left-aligned.
    for (const auto& piece : split(fill(t.text), '\n'))
      for (const auto& line : wrap(piece, columns_))
        emit(t.align == Align::Left ? line : pad(line, columns_, t.align), t.bold);
  }

  // The left text wraps as needed and the right text shares its last line if at least one space
  // fits between them. With 48 columns, widths 10 and 8 leave 30 spaces between; widths 40 and 8
  // would need 49, so the right text moves to a line of its own.
  void node(const RowLine& r) {
    std::string left = one_line(r.left), right = one_line(r.right);
    int rw = display_width(right);
    auto lines = wrap(left, columns_);
    std::string last = std::move(lines.back());
    lines.pop_back();
    for (auto& l : lines) emit(std::move(l));
    if (right.empty()) return emit(std::move(last));
    int lw = display_width(last);
    if (lw + 1 + rw <= columns_ || (lw == 0 && rw <= columns_)) {
      return emit(last + std::string(columns_ - lw - rw, ' ') + right);
    }
    // With no left text there is nothing to print first, and emitting it would add a blank line.
    if (lw > 0) emit(std::move(last));
    for (const auto& piece : wrap(right, columns_)) emit(pad(piece, columns_, Align::Right));
  }

  void node(const RuleLine& r) {
    std::string line;
    // The parser accepts only characters of width 1, so columns_ copies fill the line exactly.
    for (int k = 0; k < columns_; ++k) line += r.ch;
    emit(std::move(line));
  }

  // Each cell is wrapped to its own column and the tallest sets the number of lines; shorter cells
  // are filled with blanks. The parser has made sure that there are as many cells as columns.
  void node(const TableRow& row) {
    std::vector<std::vector<std::string>> cells;
    size_t height = 1;
    for (size_t c = 0; c < row.columns.size(); ++c) {
      cells.push_back(wrap(one_line(row.cells[c]), row.columns[c].width));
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
    const json* list = lookup(each.path);
    // A missing value, or one that is not an array, prints nothing and is not an error.
    if (!list || !list->is_array()) return;
    for (size_t k = 0; k < list->size(); ++k) {
      // Index counts from 0 and number from 1. The scope lasts for one item, so the body sees that
      // item first and the outer scopes behind it.
      scopes_.push_back({&(*list)[k], k, k + 1, true});
      nodes(each.body);
      scopes_.pop_back();
    }
  }

  void node(const IfBlock& cond) { nodes(truthy(lookup(cond.path)) ? cond.then : cond.otherwise); }

  void emit(std::string text, bool bold = false) {
    // template text is not filtered like values are: keep every control byte out
    std::erase_if(text, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
    // Each line costs its bytes plus one for the newline. Testing before subtracting keeps the
    // unsigned budget from wrapping.
    if (text.size() + 1 > budget_.bytes) throw std::length_error(receipt_too_big());
    budget_.bytes -= text.size() + 1;
    out_.push_back({std::move(text), bold});
  }

  // Finds the first part of the path in the scopes and steps down from there, returning null as
  // soon as a part is missing. The result may point into scopes_, so use it before a scope is
  // pushed or popped.
  const json* lookup(const Path& path) const {
    const json* cur = nullptr;
    const std::string& first = path[0];
    if (first == "this") {
      cur = scopes_.back().item;
    } else if (first == "@index" || first == "@number") {
      for (auto s = scopes_.rbegin(); s != scopes_.rend() && !cur; ++s)
        if (s->loop) cur = first == "@index" ? &s->index : &s->number;
    } else {
      // Searches from the innermost scope outwards, so a loop body can read outer data, and a key
      // of the item hides the same key further out. A key whose value is null also ends the
      // search.
      for (auto s = scopes_.rbegin(); s != scopes_.rend() && !cur; ++s)
        if (s->item->is_object())
          if (auto it = s->item->find(first); it != s->item->end()) cur = &*it;
    }
    for (size_t k = 1; cur && k < path.size(); ++k) {
      const std::string& part = path[k];
      if (cur->is_object()) {
        auto it = cur->find(part);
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
      // Compares with the budget without charging it; emit() charges for the finished lines.
      if (out.size() + piece.size() > budget_.bytes) throw std::length_error(receipt_too_big());
      out += piece;
    };
    for (const Segment& s : segs) {
      if (const auto* lit = std::get_if<std::string>(&s)) {
        add(*lit);
        continue;
      }
      const auto& p = std::get<Placeholder>(s);
      std::optional<std::string> value = value_text(lookup(p.path));
      for (const Format& f : p.formats) {
        if (f.kind != Format::Minus) {
          value = apply(f, std::move(value));
        } else if (value) {
          // Minus is handled here rather than in apply() because its operand needs a lookup. If
          // either side is not a number the value becomes absent, so nothing prints unless a later
          // default fills it. "10" with an operand of "2.5" becomes "7.5".
          auto operand = value_text(lookup(f.operand));
          std::string difference = operand ? subtract_decimal(*value, *operand) : std::string();
          value = difference.empty() ? std::nullopt : std::optional<std::string>(difference);
        }
      }
      if (value) add(*value);
    }
    return out;
  }

  // Rows and table cells place their own lines, so a newline in a value becomes a space.
  std::string one_line(const Segments& segs) const {
    std::string s = fill(segs);
    for (char& c : s)
      if (c == '\n') c = ' ';
    return std::string(trim(s));
  }

  int columns_;
  // Belongs to the caller, who can pass the same one to several renders to limit them together.
  Budget& budget_;
  std::vector<Scope> scopes_;
  std::vector<Line> out_;
};

}  // namespace

// ---------------------------------------------------------------- public

std::string receipt_too_big() {
  std::string mib = std::to_string(kMaxReceiptBytes / (1024 * 1024));
  return "报表输出超过 " + mib + " MiB 上限 (receipt output over the " + mib + " MiB limit)";
}

// `columns` is the width that the parser checked tables against, so rendering has to use the same
// one.
struct Template::Impl {
  Nodes nodes;
  int columns;
};

Template::Template(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here rather than where the class is declared, because unique_ptr needs the complete
// Impl to destroy it.
Template::Template(Template&&) noexcept = default;
Template& Template::operator=(Template&&) noexcept = default;
Template::~Template() = default;

Template Template::parse(std::string_view text, int columns) {
  return Template(std::make_unique<Impl>(Impl{Parser(text, columns).parse(), columns}));
}

std::vector<Line> Template::render(const nlohmann::json& data, Budget& budget) const {
  // A new Renderer per call keeps the template unchanged, so it can be rendered again with other
  // data.
  Renderer r(data, impl_->columns, budget);
  r.nodes(impl_->nodes);
  return r.take();
}

// Columns on paper, not bytes or characters: a double-width character followed by 'a' counts 3,
// and control characters count nothing.
int display_width(std::string_view utf8) {
  int w = 0;
  for_each_char(utf8, [&](std::string_view, int width) { w += width; });
  return w;
}

std::string round_decimal(std::string_view text, int places) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  std::string digits;
  int scale = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c >= '0' && c <= '9') {
      digits += c;
      if (point) ++scale;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits.empty()) return {};
  if (i < text.size()) {
    if (text[i] != 'e' && text[i] != 'E') return {};
    std::string_view exp = text.substr(i + 1);
    bool exp_negative = !exp.empty() && exp[0] == '-';
    if (!exp.empty() && (exp[0] == '-' || exp[0] == '+')) exp.remove_prefix(1);
    if (exp.empty() || exp.size() > 3 || exp.find_first_not_of("0123456789") != std::string_view::npos)
      return {};
    int e = std::stoi(std::string(exp));
    // "1.5e-3" has digits "15" and scale 1 + 3 = 4. A positive exponent can make the scale
    // negative, and the block below turns that into zeros: "12e3" becomes "12000".
    scale += exp_negative ? e : -e;
  }
  if (scale < 0) {
    digits.append(-scale, '0');
    scale = 0;
  }
  // at least one digit before the point
  if (digits.size() <= static_cast<size_t>(scale)) digits.insert(0, scale + 1 - digits.size(), '0');
  if (scale <= places) {
    digits.append(places - scale, '0');
  } else {
    size_t keep = digits.size() - (scale - places);
    bool up = digits[keep] >= '5';
    digits.resize(keep);
    if (up) {
      // Carries through trailing nines. "9.995" to 2 places keeps "999", which turns into "000"
      // and gets a new leading '1', giving "10.00".
      size_t k = digits.size();
      while (k > 0 && digits[k - 1] == '9') digits[--k] = '0';
      if (k == 0) digits.insert(digits.begin(), '1');
      else ++digits[k - 1];
    }
  }
  if (digits.size() < static_cast<size_t>(places) + 1)
    digits.insert(0, places + 1 - digits.size(), '0');
  std::string whole = digits.substr(0, digits.size() - places);
  // Removes leading zeros but leaves the last digit. For all zeros the search returns npos, and
  // the minimum with size() - 1 keeps a single '0'.
  whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size() - 1));
  std::string result = whole;
  if (places > 0) result += "." + digits.substr(digits.size() - places);
  if (negative && digits.find_first_not_of('0') != std::string::npos) result.insert(0, "-");
  return result;
}

// Both sides are brought to kPlaces decimals and subtracted digit by digit,
// so money stays exact.
std::string subtract_decimal(std::string_view a, std::string_view b) {
  constexpr int kPlaces = 8;
  auto scaled = [](std::string_view text, bool& negative) {
    std::string r = round_decimal(text, kPlaces);
    negative = !r.empty() && r[0] == '-';
    if (negative) r.erase(0, 1);
    // Without the point, both operands are whole numbers of 1/100000000: "5" becomes "500000000".
    r.erase(std::remove(r.begin(), r.end(), '.'), r.end());
    return r;
  };
  bool an = false, bn = false;
  std::string x = scaled(a, an), y = scaled(b, bn);
  if (x.empty() || y.empty()) return {};
  size_t width = std::max(x.size(), y.size()) + 1;
  x.insert(0, width - x.size(), '0');
  y.insert(0, width - y.size(), '0');
  // a - b: magnitudes add when the signs differ, else the smaller comes off the larger
  bool negative;
  std::string digits(width, '0');
  if (an != bn) {
    // With different signs the result takes the sign of a: -5 - 3 is -8, and 5 - (-3) is 8.
    negative = an;
    int carry = 0;
    for (size_t k = width; k-- > 0;) {
      int d = (x[k] - '0') + (y[k] - '0') + carry;
      digits[k] = char('0' + d % 10);
      carry = d / 10;
    }
  } else {
    // Taking the smaller from the larger leaves no borrow past the first column; `negative`
    // records the exchange.
    bool swap = x < y;  // same width: text order is number order
    if (swap) std::swap(x, y);
    negative = an != swap;
    int borrow = 0;
    for (size_t k = width; k-- > 0;) {
      int d = (x[k] - '0') - (y[k] - '0') - borrow;
      borrow = d < 0;
      digits[k] = char('0' + (d + 10) % 10);
    }
  }
  std::string whole = digits.substr(0, width - kPlaces), fraction = digits.substr(width - kPlaces);
  whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size() - 1));
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  std::string result = fraction.empty() ? whole : whole + "." + fraction;
  // Equal negative operands would otherwise give "-0".
  if (negative && result != "0") result.insert(0, "-");
  return result;
}

}  // namespace orvelin::printer
