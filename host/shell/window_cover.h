#pragma once
// What covers the window while a new view takes over from one whose web
// process ended: the last picture of the page, kept fresh after input, and a
// native notice above it (which may also stand alone for a while). Part of
// the WebKitGTK backend.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>

namespace orvelin::shell {

class WindowCover {
 public:
  // view(): the view to keep a picture of (null: none now); paused(): no
  // picture is taken (a new view is on its way). Both lie over `overlay`.
  WindowCover(GtkWidget* overlay, std::function<WebKitWebView*()> view, std::function<bool()> paused);
  ~WindowCover();
  WindowCover(const WindowCover&) = delete;
  WindowCover& operator=(const WindowCover&) = delete;

  // A key, a click or a page that became ready: the picture changes.
  void input();
  // The picture under the notice, until uncover().
  void cover(const char* notice);
  void uncover();
  // The notice alone, for `seconds`.
  void say(const char* text, unsigned seconds);

 private:
  static gboolean onDraw(GtkWidget*, cairo_t* cr, gpointer self);
  static gboolean onTick(gpointer self);
  static void onSnapshot(GObject* view, GAsyncResult* result, gpointer self);
  void showNotice(const char* text, unsigned seconds);

  std::function<WebKitWebView*()> view_;
  std::function<bool()> paused_;
  GtkWidget* picture_ = nullptr;
  GtkWidget* notice_ = nullptr;
  GtkWidget* noticeText_ = nullptr;
  cairo_surface_t* snapshot_ = nullptr;
  GCancellable* cancel_ = nullptr;  // a snapshot under way
  guint tick_ = 0;
  guint noticeTimer_ = 0;
  gint64 lastInputUs_ = 0;
};

}  // namespace orvelin::shell
