#pragma once
// The customer display on WebKitGTK: a second top-level window, full-screen
// on a monitor that is not the cashier's, that never takes the focus. Its view
// runs in a web process of its own, has no bridge and loads nothing but the
// content origin's display page; the host hands it the page's snapshots.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "bridge.h"
#include "display_monitor.h"

namespace orvelin::shell {

class CustomerDisplay {
 public:
  // origin: the content origin; watch: given each new view (the test host's report)
  CustomerDisplay(WebKitWebContext* context, std::string origin, std::function<void(WebKitWebView*)> watch);
  ~CustomerDisplay();
  CustomerDisplay(const CustomerDisplay&) = delete;
  CustomerDisplay& operator=(const CustomerDisplay&) = delete;

  // The cashier's window: the display keeps off its monitor. Nothing opens
  // before the first use().
  void attach(GtkWidget* cashier);
  void use(bool on, const std::string& monitor);
  void show(const std::string& snapshot);
  bridge::Json monitors() const;

 private:
  void place();
  void open(GdkMonitor* monitor);
  void close();
  void deliver();
  int cashierMonitor() const;

  static void onMonitorsChanged(GdkDisplay*, GdkMonitor*, gpointer self);
  static gboolean onCashierMoved(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean onPolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static void onProcessGone(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  static void onDestroyed(GtkWidget*, gpointer self);
  static void onDelivered(GObject* view, GAsyncResult* result, gpointer self);

  WebKitWebContext* context_;
  std::string origin_;
  std::string page_;
  std::function<void(WebKitWebView*)> watch_;
  GtkWidget* cashier_ = nullptr;
  GdkDisplay* display_ = nullptr;
  bool chosen_ = false;  // the page said whether it wants the display
  DisplayChoice choice_;
  int lastCashier_ = -1;
  GdkMonitor* on_ = nullptr;  // the monitor the window is on
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GCancellable* cancel_ = nullptr;  // the deliveries to the current view
  bool loaded_ = false;
  bool sending_ = false;
  bool dirty_ = false;
  guint retry_ = 0;
  guint placing_ = 0;
  std::string snapshot_;  // the last one accepted; a new window starts with it
};

}  // namespace orvelin::shell
