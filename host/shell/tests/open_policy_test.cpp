#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// Asked by the top document, in answer to a click.
WindowRequest clicked(const char* target) { return {target, kContent, true, false}; }

TEST(NewWindowPolicy, AddressesClickedInTheTopDocument) {
  struct Case {
    const char* uri;
    const char* kind;
    const char* address;
  };
  const Case cases[] = {
      // Files the content made open in the viewer.
      {"blob:http://orvelin.localhost:47815/1b2c", "viewer", "blob:http://orvelin.localhost:47815/1b2c"},
      // Files made elsewhere, and data: addresses, open nothing.
      {"blob:http://127.0.0.1:8780/1b2c", "refuse", ""},
      {"blob:http://orvelin.localhost:47816/1b2c", "refuse", ""},
      {"blob:null/1b2c", "refuse", ""},
      {"data:text/html,<p>x", "refuse", ""},
      {"DATA:text/html,<p>x", "refuse", ""},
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
    auto d = decideNewWindow(clicked(c.uri), kContent);
    EXPECT_STREQ(kindName(d.kind), c.kind) << c.uri;
    EXPECT_EQ(d.address, c.address) << c.uri;
  }
  EXPECT_STREQ(kindName(decideNewWindow(clicked(nullptr), kContent).kind), "refuse");
}

TEST(NewWindowPolicy, WhoAsksAndHow) {
  struct Case {
    const char* what;
    WindowRequest request;
    const char* kind;
  };
  const char* outside = "https://help.example/";
  const char* file = "blob:http://orvelin.localhost:47815/1b2c";
  const Case cases[] = {
      {"top document, click", {outside, kContent, true, false}, "system"},
      {"top document, no click", {outside, kContent, false, false}, "refuse"},
      {"top document, companion start without a click", {"Vantrel://run", kContent, false, false}, "refuse"},
      // Custom-scheme addresses come without a Referer.
      {"unnamed asker, companion start, click", {"Vantrel://run", "", true, false}, "system"},
      {"unnamed asker, companion start, no click", {"Vantrel://run", "", false, false}, "refuse"},
      {"inline frame, companion start, click", {"Vantrel://run", "http://127.0.0.1:8780", true, false}, "refuse"},
      // A receipt file arrives from the companion long after the click; its
      // address names the content as its maker.
      {"top document, its own file without a click", {file, kContent, false, false}, "viewer"},
      {"unnamed asker, the content's file", {file, "", false, false}, "viewer"},
      {"inline frame of another origin, click", {outside, "http://127.0.0.1:8780", true, false}, "refuse"},
      {"inline frame of another origin, no click", {outside, "http://127.0.0.1:8780", false, false}, "refuse"},
      {"inline frame, its own file", {"blob:http://127.0.0.1:8780/1", "http://127.0.0.1:8780", true, false},
       "refuse"},
      {"another port of the content host", {outside, "http://orvelin.localhost:47816", true, false}, "refuse"},
      {"unknown asker", {outside, "", true, false}, "refuse"},
      {"viewer, click", {outside, kContent, true, true}, "refuse"},
      {"viewer, a file", {file, kContent, true, true}, "refuse"},
      {"viewer, companion start", {"Vantrel://run", kContent, true, true}, "refuse"},
  };
  for (const auto& c : cases) EXPECT_STREQ(kindName(decideNewWindow(c.request, kContent).kind), c.kind) << c.what;
}

const char* actionName(MainFrameAction action) {
  switch (action) {
    case MainFrameAction::None: return "none";
    case MainFrameAction::Stop: return "stop";
    case MainFrameAction::Quiet: return "quiet";
    case MainFrameAction::Restart: return "restart";
  }
  return "?";
}

