// The template language's parser: template text -> the tree of
// template_tree.h, or a TemplateError naming the line.
#include <optional>

#include "template_tree.h"

namespace orvelin::printer {

// what() carries the message in both languages with the line number, while line() gives the number
// alone to callers that want to point at the line.
TemplateError::TemplateError(int line, std::string zh, std::string en)
    : std::runtime_error("模板第" + std::to_string(line) + "行：" + zh + " (template line " +
                         std::to_string(line) + ": " + en + ")"),
      line_(line) {}

namespace {

using namespace tree;

// Recursive descent over the lines. parseUntil() turns lines into nodes until a tag ends the
// current block, block() calls it again for each nested body, and directive() handles lines
// starting with '@'. All of them share line_no_, which fail() reports, and table_, the column
// layout in force. The first mistake throws, so no partial tree gets out.
class Parser {
 public:
  Parser(std::string_view text, int columns) : columns_(columns) {
    lines_ = split(text, '\n');
    // A newline at the end of the template would otherwise print as an extra blank line.
    if (!lines_.empty() && lines_.back().empty()) lines_.pop_back();
    for (auto& l : lines_)
      if (!l.empty() && l.back() == '\r') l.pop_back();
  }

  Nodes parse() {
    Nodes nodes;
    size_t i = 0;
    Stop stop = parseUntil(nodes, i);
    if (stop != Stop::End) unexpected(stop);
    return nodes;
  }

 private:
  // Why parseUntil() returned: the text ran out, or it consumed a tag that belongs to the caller.
  // Each caller decides which of these are legal where it stands.
  enum class Stop { End, Else, CloseEach, CloseIf };

  [[noreturn]] void fail(std::string zh, std::string en) const {
    throw TemplateError(line_no_, std::move(zh), std::move(en));
  }

  [[noreturn]] void unexpected(Stop stop) const {
    switch (stop) {
      case Stop::Else: fail("{{else}} 不在 {{#if}} 中", "{{else}} outside {{#if}}");
      case Stop::CloseEach: fail("多余的 {{/each}}", "{{/each}} without {{#each}}");
      case Stop::CloseIf: fail("多余的 {{/if}}", "{{/if}} without {{#if}}");
      case Stop::End: break;
    }
    fail("模板不完整", "template ends inside a block");
  }

  // Appends nodes to out and advances i past every line it consumes, including the closing tag, so
  // the caller continues right after the block. Directives must start in the first column, whereas
  // block tags are recognised after trimming and may be indented.
  Stop parseUntil(Nodes& out, size_t& i) {
    while (i < lines_.size()) {
      line_no_ = static_cast<int>(i) + 1;
      const std::string& line = lines_[i++];
      std::string_view t = trim(line);
      // Template comments leave no node, so they print nothing and cost no step when rendering.
      if (line.starts_with("@#")) continue;
      // Must be tested before the single '@': "@@home" prints "@home".
      if (line.starts_with("@@")) {
        out.push_back({TextLine{Align::Left, false, segments(std::string_view(line).substr(1))}});
      } else if (line.starts_with("@")) {
        directive(out, line);
      } else if (t.starts_with("{{#") || t.starts_with("{{/") || t.starts_with("{{else")) {
        // The first "}}" has to be the one at the end. "{{#if a}} {{x}}" also ends in "}}", but
        // its first one is at position 7 and not 13, so it is refused.
        if (!t.ends_with("}}") || t.find("}}") != t.size() - 2)
          fail("块标记必须单独成行", "a block tag must stand alone on its line");
        std::string_view tag = trim(t.substr(2, t.size() - 4));
        if (tag == "else") return Stop::Else;
        if (tag == "/each") return Stop::CloseEach;
        if (tag == "/if") return Stop::CloseIf;
        block(out, tag, i);
      } else {
        out.push_back({TextLine{Align::Left, false, segments(line)}});
      }
    }
    return Stop::End;
  }

  // Parses the body of an opening tag by calling parseUntil() again with the same i, and adds the
  // node only once the matching close has been seen.
  void block(Nodes& out, std::string_view tag, size_t& i) {
    size_t space = tag.find(' ');
    std::string_view kind = tag.substr(0, space);
    std::string_view arg = space == std::string_view::npos ? "" : trim(tag.substr(space));
    int open_line = line_no_;
    if (depth_ == kMaxDepth)
      fail("块嵌套超过 " + std::to_string(kMaxDepth) + " 层",
           "blocks nested deeper than " + std::to_string(kMaxDepth));
    // Restores the depth on every exit, so blocks that follow one another do not add up; only real
    // nesting does. The 32nd level is accepted and the 33rd refused.
    struct Nest {
      int& depth;
      explicit Nest(int& d) : depth(++d) {}
      ~Nest() { --depth; }
    } nest(depth_);
    auto unclosed = [&](const char* name) {
      // By now line_no_ is at the last line of the template, so it is set back to the opening tag,
      // which is where the reader has to look.
      line_no_ = open_line;
      fail(std::string(name) + " 没有结束标记", std::string(name) + " is never closed");
    };
    if (kind == "#each") {
      EachBlock each{path(arg), {}};
      Stop stop = parseUntil(each.body, i);
      if (stop == Stop::End) unclosed("{{#each}}");
      if (stop != Stop::CloseEach) unexpected(stop);
      out.push_back({std::move(each)});
    } else if (kind == "#if") {
      IfBlock cond{path(arg), {}, {}};
      Stop stop = parseUntil(cond.then, i);
      if (stop == Stop::Else) {
        stop = parseUntil(cond.otherwise, i);
        if (stop == Stop::Else) fail("重复的 {{else}}", "second {{else}} in one {{#if}}");
      }
      if (stop == Stop::End) unclosed("{{#if}}");
      if (stop != Stop::CloseIf) unexpected(stop);
      out.push_back({std::move(cond)});
    } else {
      fail("未知块标记 {{" + std::string(tag) + "}}", "unknown block tag {{" + std::string(tag) + "}}");
    }
  }

