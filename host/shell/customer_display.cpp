/*
 * Keeps at most one borderless full-screen web view open on a monitor chosen by displayMonitor()
 * and pushes the latest JSON snapshot into it. attach() supplies the GDK display and use() the
 * choice; place() turns both into an open or closed window and runs again when monitors or the
 * cashier's window change. show() stores a snapshot, and deliver() sends it once the page has
 * loaded, retrying until the page takes it. Everything is driven by GTK main loop callbacks that
 * carry a raw pointer to the object, so teardown has to detach or cancel them.
 */
#include "customer_display.h"

#include <vector>

#include "origin.h"

namespace orvelin::shell {
namespace {

constexpr guint kRetryMs = 100;  // the page defines its receiver once its view has loaded

// A monitor without a model name gets a 1-based one: index 0 becomes "monitor-1". Two monitors of
// the same model get equal names.
std::string monitorName(GdkMonitor* monitor, int index) {
  const char* model = gdk_monitor_get_model(monitor);
  return model && *model ? model : "monitor-" + std::to_string(index + 1);
}

}  // namespace

// page_ is built from the member origin_, since the parameter has already been moved from; this
// relies on origin_ being declared before page_.
CustomerDisplay::CustomerDisplay(WebKitWebContext* context, std::string origin,
                                 std::function<void(WebKitWebView*)> watch)
    : context_(WEBKIT_WEB_CONTEXT(g_object_ref(context))),
      origin_(std::move(origin)),
      page_(origin_ + "/index.html#/display"),
      watch_(std::move(watch)) {}

// Handlers and the pending idle call hold this object's pointer, so they go first. The context is
// released only after close() has destroyed the view that uses it.
CustomerDisplay::~CustomerDisplay() {
  if (display_) g_signal_handlers_disconnect_by_data(display_, this);
  if (cashier_) g_signal_handlers_disconnect_by_data(cashier_, this);
  if (placing_) g_source_remove(placing_);
  close();
  g_object_unref(context_);
}

void CustomerDisplay::attach(GtkWidget* cashier) {
  cashier_ = cashier;
  display_ = gtk_widget_get_display(cashier);
  // plugging a monitor in opens the display there, unplugging it closes it
  g_signal_connect(display_, "monitor-added", G_CALLBACK(onMonitorsChanged), this);
  g_signal_connect(display_, "monitor-removed", G_CALLBACK(onMonitorsChanged), this);
  g_signal_connect(cashier, "configure-event", G_CALLBACK(onCashierMoved), this);
  // cashier_ is a borrowed pointer; clearing it here keeps the destructor and cashierMonitor() off
  // a destroyed widget.
  g_signal_connect(cashier, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* display = static_cast<CustomerDisplay*>(self);
                     display->cashier_ = nullptr;
                     display->close();
                   }),
                   this);
}

// Before attach() there is no display to place on, so the choice is only stored.
void CustomerDisplay::use(bool on, const std::string& monitor) {
  chosen_ = true;
  choice_ = {on, monitor};
  place();
}

// The snapshot is kept even with no window open; onLoadChanged() delivers it when a view has
// loaded.
void CustomerDisplay::show(const std::string& snapshot) {
  snapshot_ = snapshot;
  deliver();
}

// An unrealized cashier window has no GdkWindow yet, so the primary monitor stands in for it.
// Index 0 is the answer when nothing matches.
int CustomerDisplay::cashierMonitor() const {
  if (!display_ || !cashier_) return 0;
  GdkWindow* window = gtk_widget_get_window(cashier_);
  GdkMonitor* at = window ? gdk_display_get_monitor_at_window(display_, window) : gdk_display_get_primary_monitor(display_);
  const int count = gdk_display_get_n_monitors(display_);
  for (int i = 0; i < count; ++i)
    if (gdk_display_get_monitor(display_, i) == at) return i;
  return 0;
}

// "cashier" is an index into the "monitors" array. Before attach() the array is empty and the
// index is 0.
bridge::Json CustomerDisplay::monitors() const {
  bridge::Json names = bridge::Json::array();
  const int count = display_ ? gdk_display_get_n_monitors(display_) : 0;
  for (int i = 0; i < count; ++i) names.push_back(monitorName(gdk_display_get_monitor(display_, i), i));
  return {{"monitors", names}, {"cashier", cashierMonitor()}};
}

