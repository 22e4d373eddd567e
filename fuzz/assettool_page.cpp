// The asset tool's marking of a start document (nonce attributes, script
// texts for hashing) on any HTML, followed by what the content server does
// with the marked page: every nonce token gets its nonce.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "bundle.h"
#include "html_marker.h"
#include "page_security.h"

using namespace orvelin;

namespace {

void expect(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view html(reinterpret_cast<const char*>(data), size);
  const assets::MarkedPage page = assets::markPage(html);

  std::vector<std::string> hashes;
  for (const std::string& text : page.scriptTexts) hashes.push_back(assets::scriptHashSource(text));
  const std::vector<std::string_view> views(hashes.begin(), hashes.end());

  // Marking only adds or rewrites attributes: the page never shrinks, and
  // marking it again finds the same scripts.
  std::string lower(html);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  expect(page.html.size() >= html.size() || lower.find("nonce") != std::string::npos);
  expect(assets::markPage(page.html).scriptTexts.size() == page.scriptTexts.size());

  std::string served = page.html;
  std::uint64_t next = 1;
  const std::string policy = content::securePage(served, "default-src 'self'", views, [&] { return next++; });
  if (html.find("__SCRIPT_NONCE__") == std::string_view::npos && html.find("__STYLE_NONCE__") == std::string_view::npos) {
    expect(served.find("__SCRIPT_NONCE__") == std::string::npos);
    expect(served.find("__STYLE_NONCE__") == std::string::npos);
  }
  expect(hashes.empty() || policy.find("script-src") != std::string::npos);
  return 0;
}
