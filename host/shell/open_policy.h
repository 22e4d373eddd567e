#pragma once
// What becomes of a request for a new window (window.open, a link with a
// target), and what the main frame may load. Kept apart from GTK so the
// decisions can be tested on their own.
#include <string>

namespace orvelin::shell {

// The print companion's own start address, the one custom-scheme address
// that the terminal may hand to the system.
inline constexpr const char* kCompanionLaunch = "Vantrel://run";

enum class NewWindow {
  Viewer,  // a file the content made (blob:), shown in a viewer window
  System,  // handed to the system: `address` is what it gets
  Refuse,  // nothing opens
};

struct NewWindowDecision {
  NewWindow kind;
  std::string address;
};

// Who asks for a new window, and for what.
struct WindowRequest {
  const char* target = nullptr;  // the address to open
  // Origin of the document that asked, "" when unknown (the engine tells it
  // through the Referer of web addresses only). The content's pages are
  // never framed, so the content origin here means its top document.
  std::string sourceOrigin;
  bool userGesture = false;  // in answer to a click or a key
  bool fromViewer = false;   // asked by a viewer window
};

NewWindowDecision decideNewWindow(const WindowRequest& request, const std::string& contentOrigin);

// A blob: address made by a document of `origin` ("blob:<origin>/<id>").
bool isBlobOf(const char* uri, const std::string& origin);

// A navigation of any frame towards one of the terminal's own documents.
// The engine names neither the frame it moves nor the frame that asked, so
// the asker is known by the Referer (its origin, "" when it sent none). The
// content is never framed: such a move is either the top document's own or a
// foreign document (an embedded back-office page) reaching for the top.
enum class NavigationKind { Other, Reload, BackForward };

struct NavigationRequest {
  const char* target = nullptr;
  std::string sourceOrigin;
  NavigationKind kind = NavigationKind::Other;
  bool fromHost = false;  // the host's own load of the start document
};

// False: the navigation is refused and nothing moves.
bool allowsNavigation(const NavigationRequest& request, const std::string& contentOrigin);

// The main frame's loads: what happens at each step, whatever asked for it.
enum class MainFrameEvent {
  Started,     // a load of `uri` begins, nothing committed yet
  Redirected,  // the load moves on to `uri`
  Committed,   // `uri` is now the shown document
  Finished,
  Failed,      // the load of `uri` failed (the engine would show its error page)
  Cancelled,   // the load of `uri` was stopped or replaced by another
  ProcessGone, // the web process ended: nothing is shown
};

enum class MainFrameAction {
  None,
  Stop,     // cancel the load; the terminal stays as it is
  Quiet,    // a failed load off the content origin: show no error page, keep the terminal
  Restart,  // load the start document again
};

// Keeps the top document on the content origin. Restarts at most
// kMaxRestarts times in a row before the start document finishes loading
// once more, so a start document that cannot load does not loop.
class MainFrameGuard {
 public:
  static constexpr int kMaxRestarts = 3;
  explicit MainFrameGuard(std::string contentOrigin) : contentOrigin_(std::move(contentOrigin)) {}
  MainFrameAction on(MainFrameEvent event, const char* uri);

 private:
  MainFrameAction restart();
  std::string contentOrigin_;
  int restarts_ = 0;
};

}  // namespace orvelin::shell