void CustomerDisplay::place() {
  if (!display_ || !chosen_) return;
  std::vector<std::string> names;
  const int count = gdk_display_get_n_monitors(display_);
  for (int i = 0; i < count; ++i) names.push_back(monitorName(gdk_display_get_monitor(display_, i), i));
  // Recorded before the early returns, so onCashierMoved() compares with the layout last
  // considered. With the cashier on 0 and the display on 1, a move to 1 differs from the stored 0
  // and causes one new placement, which then stores 1.
  lastCashier_ = cashierMonitor();
  auto index = displayMonitor(names, static_cast<std::size_t>(lastCashier_), choice_);
  if (!index) return close();
  GdkMonitor* monitor = gdk_display_get_monitor(display_, static_cast<int>(*index));
  // Staying on the same monitor keeps the window and its loaded page.
  if (window_ && monitor == on_) return;
  close();
  open(monitor);
}

void CustomerDisplay::onMonitorsChanged(GdkDisplay*, GdkMonitor*, gpointer self) {
  auto* display = static_cast<CustomerDisplay*>(self);
  // after the toolkit has settled the new layout (geometry, the cashier's monitor)
  if (display->placing_) return;
  // A burst of monitor events shares one idle call: while placing_ is set, further ones return
  // early.
  display->placing_ = g_idle_add(
      [](gpointer self) -> gboolean {
        auto* display = static_cast<CustomerDisplay*>(self);
        // Cleared before place(), so a change arriving during placement can schedule another, and
        // the destructor does not remove a finished source.
        display->placing_ = 0;
        display->place();
        return G_SOURCE_REMOVE;
      },
      display);
}

// The cashier's window moved onto the display's monitor: the display makes room.
gboolean CustomerDisplay::onCashierMoved(GtkWidget*, GdkEvent*, gpointer self) {
  auto* display = static_cast<CustomerDisplay*>(self);
  if (display->chosen_ && display->cashierMonitor() != display->lastCashier_) onMonitorsChanged(nullptr, nullptr, self);
  return FALSE;
}

// Expects close() to have run: it overwrites the window, view and cancellable without releasing
// earlier ones.
void CustomerDisplay::open(GdkMonitor* monitor) {
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  on_ = monitor;
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  auto* win = GTK_WINDOW(window_);
  gtk_window_set_title(win, "客显屏");
  gtk_window_set_decorated(win, FALSE);
  // the cashier's keys never go here
  gtk_window_set_accept_focus(win, FALSE);
  gtk_window_set_focus_on_map(win, FALSE);
  gtk_window_set_type_hint(win, GDK_WINDOW_TYPE_HINT_UTILITY);
  gtk_window_set_skip_taskbar_hint(win, TRUE);
  gtk_window_set_skip_pager_hint(win, TRUE);
  gtk_window_move(win, area.x, area.y);
  gtk_window_set_default_size(win, area.width, area.height);
  // This call wants a monitor number, so the pointer is looked up in the display's list.
  gtk_window_fullscreen_on_monitor(win, gdk_display_get_default_screen(display_),
                                   [&] {
                                     const int count = gdk_display_get_n_monitors(display_);
                                     for (int i = 0; i < count; ++i)
                                       if (gdk_display_get_monitor(display_, i) == monitor) return i;
                                     return 0;
                                   }());

  // No relative of the terminal's view, so a web process of its own; no
  // scripts of the host, so no bridge.
  auto* settings = webkit_settings_new();
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  auto* none = webkit_user_content_manager_new();
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "settings", settings,
                                       "user-content-manager", none, nullptr));
  // The view holds its own references to both objects. The view itself belongs to the window once
  // added; view_ is only borrowed.
  g_object_unref(none);
  g_object_unref(settings);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(onPolicy), this);
  g_signal_connect(view_, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                     return nullptr;
                   }),
                   nullptr);
  g_signal_connect(view_, "load-changed", G_CALLBACK(onLoadChanged), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(onProcessGone), this);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "destroy", G_CALLBACK(onDestroyed), this);
  // A cancelled GCancellable stays cancelled, so each view gets a new one.
  cancel_ = g_cancellable_new();
  loaded_ = false;
  if (watch_) watch_(view_);
  webkit_web_view_load_uri(view_, page_.c_str());
  gtk_widget_show_all(window_);
}

