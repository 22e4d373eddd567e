#include "html_marker.h"

#include <algorithm>
#include <cctype>

namespace orvelin::assets {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
std::string lowered(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}

// Elements whose content is text up to their end tag, never markup.
bool isRawText(std::string_view tag) {
  for (std::string_view t : {"script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes",
                             "noscript"})
    if (tag == t) return true;
  return false;
}

// Position of the end tag "</tag" (any case) that closes raw text starting at `from`.
std::size_t findEndTag(std::string_view html, std::size_t from, std::string_view tag) {
  for (std::size_t at = html.find("</", from); at != std::string_view::npos; at = html.find("</", at + 2)) {
    const std::size_t after = at + 2 + tag.size();
    if (after > html.size()) break;
    if (lowered(html.substr(at + 2, tag.size())) != tag) continue;
    if (after == html.size() || isSpace(html[after]) || html[after] == '/' || html[after] == '>') return at;
  }
  return html.size();
}

// Newlines as the HTML parser hands them to the page: CR LF and lone CR become LF.
std::string normalizeNewlines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

struct StartTag {
  std::string name;  // lower case
  std::string src;   // value of the src attribute, if any
  std::size_t nameEnd = 0;  // position just after the tag name
  std::size_t end = 0;      // position just after ">"
  std::size_t nonceStart = std::string_view::npos, nonceEnd = 0;  // a nonce attribute, name to value
};

// Parses the start tag at html[lt] == '<' followed by a letter.
StartTag parseStartTag(std::string_view html, std::size_t lt) {
  StartTag tag;
  std::size_t i = lt + 1;
  while (i < html.size() && !isSpace(html[i]) && html[i] != '/' && html[i] != '>') ++i;
  tag.name = lowered(html.substr(lt + 1, i - lt - 1));
  tag.nameEnd = i;
  while (i < html.size() && html[i] != '>') {
    if (isSpace(html[i]) || html[i] == '/') {
      ++i;
      continue;
    }
    const std::size_t nameStart = i;
    while (i < html.size() && !isSpace(html[i]) && html[i] != '/' && html[i] != '>' && html[i] != '=') ++i;
    const std::string attr = lowered(html.substr(nameStart, i - nameStart));
    while (i < html.size() && isSpace(html[i])) ++i;
    std::string_view value;
    if (i < html.size() && html[i] == '=') {
      ++i;
      while (i < html.size() && isSpace(html[i])) ++i;
      if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
        const char quote = html[i++];
        const std::size_t close = std::min(html.find(quote, i), html.size());
        value = html.substr(i, close - i);
        i = std::min(close + 1, html.size());
      } else {
        const std::size_t start = i;
        while (i < html.size() && !isSpace(html[i]) && html[i] != '>') ++i;
        value = html.substr(start, i - start);
      }
    }
    if (attr == "src" && tag.src.empty()) tag.src = value;
    if (attr == "nonce" && tag.nonceStart == std::string_view::npos) {
      tag.nonceStart = nameStart;
      tag.nonceEnd = i;
    }
  }
  tag.end = std::min(i + 1, html.size());
  return tag;
}

}  // namespace

namespace {

struct Edit {
  std::size_t from, to;  // replaced range of the source
  std::string text;
};

// The tag carries `attribute` afterwards: an existing nonce attribute is
// replaced by it, otherwise it is added after the tag name.
Edit markTag(const StartTag& tag, std::string_view attribute) {
  if (tag.nonceStart != std::string_view::npos) return {tag.nonceStart, tag.nonceEnd, std::string(attribute)};
  return {tag.nameEnd, tag.nameEnd, " " + std::string(attribute)};
}

}  // namespace

MarkedPage markPage(std::string_view html) {
  MarkedPage page;
  std::vector<Edit> edits;
  std::size_t pos = 0;
  while ((pos = html.find('<', pos)) != std::string_view::npos) {
    const std::string_view rest = html.substr(pos);
    if (rest.starts_with("<!--")) {
      const std::size_t end = html.find("-->", pos + 4);
      pos = end == std::string_view::npos ? html.size() : end + 3;
      continue;
    }
    const char next = rest.size() > 1 ? rest[1] : '\0';
    if (next == '!' || next == '?' || next == '/') {  // doctype, processing instruction, end tag
      const std::size_t end = html.find('>', pos);
      pos = end == std::string_view::npos ? html.size() : end + 1;
      continue;
    }
    if (!std::isalpha(static_cast<unsigned char>(next))) {
      ++pos;
      continue;
    }
    const StartTag tag = parseStartTag(html, pos);
    if (tag.name == "style") edits.push_back(markTag(tag, kStyleNonceAttribute));
    if (tag.name == "script" && tag.src.starts_with("http")) edits.push_back(markTag(tag, kScriptNonceAttribute));
    pos = tag.end;
    if (isRawText(tag.name)) {
      const std::size_t close = findEndTag(html, pos, tag.name);
      if (tag.name == "script") page.scriptTexts.push_back(normalizeNewlines(html.substr(pos, close - pos)));
      pos = close;
    }
  }
  std::size_t from = 0;
  for (const Edit& edit : edits) {
    page.html.append(html.substr(from, edit.from - from));
    page.html += edit.text;
    from = edit.to;
  }
  page.html.append(html.substr(from));
  return page;
}

}  // namespace orvelin::assets
