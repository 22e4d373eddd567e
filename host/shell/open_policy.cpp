#include "open_policy.h"

#include <glib.h>

#include "origin.h"

namespace orvelin::shell {
namespace {

bool isCompanionLaunch(const char* uri) {
  // The engine may lower-case the scheme and add a root path.
  return g_ascii_strcasecmp(uri, kCompanionLaunch) == 0 || g_ascii_strcasecmp(uri, "vantrel://run/") == 0;
}

}  // namespace

bool isBlobOf(const char* uri, const std::string& origin) {
  return uri && g_str_has_prefix(uri, "blob:") && originOf(uri + 5) == origin;
}

NewWindowDecision decideNewWindow(const WindowRequest& request, const std::string& contentOrigin) {
  const char* uri = request.target;
  if (!uri || request.fromViewer) return {NewWindow::Refuse, {}};
  // Only the content's own documents make blob: addresses of its origin. The
  // print companion's files arrive long after the click that printed.
  if (isBlobOf(uri, contentOrigin)) return {NewWindow::Viewer, uri};
  if (!request.userGesture) return {NewWindow::Refuse, {}};
  // The engine names no asker for a custom-scheme address; the click and the
  // one fixed address are what is checked.
  if (isCompanionLaunch(uri) && (request.sourceOrigin.empty() || request.sourceOrigin == contentOrigin))
    return {NewWindow::System, kCompanionLaunch};
  if (request.sourceOrigin != contentOrigin) return {NewWindow::Refuse, {}};
  auto origin = originOf(uri);
  bool web = origin.rfind("http://", 0) == 0 || origin.rfind("https://", 0) == 0;
  if (web && origin != contentOrigin) return {NewWindow::System, uri};
  return {NewWindow::Refuse, {}};
}

bool allowsNavigation(const NavigationRequest& request, const std::string& contentOrigin) {
  // Loads elsewhere are the main frame guard's and the response check's
  // business; the embedded pages move within their own server.
  if (!request.target || originOf(request.target) != contentOrigin) return true;
  if (request.fromHost || request.sourceOrigin == contentOrigin) return true;
  if (!request.sourceOrigin.empty()) return false;
  // A document that hid its origin may only have asked for a plain move; a
  // reload or a step in the history is the top document's (a frame of
  // another origin cannot reload the top).
  return request.kind != NavigationKind::Other;
}

MainFrameAction MainFrameGuard::restart() {
  if (restarts_ >= kMaxRestarts) return MainFrameAction::None;
  ++restarts_;
  return MainFrameAction::Restart;
}

MainFrameAction MainFrameGuard::on(MainFrameEvent event, const char* uri) {
  const bool home = uri && originOf(uri) == contentOrigin_;
  switch (event) {
    case MainFrameEvent::Started:
    case MainFrameEvent::Redirected: return home ? MainFrameAction::None : MainFrameAction::Stop;
    case MainFrameEvent::Committed: return home ? MainFrameAction::None : restart();
    case MainFrameEvent::Finished:
      if (!home) return restart();
      restarts_ = 0;
      return MainFrameAction::None;
    case MainFrameEvent::Failed: return home ? restart() : MainFrameAction::Quiet;
    case MainFrameEvent::Cancelled: return MainFrameAction::Quiet;
    case MainFrameEvent::ProcessGone: return restart();
  }
  return MainFrameAction::None;
}

}  // namespace orvelin::shell
