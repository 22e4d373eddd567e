// The parsed form of a receipt template, which the parser
// (template_parser.cpp) makes and the renderer (template_renderer.cpp) walks,
// and the text helpers both of them use.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <unistr.h>
#include <uniwidth.h>

#include "receipt.h"

namespace orvelin::printer::tree {

// Calls f(bytes, width) for each character of `s` that reaches the paper.
// Control characters are dropped: data must not be able to slip printer
// commands (ESC, GS) into the job.
template <class F>
void forEachChar(std::string_view s, F&& f) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  static constexpr std::string_view kSpace = " ";
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  for (size_t i = 0; i < s.size();) {
    ucs4_t uc = 0;
    int len = u8_mbtouc(&uc, p + i, s.size() - i);
    std::string_view bytes = s.substr(i, len);
    i += len;
    if (uc == '\t') {
      f(kSpace, 1);
      continue;
    }
    if (uc < 0x20 || (uc >= 0x7F && uc < 0xA0)) continue;  // NUL has width 0, not -1
    if (uc == 0xFFFD && bytes != kReplacement) bytes = kReplacement;  // invalid UTF-8
    int w = uc_width(uc, "UTF-8");
    if (w >= 0) f(bytes, w);
  }
}

inline std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

inline std::vector<std::string> split(std::string_view s, char sep) {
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

enum class Align { Left, Right, Center };

using Path = std::vector<std::string>;
struct Format {
  enum Kind { Money, Num, Fixed, Default, Minus } kind;
  int places = 0;
  std::string text;
  Path operand;  // minus: the number taken away
};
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
struct TableRow {
  std::vector<Column> columns;
  std::vector<Segments> cells;
};
struct Node;
using Nodes = std::vector<Node>;
struct EachBlock {
  Path path;
  Nodes body;
};
struct IfBlock {
  Path path;
  Nodes then, otherwise;
};
struct Node {
  std::variant<TextLine, RowLine, RuleLine, TableRow, EachBlock, IfBlock> v;
};

}  // namespace orvelin::printer::tree

namespace orvelin::printer {

struct Template::Impl {
  tree::Nodes nodes;
  int columns;
};

}  // namespace orvelin::printer
