/*
 * Hides a web view behind its own last picture, with a notice on top. A timer takes snapshots of
 * the view while it is in use and keeps the newest; covering shows that picture, so it has to
 * exist beforehand. Input reports steer when the timer takes one. Everything runs through GLib
 * callbacks holding a raw pointer to the cover, so its destruction has to stop them.
 */
#include "window_cover.h"

namespace orvelin::shell {
namespace {

constexpr guint kSnapshotSeconds = 2;
constexpr gint64 kQuietAfterKeyUs = 500000;  // no snapshot in the middle of a scan
// The picture changes after the cashier's keys and clicks (and the replies
// they bring): snapshots are taken for a while after them, none on an idle
// screen, where each one would be a full repaint for nothing.
constexpr gint64 kFreshAfterInputUs = 8000000;

}  // namespace

WindowCover::WindowCover(GtkWidget* overlay, std::function<WebKitWebView*()> view, std::function<bool()> paused)
    : view_(std::move(view)), paused_(std::move(paused)) {
  picture_ = gtk_drawing_area_new();
  g_signal_connect(picture_, "draw", G_CALLBACK(onDraw), this);
  // Keeps a show_all on the window from revealing the picture; only cover() shows it.
  gtk_widget_set_no_show_all(picture_, TRUE);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), picture_);

  noticeText_ = gtk_label_new(nullptr);
  notice_ = gtk_event_box_new();
  gtk_widget_set_name(notice_, "orvelin-notice");
  gtk_container_add(GTK_CONTAINER(notice_), noticeText_);
  gtk_widget_set_halign(notice_, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(notice_, GTK_ALIGN_CENTER);
  auto* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css,
                                  "#orvelin-notice { background-color: rgba(40, 40, 40, 0.9); border-radius: 6px; }"
                                  "#orvelin-notice label { color: #ffffff; font-size: 22px; margin: 22px 40px; }",
                                  -1, nullptr);
  // A provider added to one style context does not reach child widgets, so the label needs it too.
  for (GtkWidget* w : {notice_, noticeText_})
    gtk_style_context_add_provider(gtk_widget_get_style_context(w), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  gtk_widget_show(noticeText_);
  gtk_widget_set_no_show_all(notice_, TRUE);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), notice_);
  // Clicks on the notice go through to whatever lies below it.
  gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay), notice_, TRUE);
  tick_ = g_timeout_add_seconds(kSnapshotSeconds, onTick, this);
}

// The widgets go with the window.
WindowCover::~WindowCover() {
  for (guint* source : {&tick_, &noticeTimer_})
    if (*source) g_source_remove(*source);
  if (cancel_) {
    // The pending snapshot still calls back after this, and the cancelled error tells onSnapshot
    // not to touch the cover.
    g_cancellable_cancel(cancel_);
    g_object_unref(cancel_);
  }
  if (snapshot_) cairo_surface_destroy(snapshot_);
}

void WindowCover::input() { lastInputUs_ = g_get_monotonic_time(); }

void WindowCover::cover(const char* notice) {
  showNotice(notice, 0);
  gtk_widget_show(picture_);
}

void WindowCover::uncover() {
  gtk_widget_hide(picture_);
  gtk_widget_hide(notice_);
}

void WindowCover::say(const char* text, unsigned seconds) { showNotice(text, seconds); }

// seconds 0: until the next one
void WindowCover::showNotice(const char* text, unsigned seconds) {
  gtk_label_set_text(GTK_LABEL(noticeText_), text);
  gtk_widget_show(notice_);
  // A timer left from an earlier notice would hide this one early: after a 5 second notice, one
  // shown 3 seconds later would vanish after 2.
  if (noticeTimer_) g_source_remove(noticeTimer_);
  noticeTimer_ = 0;
  if (seconds)
    noticeTimer_ = g_timeout_add_seconds(seconds, [](gpointer self) -> gboolean {
      auto* cover = static_cast<WindowCover*>(self);
      // Returning G_SOURCE_REMOVE ends this source, so its id must not stay behind for a later
      // g_source_remove.
      cover->noticeTimer_ = 0;
      gtk_widget_hide(cover->notice_);
      return G_SOURCE_REMOVE;
    }, this);
}

gboolean WindowCover::onDraw(GtkWidget*, cairo_t* cr, gpointer self) {
  auto* cover = static_cast<WindowCover*>(self);
  // White fills whatever the unscaled snapshot leaves bare, or the whole area before the first
  // one.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  if (cover->snapshot_) {
    cairo_set_source_surface(cr, cover->snapshot_, 0, 0);
    cairo_paint(cr);
  }
  return TRUE;
}

gboolean WindowCover::onTick(gpointer self) {
  auto* cover = static_cast<WindowCover*>(self);
  const gint64 since = g_get_monotonic_time() - cover->lastInputUs_;
  const bool due = !cover->snapshot_ || since < kFreshAfterInputUs;
  // A non-null cancel_ means a snapshot is still under way, so at most one runs at a time. With a
  // key 0.3 s before a tick, that tick skips; those at 2.3, 4.3 and 6.3 s may take one, and 8.3 s
  // is too late unless no picture exists yet.
  WebKitWebView* view = due && since > kQuietAfterKeyUs && !cover->cancel_ && !cover->paused_() ? cover->view_() : nullptr;
  if (view && gtk_widget_get_mapped(GTK_WIDGET(view))) {
    cover->cancel_ = g_cancellable_new();
    webkit_web_view_get_snapshot(view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, cover->cancel_,
                                 onSnapshot, cover);
  }
  return G_SOURCE_CONTINUE;
}

void WindowCover::onSnapshot(GObject* view, GAsyncResult* result, gpointer self) {
  GError* error = nullptr;
  cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (!surface) {
    const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    g_error_free(error);
    // Must come before any use of self, which may already be destroyed.
    if (cancelled) return;  // the cover is going
  }
  auto* cover = static_cast<WindowCover*>(self);
  g_clear_object(&cover->cancel_);
  // After any other failure the previous picture stays, and clearing cancel_ lets a later tick try
  // again.
  if (!surface) return;
  if (cover->snapshot_) cairo_surface_destroy(cover->snapshot_);
  cover->snapshot_ = surface;
}

}  // namespace orvelin::shell