// May be called with nothing open. snapshot_ survives for the next window.
void CustomerDisplay::close() {
  if (retry_) g_source_remove(retry_);
  retry_ = 0;
  if (cancel_) {
    g_cancellable_cancel(cancel_);
    g_clear_object(&cancel_);
  }
  // A cancelled delivery returns from onDelivered() without resetting this flag; left set, it
  // would block deliveries to the next view.
  sending_ = false;
  loaded_ = false;
  on_ = nullptr;
  if (window_) {
    GtkWidget* window = window_;
    // Disconnected before the destroy below, so onDestroyed() does not re-enter close().
    g_signal_handlers_disconnect_by_data(window, this);
    window_ = nullptr;
    view_ = nullptr;
    gtk_widget_destroy(window);
  }
}

// Reached when something other than close() destroys the window. The pointers are cleared first,
// so close() only stops the timer and the delivery.
void CustomerDisplay::onDestroyed(GtkWidget*, gpointer self) {
  auto* display = static_cast<CustomerDisplay*>(self);
  display->window_ = nullptr;
  display->view_ = nullptr;
  display->close();
}

// Only the content origin's pages, in the top document and its frames alike;
// no new windows.
gboolean CustomerDisplay::onPolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self) {
  const auto& origin = static_cast<CustomerDisplay*>(self)->origin_;
  const char* uri = nullptr;
  // Response decisions and navigation decisions are different types, each with its own way to the
  // request.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(WEBKIT_RESPONSE_POLICY_DECISION(decision)));
  } else {
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // A null address makes the check below refuse a new window even for the content origin.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) uri = nullptr;
  }
  // FALSE leaves the decision to WebKit's default handling; TRUE below reports it as handled.
  if (uri && originOf(uri) == origin) return FALSE;
  g_warning("the customer display refused %s", uri ? uri : "a new window");
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void CustomerDisplay::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* display = static_cast<CustomerDisplay*>(self);
  if (event == WEBKIT_LOAD_STARTED) display->loaded_ = false;
  if (event != WEBKIT_LOAD_FINISHED) return;
  display->loaded_ = true;
  display->deliver();
}

// The customer's screen comes back with the last picture.
void CustomerDisplay::onProcessGone(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer self) {
  auto* display = static_cast<CustomerDisplay*>(self);
  g_warning("the web process of the customer display ended: loading it again");
  // Until the reload finishes, deliver() holds back. A delivery that fails because the process
  // ended goes through the retry path and stops at this flag.
  display->loaded_ = false;
  webkit_web_view_load_uri(view, display->page_.c_str());
}

// One snapshot in flight at a time, the newest one next; the page defines its
// receiver (window.orvelinDisplay) once its view has loaded.
void CustomerDisplay::deliver() {
  if (!view_ || !loaded_ || snapshot_.empty()) return;
  // snapshot_ already holds the newest text, so a flag is enough. If A is in flight when B and C
  // arrive, B is skipped and C goes out after A.
  if (sending_ || retry_) {
    dirty_ = true;
    return;
  }
  sending_ = true;
  dirty_ = false;
  // the snapshot is JSON text of plain ASCII (checked and written by the bridge)
  const std::string script =
      "typeof window.orvelinDisplay === 'function' ? (window.orvelinDisplay(" + snapshot_ + "), true) : false";
  webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, cancel_, onDelivered, this);
}

void CustomerDisplay::onDelivered(GObject* view, GAsyncResult* result, gpointer self) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (!value) {
    // Checked before self is used: the destructor cancels too, so the object may no longer exist
    // here.
    const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    g_error_free(error);
    if (cancelled) return;  // that view is gone
  }
  auto* display = static_cast<CustomerDisplay*>(self);
  display->sending_ = false;
  // Only a true result counts as taken; a missing receiver, a script error or a lost process all
  // lead to a retry.
  const bool taken = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
  if (value) g_object_unref(value);
  if (!taken) {
    display->retry_ = g_timeout_add(kRetryMs, [](gpointer self) -> gboolean {
      auto* display = static_cast<CustomerDisplay*>(self);
      // Must be zero before deliver(), which would otherwise only set dirty_ and send nothing. The
      // retry sends whatever snapshot is newest by then.
      display->retry_ = 0;
      display->deliver();
      return G_SOURCE_REMOVE;
    }, display);
    return;
  }
  if (display->dirty_) display->deliver();
}

}  // namespace orvelin::shell
