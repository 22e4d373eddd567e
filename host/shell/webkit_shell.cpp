// The window shell on WebKitGTK 4.1 (GTK 3).
//
// Bridge transport: the reply-capable message handler lives in an isolated
// script world that is injected into the top-level content document only, so
// no page script and no frame of another origin can reach it. The main-world
// `__HOST_INTERNALS__` (host/bridge/page_script.h) hands calls to that world as DOM events on its own
// document (unreachable from cross-origin frames), tagged with a per-run
// secret that the host checks again. The host also checks that the top-level
// document is on the content origin, and that our own listener served it
// (document_gate.h), before it dispatches. A command may
// answer later (the journal's work runs on its own thread): the message's
// reply stays referenced until then and the answer arrives through post().
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <utility>
#include <vector>

#include "call_message.h"
#include "content_listener.h"
#include "content_server.h"
#include "customer_display.h"
#include "document_gate.h"
#include "open_policy.h"
#include "origin.h"
#include "page_script.h"
#include "renewal.h"
#include "view_recovery.h"
#include "web_processes.h"
#include "webkit_shell.h"
#include "window_cover.h"
#include "window_present.h"

#include <unistd.h>

namespace orvelin::shell {
namespace {

constexpr const char* kHandlerName = "orvelin";
constexpr const char* kBridgeWorld = "orvelin-bridge";

// The relay of the isolated world: call events of the page script go to the
// message handler, its answers come back as reply events.
std::string bridgeWorldScript(const std::string& secret) {
  return R"JS((() => {
  const handler = window.webkit.messageHandlers.)JS" + std::string(kHandlerName) + R"JS(;
  const replyEvent = ')JS" + bridge::replyEvent(secret) + R"JS(';
  const answer = (detail) => document.dispatchEvent(new CustomEvent(replyEvent, { detail }));
  document.addEventListener(')JS" + bridge::callEvent(secret) + R"JS(', (event) => {
    if (typeof event.detail !== 'string') return;
    let id;
    try { id = JSON.parse(event.detail).id; } catch { return; }
    handler.postMessage(event.detail).then(answer, (error) =>
      answer(JSON.stringify({ id, ok: false, error: String(error && error.message || error) })));
  });
})();)JS";
}

struct EventFree {
  void operator()(GdkEvent* event) const { gdk_event_free(event); }
};
using HeldKey = std::unique_ptr<GdkEvent, EventFree>;

// One view of the cashier screen: the shown one, or the one a renewal
// prepares beneath it. Each has its own content manager, so a bridge call
// names the view it came from, and its own gate and guard for its documents.
struct MainView {
  MainView(DocumentTokens& tokens, const std::string& origin) : gate(tokens), guard(origin) {}
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  WebKitUserScript* renewalScript = nullptr;  // tells a prepared page it takes over; gone at the swap
  DocumentGate gate;
  MainFrameGuard guard;
  int hostLoads = 0;  // start loads asked by the host, not yet through the policy
  int pid = 0;        // its web process, once known
  std::vector<int> before;  // the program's web processes before it first loaded
  bool scanField = false;   // what the page said last through view.input
  gint64 startedUs = 0;
};