  // Everything after the first space is the argument. Only @left keeps its outer spaces, so "@left
  // x" prints with two leading spaces, while centred and right-aligned text is trimmed because
  // padding places it.
  void directive(Nodes& out, std::string_view line) {
    size_t space = line.find(' ');
    std::string name(line.substr(1, space == std::string_view::npos ? space : space - 1));
    std::string_view arg = space == std::string_view::npos ? "" : line.substr(space + 1);
    auto text = [&](Align align, bool bold) {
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
      auto cells = cellsOf(arg);
      if (cells.size() != 2) fail("@row 需要恰好一个 |", "@row needs exactly one '|'");
      out.push_back({RowLine{std::move(cells[0]), std::move(cells[1])}});
    } else if (name == "line") {
      std::string ch(trim(arg));
      if (ch.empty()) ch = "-";
      int count = 0;
      bool narrow = false;
      // Accepts exactly one character of width 1, which may take several bytes in UTF-8. The
      // renderer relies on this when it repeats the character once per paper column.
      forEachChar(ch, [&](std::string_view bytes, int w) { ++count, narrow = w == 1 && bytes == ch; });
      if (count != 1 || !narrow) fail("@line 只接受一个半角字符", "@line takes one character of width 1");
      out.push_back({RuleLine{ch}});
    } else if (name == "table") {
      table(arg);
    } else if (name == "tr") {
      if (!table_) fail("@tr 之前没有 @table", "@tr before any @table");
      auto cells = cellsOf(arg);
      if (cells.size() != table_->size())
        fail("@tr 有 " + std::to_string(cells.size()) + " 格，@table 有 " +
                 std::to_string(table_->size()) + " 列",
             "@tr has " + std::to_string(cells.size()) + " cells, @table has " +
                 std::to_string(table_->size()) + " columns");
      // The row takes its own copy of the layout, so a later @table affects only the rows after
      // it. Which @table applies follows the order of lines in the template, not which branch is
      // printed.
      out.push_back({TableRow{*table_, std::move(cells)}});
    } else {
      fail("未知指令 @" + name, "unknown directive @" + name);
    }
  }

  // Reads widths such as "24< 6> 8>", where a missing mark means left. Columns are separated by
  // one space, which counts towards the paper width: 24 + (6 + 1) + (8 + 1) = 40.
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
      // At most three digits are let through, so std::stoi cannot overflow.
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
  std::vector<Segments> cellsOf(std::string_view arg) {
    std::vector<Segments> cells;
    size_t start = 0;
    // Runs one step past the end so that the last cell is stored too; an empty argument gives one
    // empty cell.
    for (size_t i = 0; i <= arg.size(); ++i) {
      if (i + 1 < arg.size() && arg[i] == '{' && arg[i + 1] == '{') {
        size_t close = arg.find("}}", i + 2);
        // Jumps over a whole placeholder, whose own '|' separates formats. In "{{a|money}}|x" the
        // index moves from 0 to 11, the real separator, giving two cells. Without a closing "}}"
        // the scan goes on, and segments() reports the error.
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

  // Splits text into literals and placeholders: "Sum {{x}}!" becomes "Sum ", the placeholder x and
  // "!". Empty literals are not stored, so an empty line gives an empty list.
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

  // The part before the first '|' is the path and the rest are formats, kept in order because the
  // renderer applies them from left to right. A default text therefore cannot contain '|'.
  Placeholder placeholder(std::string_view content) {
    if (content.empty()) fail("空的占位符 {{}}", "empty placeholder {{}}");
    if (content[0] == '#' || content[0] == '/' || content == "else")
      fail("块标记必须单独成行", "a block tag must stand alone on its line");
    auto parts = split(content, '|');
    Placeholder p{path(trim(parts[0])), {}};
    for (size_t k = 1; k < parts.size(); ++k) p.formats.push_back(format(trim(parts[k])));
    return p;
  }

  // Guarantees at least one part and no empty ones, so "a..b" is refused. The renderer's lookup()
  // reads the first part without checking and depends on this.
  Path path(std::string_view text) {
    if (text.empty()) fail("缺少数据路径", "missing data path");
    if (text.find_first_of(" \t|{}") != std::string_view::npos)
      fail("数据路径无效：" + std::string(text), "bad data path: " + std::string(text));
    Path p = split(text, '.');
    for (const auto& part : p)
      if (part.empty()) fail("数据路径无效：" + std::string(text), "bad data path: " + std::string(text));
    return p;
  }

  // For the rounding formats the second field is the number of decimal places. The default text is
  // taken as written after the colon, and the operand of minus is a path, checked here so that a
  // bad one fails at parse time.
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
  std::optional<std::vector<Column>> table_;
};

}  // namespace

// These members are defined here and not in the header because unique_ptr needs the complete Impl
// to destroy it. A moved-from Template holds no Impl and must not be rendered, only assigned to or
// destroyed.
Template::Template(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Template::Template(Template&&) noexcept = default;
Template& Template::operator=(Template&&) noexcept = default;
Template::~Template() = default;

// The width is stored beside the nodes so that rendering uses the same one the tables were checked
// against.
Template Template::parse(std::string_view text, int columns) {
  return Template(std::make_unique<Impl>(Impl{Parser(text, columns).parse(), columns}));
}

}  // namespace orvelin::printer