TEST(MainFrameGuard, OneEventEach) {
  struct Case {
    MainFrameEvent event;
    const char* uri;
    const char* action;
  };
  const Case cases[] = {
      {MainFrameEvent::Started, "http://orvelin.localhost:47815/index.html", "none"},
      {MainFrameEvent::Started, "http://orvelin.localhost:47815/#/pos", "none"},
      {MainFrameEvent::Started, "http://127.0.0.1:8780/page.html", "stop"},
      {MainFrameEvent::Started, "http://orvelin.localhost:47816/", "stop"},
      {MainFrameEvent::Started, "https://orvelin.localhost:47815/", "stop"},
      {MainFrameEvent::Started, "http://orvelin.localhost:47815@evil.example/", "stop"},
      {MainFrameEvent::Started, "data:text/html,<p>x", "stop"},
      {MainFrameEvent::Started, "about:blank", "stop"},
      {MainFrameEvent::Started, "blob:http://orvelin.localhost:47815/1b2c", "stop"},
      {MainFrameEvent::Started, nullptr, "stop"},
      {MainFrameEvent::Redirected, "data:text/html,<p>x", "stop"},
      {MainFrameEvent::Redirected, "http://orvelin.localhost:47815/index.html", "none"},
      {MainFrameEvent::Committed, "http://orvelin.localhost:47815/index.html", "none"},
      {MainFrameEvent::Committed, "about:blank", "restart"},
      {MainFrameEvent::Finished, "http://orvelin.localhost:47815/index.html", "none"},
      {MainFrameEvent::Finished, "about:blank", "restart"},
      // A load elsewhere that failed: no error page, the terminal stays.
      {MainFrameEvent::Failed, "http://orvelin.localhost:47816/", "quiet"},
      {MainFrameEvent::Failed, "data:text/html,<p>x", "quiet"},
      // The content itself failed: nothing of the terminal is left.
      {MainFrameEvent::Failed, "http://orvelin.localhost:47815/index.html", "restart"},
      {MainFrameEvent::Cancelled, "http://orvelin.localhost:47815/index.html", "quiet"},
      {MainFrameEvent::Cancelled, "http://127.0.0.1:8780/", "quiet"},
      {MainFrameEvent::ProcessGone, "http://orvelin.localhost:47815/index.html", "restart"},
  };
  for (const auto& c : cases) {
    MainFrameGuard guard(kContent);
    EXPECT_STREQ(actionName(guard.on(c.event, c.uri)), c.action)
        << static_cast<int>(c.event) << " " << (c.uri ? c.uri : "(null)");
  }
}

// Restarts stop after a few in a row; a start document that loads again
// allows new ones.
TEST(MainFrameGuard, NoRestartLoop) {
  const char* start = "http://orvelin.localhost:47815/index.html";
  MainFrameGuard guard(kContent);
  std::vector<std::string> seen;
  for (int i = 0; i < 5; ++i) seen.push_back(actionName(guard.on(MainFrameEvent::Failed, start)));
  EXPECT_EQ(seen, (std::vector<std::string>{"restart", "restart", "restart", "none", "none"}));
  EXPECT_STREQ(actionName(guard.on(MainFrameEvent::ProcessGone, start)), "none");
  EXPECT_STREQ(actionName(guard.on(MainFrameEvent::Committed, "about:blank")), "none");
  EXPECT_STREQ(actionName(guard.on(MainFrameEvent::Started, "about:blank")), "stop");  // still refused

  EXPECT_STREQ(actionName(guard.on(MainFrameEvent::Finished, start)), "none");
  EXPECT_STREQ(actionName(guard.on(MainFrameEvent::ProcessGone, start)), "restart");
  // Committing a content page does not count as loaded: the start document must finish.
  guard.on(MainFrameEvent::Committed, start);
  EXPECT_STREQ(actionName(guard.on(MainFrameEvent::ProcessGone, start)), "restart");
}

// Moves towards the terminal's own documents, by who asked. An embedded
// back-office page (another origin) never moves the top, with or without a
// Referer; the top document's own moves and the host's start load go on.
TEST(NavigationPolicy, WhoMayShowTheTerminal) {
  struct Case {
    const char* what;
    NavigationRequest request;
    bool allowed;
  };
  const char* home = "http://orvelin.localhost:47815/index.html#/";
  const char* backoffice = "http://127.0.0.1:8780";
  const Case cases[] = {
      {"the host's start load", {"http://orvelin.localhost:47815/", "", NavigationKind::Other, true}, true},
      {"the top document to the sign-in screen", {"http://orvelin.localhost:47815/", kContent}, true},
      {"the top document's reload", {home, "", NavigationKind::Reload}, true},
      {"a step back in the history", {home, "", NavigationKind::BackForward}, true},
      {"a back-office frame's top.location", {home, backoffice}, false},
      {"a back-office frame's reload of the top", {home, backoffice, NavigationKind::Reload}, false},
      {"a back-office frame without a Referer", {home, ""}, false},
      {"another port of the same host", {home, "http://orvelin.localhost:47816"}, false},
      {"a frame moving itself onto the terminal", {"http://orvelin.localhost:47815/static/js/x.js", backoffice}, false},
      // What is not the terminal's is left to the other checks.
      {"a back-office page within its server", {"http://127.0.0.1:8780/#/retail", backoffice}, true},
      {"a back-office page's first load", {"http://127.0.0.1:8780/#/token?key=t&next=/retail&iframe", kContent}, true},
      {"an outside address without a Referer", {"https://help.example/", ""}, true},
      {"a blank frame", {"about:blank", kContent}, true},
      {"no address", {nullptr, backoffice}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(allowsNavigation(c.request, kContent), c.allowed) << c.what;
}

}  // namespace
}  // namespace orvelin::shell
