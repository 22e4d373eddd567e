#include <gtest/gtest.h>

#include "open_policy.h"

namespace orvelin::shell {
namespace {

constexpr const char* kContent = "http://orvelin.localhost:47815";

const char* kindName(NewWindow kind) {
  switch (kind) {
    case NewWindow::Viewer: return "viewer";
    case NewWindow::System: return "system";
    case NewWindow::Refuse: return "refuse";
  }
  return "?";
}

TEST(NewWindowPolicy, Addresses) {
  struct Case {
    const char* uri;
    const char* kind;
    const char* address;
  };
  const Case cases[] = {
      // Files the page made open in the viewer.
      {"blob:http://orvelin.localhost:47815/1b2c", "viewer", "blob:http://orvelin.localhost:47815/1b2c"},
      {"data:text/html,<p>x", "viewer", "data:text/html,<p>x"},
      // Outside web addresses go to the system browser.
      {"https://help.example/chat?q=1", "system", "https://help.example/chat?q=1"},
      {"http://127.0.0.1:8780/download", "system", "http://127.0.0.1:8780/download"},
      // The companion's start address, however the engine spells it; the
      // system gets the one fixed text.
      {"Vantrel://run", "system", "Vantrel://run"},
      {"vantrel://run", "system", "Vantrel://run"},
      {"vantrel://run/", "system", "Vantrel://run"},
      {"VANTREL://RUN", "system", "Vantrel://run"},
      // Other addresses of that scheme, other custom schemes, local files.
      {"vantrel://run?script=x", "refuse", ""},
      {"vantrel://run/../evil", "refuse", ""},
      {"vantrel://install", "refuse", ""},
      {"vantrel:run", "refuse", ""},
      {"mailto:someone@example.com", "refuse", ""},
      {"ms-settings:network", "refuse", ""},
      {"ssh://host", "refuse", ""},
      {"file:///etc/passwd", "refuse", ""},
      {"javascript:alert(1)", "refuse", ""},
      // The content itself never opens a second window.
      {"http://orvelin.localhost:47815/index.html#/again", "refuse", ""},
      {"about:blank", "refuse", ""},
      {"", "refuse", ""},
  };
  for (const auto& c : cases) {
    auto d = decideNewWindow(c.uri, kContent);
    EXPECT_STREQ(kindName(d.kind), c.kind) << c.uri;
    EXPECT_EQ(d.address, c.address) << c.uri;
  }
  EXPECT_STREQ(kindName(decideNewWindow(nullptr, kContent).kind), "refuse");
}

}  // namespace
}  // namespace orvelin::shell
