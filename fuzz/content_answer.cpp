// The content server's answer to any request line: the first line of the
// input is the method, the rest the path exactly as the listener hands it
// over (still percent-encoded, any bytes, with query and fragment).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "content_server.h"

namespace orvelin::content {
const AssetTable& fixtureAssetTable();
}

using namespace orvelin::content;

namespace {

void expect(bool ok) {
  if (!ok) std::abort();
}

bool isHeaderSafe(std::string_view text) { return text.find_first_of("\r\n", 0) == std::string_view::npos && text.find('\0') == std::string_view::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const ContentServer server(fixtureAssetTable(), "default-src 'self'; script-src 'self'");
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t eol = input.find('\n');
  ContentRequest request;
  if (eol == std::string_view::npos) {
    request.path = input;
  } else {
    request.method = input.substr(0, eol);
    request.path = input.substr(eol + 1);
  }
  const ContentResponse response = server.answer(request);
  // Whatever the path, the answer is an asset or the start document.
  expect(response.status == 200);
  expect(!response.header("Content-Type").empty());
  for (const auto& [name, value] : response.headers) expect(isHeaderSafe(name) && isHeaderSafe(value));
  return 0;
}
