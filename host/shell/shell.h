#pragma once
// What the host needs of a window shell: one native window with a web view,
// the content origin served by host code, scripts run at document start,
// bridge calls from page scripts, and an event loop that ends with a code.
#include <functional>
#include <string>

#include "bridge.h"

namespace orvelin::content { class ContentServer; }

namespace orvelin::shell {

struct Icon {
  const unsigned char* rgba = nullptr;  // width * height * 4 bytes, not premultiplied
  int width = 0;
  int height = 0;
};

struct WindowSettings {
  std::string label;
  std::string startUrl;
  std::string title;
  int width = 0;  // restored inner size in logical pixels
  int height = 0;
  bool maximized = false;
  bool resizable = true;
  bool decorated = true;
  bool fullscreen = false;
  bool visible = true;
  bool focused = true;
  Icon icon;
};

// How the engine itself is set up, whatever the engine: the profile
// location, its memory settings and the test hooks. A backend's own settings
// go with its factory (webkit_shell.h).
struct EngineOptions {
  std::string dataDir;   // local storage and other persistent web data
  std::string cacheDir;
  enum class Acceleration { OnDemand, Always, Never } acceleration = Acceleration::OnDemand;
  bool documentViewerCache = false;  // smallest memory and disk caches
  bool devTools = false;
  bool consoleToStdout = false;
  bool automation = false;  // lets WebKitWebDriver drive the window
};

// One call from a page: the command key, its arguments, and who called.
struct BridgeCall {
  std::string key;
  bridge::Json args;
  bridge::Caller caller;
};
// Answers a call through `reply`, at once or later on the loop's thread; the
// shell holds the page's promise open until then.
using BridgeHandler = std::function<void(const BridgeCall&, bridge::Reply reply)>;

// Why the content origin cannot be served.
struct ServeFailure {
  std::string reason;         // one line, the address and the system's text
  bool addressTaken = false;  // another program (or terminal) holds the port
};

class Shell : public bridge::LoopControl {
 public:
  // Answers the server's origin (ContentServer::origin) from `server` until
  // the shell is destroyed; the window shows that origin only, and only
  // documents this shell served get the bridge.
  virtual bool serveContent(const content::ContentServer& server, ServeFailure& failure) = 0;
  // Runs in the top-level document of the content origin before any page
  // script, on every load.
  virtual void addDocumentStartScript(std::string source) = 0;
  virtual void setBridgeHandler(BridgeHandler handler) = 0;
  // Creates the window and navigates it to settings.startUrl; after serveContent.
  virtual bool createWindow(const WindowSettings& settings, std::string& error) = 0;
  // Brings the window to the front (a second start of the terminal asked).
  virtual void raise() = 0;
  // A native message box about a start that failed; returns once it is closed
  // (it closes itself after kStartFailureBoxSeconds).
  static constexpr unsigned kStartFailureBoxSeconds = 60;
  virtual void showStartFailure(const std::string& message, const std::string& detail) = 0;
  // Runs the event loop until exit() is called or the window is closed (0).
  virtual int run() = 0;
  // Runs `task` on the loop's thread soon; callable from any thread. What is
  // still queued when the loop has ended does not run.
  virtual void post(std::function<void()> task) = 0;
  // The page takes keys now, on the cashier screen or on the sign-in screen:
  // keys the window held while a new page loaded go to it (or are reported
  // as not taken).
  virtual void pageReady(bool cashier) { (void)cashier; }
  // The kind of field that has the focus changed: the scan box (scan) takes
  // keys exactly as typed, past any input method; every other field gets the
  // system's input method.
  virtual void fieldFocused(bool scan) { (void)scan; }
  // What the page says of itself (view.state): whether nobody waits for it,
  // and the screen a renewed page restores.
  virtual void pageState(bool quiet, const std::string& screen) { (void)quiet, (void)screen; }
  // Renew the page's engine process at the next quiet moment (the test host asks).
  virtual void renew() {}
  // The customer display: a second window on a monitor that is not the
  // cashier's, opened while `on` and such a monitor is there (`monitor`: the
  // one wanted, "" for the first free one), fed with the page's snapshots.
  virtual void useDisplay(bool on, const std::string& monitor) { (void)on, (void)monitor; }
  virtual void showOnDisplay(const std::string& snapshot) { (void)snapshot; }
  // {"monitors": [connector names], "cashier": index of the main window's}
  virtual bridge::Json displayMonitors() { return {{"monitors", bridge::Json::array()}, {"cashier", 0}}; }
};

}  // namespace orvelin::shell