class WebKitShell final : public Shell {
 public:
  explicit WebKitShell(const WebKitOptions& options)
      : options_(options.engine),
        listenAddresses_(options.listenAddresses),
        watchView_(options.watchView),
        watchMessageBox_(options.watchMessageBox),
        watchDisplay_(options.watchDisplay),
        renewalSettings_(options.renewal),
        renewal_(options.renewal),
        secret_(randomToken()) {
    auto* pressure = memoryPressure(options);
    // The network process reads its settings when it starts, so before the data manager.
    if (pressure) webkit_website_data_manager_set_memory_pressure_settings(pressure);
    auto* data = webkit_website_data_manager_new("base-data-directory", options_.dataDir.c_str(),
                                                 "base-cache-directory", options_.cacheDir.c_str(), nullptr);
    context_ = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                               "memory-pressure-settings", pressure, nullptr));
    g_object_unref(data);
    if (pressure) webkit_memory_pressure_settings_free(pressure);
    if (options_.documentViewerCache) webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    if (options_.automation) {
      webkit_web_context_set_automation_allowed(context_, TRUE);
      g_signal_connect(context_, "automation-started", G_CALLBACK(onAutomationStarted), this);
    }

    scripts_.push_back({bridgeWorldScript(secret_), kBridgeWorld});
    scripts_.push_back({bridge::pageScript(secret_), nullptr});
  }

  ~WebKitShell() override {
    for (guint* source : {&readyTimer_, &renewalTimer_})
      if (*source) g_source_remove(*source);
    cover_.reset();
    display_.reset();
    if (window_) gtk_widget_destroy(window_);
    g_clear_object(&imKept_);
    listener_.reset();
    for (auto* record : {shown_.get(), next_.get()})
      if (record) forgetContent(*record);
    g_object_unref(context_);
  }

  bool serveContent(const content::ContentServer& server, ServeFailure& failure) override {
    auto listener = std::make_unique<ContentListener>(server);
    listener->issueDocumentTokens(&tokens_);
    const bool listening = listenAddresses_.empty() ? listener->listen(failure.reason)
                                                    : listener->listen(failure.reason, listenAddresses_);
    if (!listening) {
      failure.addressTaken = listener->addressTaken();
      return false;
    }
    listener_ = std::move(listener);
    contentHost_ = server.origin().host;
    contentOrigin_ = server.origin().text();
    return true;
  }

  // Kept until the window is made (the origin that may run them is known by
  // then); later ones apply from the next load.
  void addDocumentStartScript(std::string source) override {
    scripts_.push_back({std::move(source), nullptr});
    if (shown_) webkit_user_script_unref(addScript(shown_->content, scripts_.back()));
  }

  void setBridgeHandler(BridgeHandler handler) override { handler_ = std::move(handler); }

  bool createWindow(const WindowSettings& settings, std::string& error) override {
    if (window_) {
      error = "the window exists already";
      return false;
    }
    if (contentOrigin_.empty()) {
      error = "no content is served";
      return false;
    }
    label_ = settings.label;
    startUrl_ = settings.startUrl;
    shown_ = makeMainView(nullptr);
    view_ = shown_->view;

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    auto* win = GTK_WINDOW(window_);
    gtk_window_set_title(win, settings.title.c_str());
    gtk_window_set_default_size(win, settings.width, settings.height);
    gtk_window_set_resizable(win, settings.resizable);
    gtk_window_set_decorated(win, settings.decorated);
    gtk_window_set_focus_on_map(win, settings.focused);
    if (settings.icon.rgba) {
      auto* icon = gdk_pixbuf_new_from_data(settings.icon.rgba, GDK_COLORSPACE_RGB, TRUE, 8, settings.icon.width,
                                            settings.icon.height, settings.icon.width * 4, nullptr, nullptr);
      gtk_window_set_icon(win, icon);
      g_object_unref(icon);
    }
    if (settings.maximized) gtk_window_maximize(win);
    if (settings.fullscreen) gtk_window_fullscreen(win);
    overlay_ = gtk_overlay_new();
    // The views lie over a plain ground: a renewal lays the next one beneath
    // the shown one until the swap.
    gtk_container_add(GTK_CONTAINER(overlay_), gtk_drawing_area_new());
    layViewUnder(*shown_);
    cover_ = std::make_unique<WindowCover>(
        overlay_, [this] { return view_; }, [this] { return recovery_.recovering(); });
    gtk_container_add(GTK_CONTAINER(window_), overlay_);
    g_signal_connect(window_, "destroy", G_CALLBACK(onWindowDestroyed), this);
    g_signal_connect(window_, "key-press-event", G_CALLBACK(onWindowKey), this);
    g_signal_connect(window_, "key-release-event", G_CALLBACK(onWindowKey), this);
    renewalTimer_ = g_timeout_add(kRenewalTickMs, onRenewalTick, this);
    display_ = std::make_unique<CustomerDisplay>(context_, contentOrigin_, watchDisplay_);
    display_->attach(window_);
    if (watchView_) watchView_(view_);
    loadStart(*shown_);
    if (settings.visible) gtk_widget_show_all(window_);
    if (settings.visible && settings.focused) gtk_widget_grab_focus(GTK_WIDGET(view_));
    return true;
  }

  void raise() override {
    if (window_) presentNow(GTK_WINDOW(window_));
  }

  void showStartFailure(const std::string& message, const std::string& detail) override {
    if (watchMessageBox_) watchMessageBox_(message);
    GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "%s",
                                            message.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(box), "%s", detail.c_str());
    gtk_dialog_add_button(GTK_DIALOG(box), "确定", GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
    gtk_window_set_title(GTK_WINDOW(box), g_get_application_name());
    gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);
    // an unattended start must not wait forever
    const guint timer = g_timeout_add_seconds(
        kStartFailureBoxSeconds,
        [](gpointer dialog) {
          gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CLOSE);
          return G_SOURCE_REMOVE;
        },
        box);
    gtk_dialog_run(GTK_DIALOG(box));
    g_source_remove(timer);
    gtk_widget_destroy(box);
    while (gtk_events_pending()) gtk_main_iteration();
  }

  int run() override {
    loop_ = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop_);
    g_main_loop_unref(loop_);
    loop_ = nullptr;
    return exitCode_;
  }

  void exit(int code) override {
    exitCode_ = code;
    if (loop_) g_main_loop_quit(loop_);
  }

  void post(std::function<void()> task) override {
    // An idle source on the default context (the loop's), also when called
    // on the loop's own thread: the task never runs inside its caller.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(task)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }

  void pageReady(bool cashier) override {
    if (calling_ && calling_ == next_.get()) {
      g_message("the prepared view shows the %s after %.1f s", cashier ? "cashier screen" : "sign-in screen",
                (g_get_monotonic_time() - next_->startedUs) / 1e6);
      renewal_.candidateReady(cashier, g_get_monotonic_time() / 1000);
      // once it has painted what it restored, not at the next tick
      g_timeout_add(RenewalPlan::kPaintedMs + 10, [](gpointer self) -> gboolean {
        static_cast<WebKitShell*>(self)->renewalTick();
        return G_SOURCE_REMOVE;
      }, this);
      return;
    }
    if (cover_) cover_->input();  // a new picture to keep
    if (cashier) renewal_.cashierShown(g_get_monotonic_time() / 1000);
    apply(recovery_.ready(cashier ? PageScreen::Cashier : PageScreen::SignIn));
  }

  void pageState(bool quiet, const std::string& screen) override {
    if (calling_ && calling_ == next_.get()) renewal_.candidateState(quiet);
    else renewal_.pageState(quiet, screen);
  }

  // Test host: renew at the next quiet moment.
  void renew() override { renewal_.ask(); }

  // The scan box runs the view without an input method: the engine then
  // turns each key into its character itself, so a Pinyin engine can never
  // start a composition out of a scanner's letters. The view's own context
  // is kept aside and put back for every other field. It is told the focus
  // went and came back: ibus also takes keys past the widget (its key
  // snooper) for as long as its context believes it has the focus.
  void fieldFocused(bool scan) override {
    MainView* from = calling_ ? calling_ : shown_.get();
    if (!from) return;
    from->scanField = scan;
    if (from != shown_.get()) return;  // the prepared page's is applied at the swap
    if (!view_ || scan == (imKept_ != nullptr)) return;
    if (scan) {
      auto* current = webkit_web_view_get_input_method_context(view_);
      if (!current) return;  // no input method to keep away
      imKept_ = WEBKIT_INPUT_METHOD_CONTEXT(g_object_ref(current));
      webkit_input_method_context_reset(imKept_);  // a composition under way is dropped, not committed
      webkit_input_method_context_notify_focus_out(imKept_);
      webkit_web_view_set_input_method_context(view_, nullptr);
    } else {
      webkit_web_view_set_input_method_context(view_, imKept_);
      if (gtk_widget_has_focus(GTK_WIDGET(view_))) webkit_input_method_context_notify_focus_in(imKept_);
      g_clear_object(&imKept_);
    }
  }

  void useDisplay(bool on, const std::string& monitor) override {
    if (display_) display_->use(on, monitor);
  }

  void showOnDisplay(const std::string& snapshot) override {
    if (display_) display_->show(snapshot);
  }

  bridge::Json displayMonitors() override {
    return display_ ? display_->monitors() : Shell::displayMonitors();
  }

 private:
  static WebKitMemoryPressureSettings* memoryPressure(const WebKitOptions& o) {
    if (!o.memoryLimitMb && o.conservativeThreshold <= 0 && o.strictThreshold <= 0 && o.pollIntervalSeconds <= 0)
      return nullptr;
    auto* settings = webkit_memory_pressure_settings_new();
    if (o.memoryLimitMb) webkit_memory_pressure_settings_set_memory_limit(settings, o.memoryLimitMb);
    // The engine wants conservative < strict at every step.
    if (o.strictThreshold > 0) webkit_memory_pressure_settings_set_strict_threshold(settings, o.strictThreshold);
    if (o.conservativeThreshold > 0)
      webkit_memory_pressure_settings_set_conservative_threshold(settings, o.conservativeThreshold);
    if (o.pollIntervalSeconds > 0) webkit_memory_pressure_settings_set_poll_interval(settings, o.pollIntervalSeconds);
    return settings;
  }

  static WebKitHardwareAccelerationPolicy accelerationPolicy(EngineOptions::Acceleration a) {
    switch (a) {
      case EngineOptions::Acceleration::Always: return WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
      case EngineOptions::Acceleration::Never: return WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
      default: return WEBKIT_HARDWARE_ACCELERATION_POLICY_ON_DEMAND;
    }
  }

  // Only documents of the content host get the scripts; the port is
  // checked again before any call is dispatched. Returns the script with a
  // reference for the caller (the manager keeps only what it runs).
  WebKitUserScript* addScript(WebKitUserContentManager* content, const std::pair<std::string, const char*>& kept) {
    const auto& [source, world] = kept;
    std::string pattern = "http://" + contentHost_ + "/*";
    const char* allow[] = {pattern.c_str(), nullptr};
    auto* script = world ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, allow,
                                                            nullptr)
                         : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content, script);
    return script;
  }

  // The bridge's handler and every start script; `renewal`: the screen a
  // prepared page restores (null for a page that starts as usual).
  WebKitUserContentManager* makeContent(const std::string* renewal, WebKitUserScript** renewalScript) {
    auto* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName, kBridgeWorld);
    g_signal_connect(content, (std::string("script-message-with-reply-received::") + kHandlerName).c_str(),
                     G_CALLBACK(onScriptMessage), this);
    for (const auto& kept : scripts_) webkit_user_script_unref(addScript(content, kept));
    if (renewal) {
      const std::string text = bridge::Json(*renewal).dump(-1, ' ', false, bridge::Json::error_handler_t::replace);
      *renewalScript = addScript(content, {"window.__HOST_RENEWAL__ = Object.freeze({ screen: " + text + " });",
                                           nullptr});
    }
    return content;
  }

  void forgetContent(MainView& record) {
    if (record.renewalScript) webkit_user_script_unref(record.renewalScript);
    record.renewalScript = nullptr;
    if (!record.content) return;
    g_signal_handlers_disconnect_by_data(record.content, this);
    g_clear_object(&record.content);
  }

  MainView* recordOf(WebKitWebView* view) {
    for (auto* record : {shown_.get(), next_.get()})
      if (record && record->view == view) return record;
    return nullptr;
  }

  // Holds the page's promise open until the call is answered; one that is
  // never answered is rejected rather than left hanging.
  class PendingReply {
   public:
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* context, bridge::Json id)
        : reply_(webkit_script_message_reply_ref(reply)),
          context_(JSC_CONTEXT(g_object_ref(context))),
          id_(std::move(id)) {}
    ~PendingReply() {
      if (reply_) {
        webkit_script_message_reply_return_error_message(reply_, "the host dropped the call");
        webkit_script_message_reply_unref(reply_);
      }
      g_object_unref(context_);
    }
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    void settle(const bridge::Outcome& outcome) {
      if (!reply_) return;
      auto* result = jsc_value_new_string(context_, bridge::encodeReply(id_, outcome).c_str());
      webkit_script_message_reply_return_value(reply_, result);
      g_object_unref(result);
      webkit_script_message_reply_unref(reply_);
      reply_ = nullptr;
    }

   private:
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
    bridge::Json id_;
  };

  void answer(MainView& from, const char* message, JSCContext* context, WebKitScriptMessageReply* reply) {
    std::optional<bridge::PageCall> call = bridge::decodeCall(message);
    if (!call) {
      webkit_script_message_reply_return_error_message(reply, "malformed bridge call");
      return;
    }
    auto pending = std::make_shared<PendingReply>(reply, context, call->id);
    auto settle = [pending](bridge::Outcome outcome) { pending->settle(outcome); };
    if (call->secret != secret_ || !handler_ || !from.gate.bridgeOpen()) {
      settle(bridge::Outcome::failure("Command " + call->key + " not allowed by ACL"));
      return;
    }
    const bool prepared = &from == next_.get();
    if (prepared && !preparedMay(call->key, settle)) return;
    // What the shown page keeps changed after the prepared one read it.
    if (!prepared && next_ && call->key.rfind("journal.", 0) == 0 && call->key != "journal.read") renewal_.changed();
    bridge::Caller caller{label_, originOf(webkit_web_view_get_uri(from.view))};
    calling_ = &from;
    handler_(BridgeCall{call->key, call->args, caller}, settle);
    calling_ = nullptr;
  }

  // A prepared page is no one's screen yet: it neither ends the program nor
  // feeds the customer's display (the shown page does, with the same sale).
  template <class Settle>
  static bool preparedMay(const std::string& key, Settle& settle) {
    if (key.rfind("process.", 0) == 0) {
      settle(bridge::Outcome::failure("Command " + key + " waits until the page is shown"));
      return false;
    }
    if (key.rfind("display.", 0) == 0 && key != "display.monitors") {
      settle(bridge::Outcome::success());
      return false;
    }
    return true;
  }

  static gboolean onScriptMessage(WebKitUserContentManager* content, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer self) {
    auto* shell = static_cast<WebKitShell*>(self);
    MainView* from = nullptr;
    for (auto* record : {shell->shown_.get(), shell->next_.get()})
      if (record && record->content == content) from = record;
    if (!from || !jsc_value_is_string(value)) {
      webkit_script_message_reply_return_error_message(reply, "malformed bridge call");
      return TRUE;
    }
    char* raw = jsc_value_to_string(value);
    shell->answer(*from, raw, jsc_value_get_context(value), reply);
    g_free(raw);
    return TRUE;
  }

  // The top-level document stays on the content origin and is one that our
  // listener served: any other response for it is refused before it commits,
  // so its scripts never run with the page script.
  static gboolean onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer self) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* shell = static_cast<WebKitShell*>(self);
    MainView* record = shell->recordOf(view);
    if (!record) return FALSE;
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
    const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
    if (originOf(uri) != shell->contentOrigin_) {
      record->gate.response(uri, "");
      g_warning("refused to leave the content origin for %s", uri);
    } else {
      SoupMessageHeaders* headers =
          webkit_uri_response_get_http_headers(webkit_response_policy_decision_get_response(response));
      const char* token = headers ? soup_message_headers_get_one(headers, kDocumentTokenHeader) : nullptr;
      if (record->gate.response(uri, token ? token : "")) return FALSE;
      g_warning("refused a document that the terminal did not serve: %s", uri);
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  // The start document, loaded by the host itself: its navigation carries no
  // Referer and is let through once.
  void loadStart(MainView& record) {
    ++record.hostLoads;
    const bool first = !record.pid && record.before.empty();
    if (first) record.before = webProcesses(getpid());
    webkit_web_view_load_uri(record.view, startUrl_.c_str());
    // the engine starts the view's process within the call
    if (first) findProcess(record, false);
  }

  // No frame moves the terminal's documents but the top document itself (see
  // allowsNavigation): an embedded page's top.location or target=_top is
  // refused, a change of the hash included.
  static gboolean onNavigationPolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    auto* shell = static_cast<WebKitShell*>(self);
    MainView* record = shell->recordOf(view);
    if (!record) return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    NavigationRequest asked{webkit_uri_request_get_uri(request), askingOrigin(request),
                            navigationKind(webkit_navigation_action_get_navigation_type(action)), false};
    if (asked.sourceOrigin.empty() && record->hostLoads > 0 && asked.target && asked.target == shell->startUrl_) {
      --record->hostLoads;
      asked.fromHost = true;
    }
    if (allowsNavigation(asked, shell->contentOrigin_)) return FALSE;
    g_warning("refused a move to %s asked by %s", asked.target,
              asked.sourceOrigin.empty() ? "a document that names no origin" : asked.sourceOrigin.c_str());
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  static NavigationKind navigationKind(WebKitNavigationType type) {
    switch (type) {
      case WEBKIT_NAVIGATION_TYPE_RELOAD:
      case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED: return NavigationKind::Reload;
      case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD: return NavigationKind::BackForward;
      default: return NavigationKind::Other;
    }
  }

  // The main frame's loads (these signals are the main frame's only; the
  // embedded pages' own navigations never reach them): a load elsewhere is
  // stopped before it commits, and a terminal that ends up showing anything
  // but its content loads the start document again.
  void onMainFrame(MainView& record, MainFrameEvent event, const char* uri) {
    switch (record.guard.on(event, uri)) {
      case MainFrameAction::Stop:
        g_warning("refused to move the top document to %s", uri ? uri : "(none)");
        webkit_web_view_stop_loading(record.view);
        break;
      case MainFrameAction::Restart:
        g_warning("the top document is not the terminal (%s): loading the start document", uri ? uri : "(none)");
        loadStart(record);
        break;
      case MainFrameAction::None:
      case MainFrameAction::Quiet: break;
    }
  }

  static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    auto* shell = static_cast<WebKitShell*>(self);
    MainView* record = shell->recordOf(view);
    if (!record) return;
    const char* uri = webkit_web_view_get_uri(view);
    switch (event) {
      case WEBKIT_LOAD_STARTED: shell->onMainFrame(*record, MainFrameEvent::Started, uri); break;
      case WEBKIT_LOAD_REDIRECTED: shell->onMainFrame(*record, MainFrameEvent::Redirected, uri); break;
      case WEBKIT_LOAD_COMMITTED:
        record->gate.committed(uri ? uri : "");
        if (!record->pid) shell->findProcess(*record, true);
        shell->onMainFrame(*record, MainFrameEvent::Committed, uri);
        break;
      case WEBKIT_LOAD_FINISHED: shell->onMainFrame(*record, MainFrameEvent::Finished, uri); break;
    }
  }

  // Returning TRUE keeps the engine's error page away.
  static gboolean onLoadFailed(WebKitWebView* view, WebKitLoadEvent, const char* uri, GError* error, gpointer self) {
    auto* shell = static_cast<WebKitShell*>(self);
    MainView* record = shell->recordOf(view);
    if (!record) return TRUE;
    const bool cancelled =
        g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
        g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
    if (!cancelled) g_warning("the top document did not load %s: %s", uri ? uri : "(none)", error->message);
    shell->onMainFrame(*record, cancelled ? MainFrameEvent::Cancelled : MainFrameEvent::Failed, uri);
    return TRUE;
  }

  static gboolean onLoadFailedTls(WebKitWebView* view, const char* uri, GTlsCertificate*, GTlsCertificateFlags,
                                  gpointer self) {
    auto* shell = static_cast<WebKitShell*>(self);
    if (MainView* record = shell->recordOf(view)) shell->onMainFrame(*record, MainFrameEvent::Failed, uri);
    return TRUE;
  }

  // A crash is no move away from the terminal: the cashier screen comes back
  // in a new view (see recoverFrom), not through the main frame guard.
  static void onProcessGone(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self) {
    auto* shell = static_cast<WebKitShell*>(self);
    if (view == shell->view_) shell->recoverFrom(reason);
    else if (shell->next_ && view == shell->next_->view) shell->renewal_.candidateGone();
  }

  // The origin of the document that asked for a new window, from the
  // Referer the engine set; "" when it sent none.
  static std::string askingOrigin(WebKitURIRequest* request) {
    SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
    const char* referer = headers ? soup_message_headers_get_one(headers, "Referer") : nullptr;
    return originOf(referer);
  }

  static GtkWidget* onCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer self) {
    return static_cast<WebKitShell*>(self)->openWindow(view, action, false);
  }

  static GtkWidget* onViewerCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer self) {
    return static_cast<WebKitShell*>(self)->openWindow(view, action, true);
  }

  // Every new window (window.open, links with a target) asks here; see
  // decideNewWindow for who gets what.
  GtkWidget* openWindow(WebKitWebView* view, WebKitNavigationAction* action, bool fromViewer) {
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    WindowRequest asked{webkit_uri_request_get_uri(request), askingOrigin(request),
                        webkit_navigation_action_is_user_gesture(action) != FALSE, fromViewer};
    auto decision = decideNewWindow(asked, contentOrigin_);
    if (decision.kind == NewWindow::Viewer) {
      // A view of its own, in a web process of its own: closing it gives all
      // of its memory back. The engine lets only a related view be returned.
      if (view == view_) readFileForViewer(decision.address);
      return nullptr;
    }
    if (decision.kind == NewWindow::System) {
      GError* error = nullptr;
      if (!g_app_info_launch_default_for_uri(decision.address.c_str(), nullptr, &error)) {
        g_warning("cannot open %s: %s", decision.address.c_str(), error->message);
        g_error_free(error);
      }
    } else {
      g_warning("refused a new window for %s (asked by %s%s%s)", asked.target ? asked.target : "(none)",
                asked.sourceOrigin.empty() ? "an unknown document" : asked.sourceOrigin.c_str(),
                asked.userGesture ? "" : ", no click", fromViewer ? ", a viewer" : "");
    }
    return nullptr;
  }

  // The viewer shows the file and nothing else: no script at all, no
  // navigation, no windows. It is no related view of the page, so the host
  // reads the file in the page's bridge world (a blob: address is the page's
  // own) and gives the viewer its bytes.
  static constexpr const char* kReadFile = R"JS(const reply = await fetch(address);
    const bytes = new Uint8Array(await reply.arrayBuffer());
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return [reply.headers.get('content-type') || '', btoa(text)];)JS";

  struct FileRead {
    WebKitShell* shell;
    std::string address;
  };

  void readFileForViewer(const std::string& address) {
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    g_variant_dict_insert(&args, "address", "s", address.c_str());
    webkit_web_view_call_async_javascript_function(view_, kReadFile, -1, g_variant_dict_end(&args), kBridgeWorld,
                                                   nullptr, nullptr, onFileRead, new FileRead{this, address});
  }

  static std::string textAt(JSCValue* array, unsigned index) {
    JSCValue* item = jsc_value_object_get_property_at_index(array, index);
    char* raw = jsc_value_to_string(item);
    std::string text = raw ? raw : "";
    g_free(raw);
    g_object_unref(item);
    return text;
  }

  // The view is the shell's while it lives, and it goes with the shell.
  static void onFileRead(GObject* view, GAsyncResult* result, gpointer data) {
    std::unique_ptr<FileRead> read(static_cast<FileRead*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (!value) {
      g_warning("could not read %s for a viewer: %s", read->address.c_str(), error->message);
      g_error_free(error);
      return;
    }
    std::string type = textAt(value, 0);
    std::string data64 = textAt(value, 1);
    g_object_unref(value);
    gsize size = 0;
    guchar* raw = g_base64_decode(data64.c_str(), &size);
    GBytes* bytes = g_bytes_new_take(raw, size);
    read->shell->showViewer(bytes, type, read->address);
    g_bytes_unref(bytes);
  }

  // type: the file's media type with its parameters ("text/html;charset=utf-8").
  void showViewer(GBytes* bytes, const std::string& type, const std::string& address) {
    std::string mime = type.substr(0, type.find(';'));
    std::string charset;
    if (auto at = type.find("charset="); at != std::string::npos) charset = type.substr(at + 8);
    if (mime.empty()) mime = "application/octet-stream";

    auto* settings = webkit_settings_new();
    webkit_settings_set_enable_javascript(settings, FALSE);
    webkit_settings_set_enable_javascript_markup(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    auto* none = webkit_user_content_manager_new();
    auto* fileView = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "settings", settings,
                                                  "user-content-manager", none, nullptr));
    g_object_unref(none);
    g_object_unref(settings);
    g_signal_connect(fileView, "decide-policy", G_CALLBACK(onFileViewPolicy), this);
    g_signal_connect(fileView, "create", G_CALLBACK(onViewerCreate), this);

    auto* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 900);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(fileView));
    g_object_bind_property(fileView, "title", window, "title", G_BINDING_SYNC_CREATE);
    g_signal_connect_swapped(fileView, "close", G_CALLBACK(gtk_widget_destroy), window);
    webkit_web_view_load_bytes(fileView, bytes, mime.c_str(), charset.empty() ? nullptr : charset.c_str(),
                               address.c_str());
    gtk_widget_show_all(window);
  }

  // Only the content's own files load in the viewer.
  static gboolean onFileViewPolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const auto& content = static_cast<WebKitShell*>(self)->contentOrigin_;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && isBlobOf(uri, content)) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  // The terminal's view, the first one and each one that replaces it;
  // `renewal`: the screen a prepared one restores.
  std::unique_ptr<MainView> makeMainView(const std::string* renewal) {
    auto record = std::make_unique<MainView>(tokens_, contentOrigin_);
    record->content = makeContent(renewal, &record->renewalScript);
    record->view = makeWebView(record->content);
    record->startedUs = g_get_monotonic_time();
    return record;
  }

  WebKitWebView* makeWebView(WebKitUserContentManager* content) {
    auto* webSettings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(webSettings, options_.devTools);
    webkit_settings_set_enable_write_console_messages_to_stdout(webSettings, options_.consoleToStdout);
    // Files from the print companion are opened from a WebSocket reply, long
    // after any click; every request for a new window still goes through
    // onCreate.
    webkit_settings_set_javascript_can_open_windows_automatically(webSettings, TRUE);
    webkit_settings_set_hardware_acceleration_policy(webSettings, accelerationPolicy(options_.acceleration));
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                              content, "settings", webSettings, "is-controlled-by-automation",
                                              options_.automation, nullptr));
    g_object_unref(webSettings);
    g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), this);
    g_signal_connect(view, "decide-policy", G_CALLBACK(onNavigationPolicy), this);
    g_signal_connect(view, "close", G_CALLBACK(onViewClose), this);
    g_signal_connect(view, "create", G_CALLBACK(onCreate), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), this);
    g_signal_connect(view, "load-failed", G_CALLBACK(onLoadFailed), this);
    g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(onLoadFailedTls), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(onProcessGone), this);
    g_signal_connect(view, "button-press-event", G_CALLBACK(onViewClick), this);
    return view;
  }

  // --- a new web process for the cashier screen ------------------------------
  // The window keeps a recent picture of the page (window_cover.h); when the
  // page's process ends, that picture covers the window under a notice while
  // a new view loads beneath it, the keys typed meanwhile are held
  // (onWindowKey), and the page's view.ready uncovers it and takes them.
  static constexpr guint kReadySeconds = 20;
  static constexpr guint kNoticeSeconds = 8;

  static gboolean onViewClick(GtkWidget*, GdkEventButton*, gpointer self) {
    static_cast<WebKitShell*>(self)->noteInput();
    return FALSE;
  }

  void noteInput() {
    if (cover_) cover_->input();
    renewal_.input(g_get_monotonic_time() / 1000);
  }

  // Every key of the window passes here before the focused widget.
  static gboolean onWindowKey(GtkWidget*, GdkEventKey* event, gpointer self) {
    auto* shell = static_cast<WebKitShell*>(self);
    shell->noteInput();
    if (!shell->recovery_.recovering()) return FALSE;
    shell->recovery_.key(HeldKey(gdk_event_copy(reinterpret_cast<GdkEvent*>(event))));
    return TRUE;
  }

  static const char* endedBecause(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
      case WEBKIT_WEB_PROCESS_CRASHED: return "crashed";
      case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "went over its memory limit";
      default: return "was ended by the host";
    }
  }

  void recoverFrom(WebKitWebProcessTerminationReason reason) {
    if (next_) dropPrepared();
    auto step = recovery_.crashed();
    if (step.newView)
      g_warning("the web process of the terminal %s (%s): its last picture stays until a new one shows the cashier "
                "screen",
                endedBecause(reason), webkit_web_view_get_uri(view_) ? webkit_web_view_get_uri(view_) : "(none)");
    else
      g_warning("the web process of the terminal %s again before a new one was ready: no further one is started",
                endedBecause(reason));
    apply(std::move(step));
  }

  void apply(ViewRecovery<HeldKey>::Step step) {
    if (step.newView) {
      cover_->cover(kRecoveringNotice);
      if (readyTimer_) g_source_remove(readyTimer_);
      readyTimer_ = g_timeout_add_seconds(kReadySeconds, onReadyTimeout, this);
      // Not inside the dead view's own signal.
      post([this] { replaceView(); });
    }
    if (step.uncover) {
      if (readyTimer_) g_source_remove(readyTimer_);
      readyTimer_ = 0;
      cover_->uncover();
      gtk_widget_grab_focus(GTK_WIDGET(view_));
      // In order, through the window as if typed now: nothing comes between.
      for (auto& key : step.replay) gtk_main_do_event(key.get());
      if (!step.replay.empty()) g_message("handed %zu held key events to the new cashier screen", step.replay.size());
    }
    if (!step.notice.empty()) {
      g_warning("%s", step.notice.c_str());
      cover_->say(step.notice.c_str(), kNoticeSeconds);
    }
  }

  static gboolean onReadyTimeout(gpointer self) {
    auto* shell = static_cast<WebKitShell*>(self);
    shell->readyTimer_ = 0;
    g_warning("the new view did not show the cashier screen within %u s", kReadySeconds);
    shell->apply(shell->recovery_.timedOut());
    return G_SOURCE_REMOVE;
  }

  // The new view takes the old one's place under the picture in one step; the
  // old view goes with its last reference.
  void replaceView() {
    if (!window_) return;
    g_clear_object(&imKept_);  // the new view starts with its own input method
    auto old = std::move(shown_);
    shown_ = makeMainView(nullptr);
    view_ = shown_->view;
    layViewUnder(*shown_);
    dropView(*old);
    if (watchView_) watchView_(view_);
    loadStart(*shown_);
  }

  // Lowest of the overlays: beneath the shown view (and the picture).
  void layViewUnder(MainView& record) {
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), GTK_WIDGET(record.view));
    gtk_overlay_reorder_overlay(GTK_OVERLAY(overlay_), GTK_WIDGET(record.view), 0);
    gtk_widget_show(GTK_WIDGET(record.view));
  }

  // The view goes with its last reference, its web process with it.
  void dropView(MainView& record) {
    g_signal_handlers_disconnect_by_data(record.view, this);
    gtk_container_remove(GTK_CONTAINER(overlay_), GTK_WIDGET(record.view));
    record.view = nullptr;
    forgetContent(record);
  }

  // The view's web process is the one that appeared when it first loaded;
  // `last`: no later look, so say when it is not known.
  void findProcess(MainView& record, bool last) {
    record.pid = appeared(record.before, webProcesses(getpid()));
    if (record.pid) g_message("the %s view's web process is %d", &record == shown_.get() ? "shown" : "prepared", record.pid);
    else if (last) g_warning("cannot tell the view's web process among the program's: its memory is not watched");
  }

  // --- a renewed web process ---------------------------------------------------
  static constexpr guint kRenewalTickMs = 500;

  static gboolean onRenewalTick(gpointer self) {
    static_cast<WebKitShell*>(self)->renewalTick();
    return G_SOURCE_CONTINUE;
  }

  void renewalTick() {
    if (!shown_ || recovery_.recovering()) return;
    const gint64 nowMs = g_get_monotonic_time() / 1000;
    if (nowMs - lastSampleMs_ >= static_cast<gint64>(renewalSettings_.sampleSeconds) * 1000) {
      lastSampleMs_ = nowMs;
      const long kb = privateKb(shown_->pid);
      if (kb >= 0) renewal_.sampled(kb, nowMs);
    }
    switch (renewal_.step(nowMs)) {
      case RenewalStep::Wait: break;
      case RenewalStep::Prepare: prepareNext(); break;
      case RenewalStep::Swap: swapInNext(); break;
      case RenewalStep::Drop: dropPrepared(); break;
      case RenewalStep::Force:
        g_warning("renewing the web process of the terminal by ending it (%s, no quiet moment for %u s)",
                  renewal_.dueReason().c_str(), renewalSettings_.forceAfterSeconds);
        renewal_.forced();
        webkit_web_view_terminate_web_process(shown_->view);
        break;
    }
  }

  // A new view in a new web process (not related to the shown one) signs in
  // by itself and restores the screen beneath the shown view.
  void prepareNext() {
    g_message("renewing the web process of the terminal: %s", renewal_.dueReason().c_str());
    renewal_.prepared(g_get_monotonic_time() / 1000);
    next_ = makeMainView(&renewal_.screen());
    layViewUnder(*next_);
    loadStart(*next_);
  }

  // In one step of the loop: the prepared view is on top once the shown one
  // is gone, and takes the keys from here on.
  void swapInNext() {
    auto old = std::move(shown_);
    shown_ = std::move(next_);
    view_ = shown_->view;
    if (shown_->renewalScript) {
      webkit_user_content_manager_remove_script(shown_->content, shown_->renewalScript);
      webkit_user_script_unref(shown_->renewalScript);
      shown_->renewalScript = nullptr;
    }
    g_clear_object(&imKept_);
    const bool scan = shown_->scanField;
    dropView(*old);
    gtk_widget_grab_focus(GTK_WIDGET(view_));
    fieldFocused(scan);
    g_message("renewed the web process of the terminal %.1f s after it began (web process %d -> %d)",
              (g_get_monotonic_time() - shown_->startedUs) / 1e6, old->pid, shown_->pid);
    renewal_.swapped();
    lastSampleMs_ = 0;
    if (watchView_) watchView_(view_);
  }

  void dropPrepared() {
    g_message("dropped the prepared view: %s", renewal_.dropped(g_get_monotonic_time() / 1000).c_str());
    if (renewal_.failures() >= RenewalSettings::kMaxFailures)
      g_warning("the web process is not renewed again before the next sign-in: %d renewals in a row failed",
                renewal_.failures());
    dropView(*next_);
    next_.reset();
  }

  static void onWindowDestroyed(GtkWidget*, gpointer self) {
    auto* shell = static_cast<WebKitShell*>(self);
    shell->window_ = nullptr;
    shell->view_ = nullptr;
    for (auto* record : {shell->shown_.get(), shell->next_.get()})
      if (record) record->view = nullptr;
    shell->exit(0);
  }

  // window.close() from the page and the end of an automation session.
  static void onViewClose(WebKitWebView* view, gpointer self) {
    auto* shell = static_cast<WebKitShell*>(self);
    if (view == shell->view_) shell->exit(0);
  }

  static void onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
    auto* info = webkit_application_info_new();
    webkit_application_info_set_name(info, g_get_application_name());
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(onCreateAutomationView), self);
  }

  static WebKitWebView* onCreateAutomationView(WebKitAutomationSession*, gpointer self) {
    return static_cast<WebKitShell*>(self)->view_;
  }

  EngineOptions options_;
  std::vector<std::string> listenAddresses_;
  std::function<void(WebKitWebView*)> watchView_;
  std::function<void(const std::string&)> watchMessageBox_;
  std::function<void(WebKitWebView*)> watchDisplay_;
  std::unique_ptr<CustomerDisplay> display_;  // the customer's window, while it is wanted and has a monitor
  DocumentTokens tokens_;  // handed out by the listener, redeemed by each view's gate
  RenewalSettings renewalSettings_;
  RenewalPlan renewal_;
  guint renewalTimer_ = 0;
  gint64 lastSampleMs_ = 0;
  std::string secret_;
  // Scripts for the top content document, with their world (null: the page's),
  // given to each view's content manager.
  std::vector<std::pair<std::string, const char*>> scripts_;
  std::string label_;
  std::string startUrl_;
  std::string contentHost_;
  std::string contentOrigin_;
  GtkWidget* overlay_ = nullptr;
  std::unique_ptr<WindowCover> cover_;  // the last picture and the notice, over the views
  guint readyTimer_ = 0;
  ViewRecovery<HeldKey> recovery_;
  WebKitWebContext* context_ = nullptr;
  std::unique_ptr<MainView> shown_;  // the cashier's
  std::unique_ptr<MainView> next_;   // a renewal's, beneath it until the swap
  MainView* calling_ = nullptr;      // whose bridge call is being dispatched
  WebKitWebView* view_ = nullptr;    // shown_'s
  WebKitInputMethodContext* imKept_ = nullptr;  // the view's input method while the scan box has the focus
  GtkWidget* window_ = nullptr;
  GMainLoop* loop_ = nullptr;
  int exitCode_ = 0;
  BridgeHandler handler_;
  std::unique_ptr<ContentListener> listener_;
};

}  // namespace

std::unique_ptr<Shell> createWebKitShell(const WebKitOptions& options, std::string& error) {
  // No command line reaches the toolkit.
  if (!gtk_init_check(nullptr, nullptr)) {
    error = "cannot open the display";
    return nullptr;
  }
  return std::make_unique<WebKitShell>(options);
}

}  // namespace orvelin::shell
