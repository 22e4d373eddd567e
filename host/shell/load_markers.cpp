#include "load_markers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ready_probe.h"

namespace orvelin::shell {
namespace {

// What a view has reported so far; lives as long as the view.
struct Marks {
  bool committed = false;
  bool paintReported = false;
};

// Wall-clock time (ms since the epoch) of the start document's first
// contentful paint, 0 when the engine reports none.
constexpr const char* kFirstPaintProbe = R"JS(return await new Promise((resolve) => {
    new PerformanceObserver((list) => {
      const entry = list.getEntriesByName('first-contentful-paint')[0];
      if (entry) resolve(performance.timeOrigin + entry.startTime);
    }).observe({ type: 'paint', buffered: true });
    setTimeout(() => resolve(0), 10000);
  });)JS";

void onFirstPaint(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  // A null value comes with error set, which is ours to free.
  if (!value) {
    std::printf("orvelin-testhost: first contentful paint unknown (%s)\n", error->message);
    g_error_free(error);
  } else {
    std::printf("orvelin-testhost: first contentful paint at %.1f\n", jsc_value_to_double(value));
    g_object_unref(value);
  }
  std::fflush(stdout);
}

// A script error is dropped and printed as 0.0, the same value the probe gives when its time runs
// out.
void onReady(GObject* view, GAsyncResult* result, gpointer) {
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
  std::printf("orvelin-testhost: input focused at %.1f\n", value ? jsc_value_to_double(value) : 0.0);
  std::fflush(stdout);
  if (value) g_object_unref(value);
}

void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* marks = static_cast<Marks*>(data);
  if (event == WEBKIT_LOAD_COMMITTED && !marks->committed) {
    marks->committed = true;
    // The script runs in a named world, apart from the page's own globals; -1 means the source is
    // null-terminated.
    webkit_web_view_call_async_javascript_function(view, kReadyProbe, -1, nullptr, "orvelin-probe", nullptr, nullptr,
                                                   onReady, nullptr);
  }
  if (event == WEBKIT_LOAD_FINISHED) {
    std::printf("orvelin-testhost: load finished %s\n", webkit_web_view_get_uri(view));
    std::fflush(stdout);
    if (!marks->paintReported) {
      marks->paintReported = true;
      webkit_web_view_call_async_javascript_function(view, kFirstPaintProbe, -1, nullptr, "orvelin-probe", nullptr,
                                                     nullptr, onFirstPaint, nullptr);
    }
  }
}

// First frame drawn after the start document committed.
gboolean onFirstDraw(GtkWidget* widget, cairo_t*, gpointer data) {
  // Returning FALSE lets the view's normal drawing go on.
  if (!static_cast<Marks*>(data)->committed) return FALSE;
  std::printf("orvelin-testhost: first draw\n");
  std::fflush(stdout);
  g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(onFirstDraw), data);
  return FALSE;
}

// ORVELIN_FRAMES=1: "painted <ms since the epoch> <ms since the frame began>"
// after each frame the main window paints, for the renewal benchmark's gaps
// between frames. One window, one frame clock: the views swapped into it
// share it.
void onPainted(GdkFrameClock* clock, gpointer) {
  const double took = static_cast<double>(g_get_monotonic_time() - gdk_frame_clock_get_frame_time(clock)) / 1000.0;
  std::printf("orvelin-testhost: painted %.1f %.1f\n", static_cast<double>(g_get_real_time()) / 1000.0, took);
  std::fflush(stdout);
}

void watchFrames(GtkWidget* view) {
  static GdkFrameClock* watched = nullptr;
  GtkWidget* top = gtk_widget_get_toplevel(view);
  GdkFrameClock* clock = gtk_widget_is_toplevel(top) ? gtk_widget_get_frame_clock(top) : nullptr;
  if (!clock) {
    g_signal_connect_after(view, "realize", G_CALLBACK(+[](GtkWidget* widget, gpointer) {
      g_signal_handlers_disconnect_matched(widget, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr,
                                           reinterpret_cast<gpointer>(&watched));
      watchFrames(widget);
    }), &watched);
    return;
  }
  if (clock == watched) return;
  watched = clock;
  g_signal_connect_after(clock, "paint", G_CALLBACK(onPainted), nullptr);
}

}  // namespace

void watchLoadMarkers(WebKitWebView* view) {
  if (const char* frames = std::getenv("ORVELIN_FRAMES"); frames && std::strcmp(frames, "1") == 0)
    watchFrames(GTK_WIDGET(view));
  auto* marks = new Marks;
  g_object_set_data_full(G_OBJECT(view), "orvelin-load-markers", marks,
                         [](gpointer data) { delete static_cast<Marks*>(data); });
  g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), marks);
  g_signal_connect(view, "draw", G_CALLBACK(onFirstDraw), marks);
}

namespace {

// What the display shows, and whether anything of the host's bridge reached it.
constexpr const char* kDisplayProbe =
    "[document.body ? document.body.innerText : '', typeof window.__HOST_INTERNALS__, "
    "typeof window.webkit?.messageHandlers?.orvelin]";

struct DisplayText {
  WebKitWebView* view;
  guint timer = 0;
  bool asking = false;
  std::string last;
};

void onDisplayText(GObject* view, GAsyncResult* result, gpointer data) {
  auto* text = static_cast<DisplayText*>(data);
  text->asking = false;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
  if (!value) return;  // not loaded yet, or the view is going
  char* json = jsc_value_to_json(value, 0);
  g_object_unref(value);
  if (json && text->last != json) {
    text->last = json;
    std::printf("orvelin-testhost: display text %s\n", json);
    std::fflush(stdout);
  }
  g_free(json);
}

}  // namespace

void watchDisplayText(WebKitWebView* view) {
  std::printf("orvelin-testhost: display opened\n");
  std::fflush(stdout);
  auto* text = new DisplayText{view};
  text->timer = g_timeout_add(50, [](gpointer data) -> gboolean {
    auto* text = static_cast<DisplayText*>(data);
    if (!text->asking) {
      text->asking = true;
      webkit_web_view_evaluate_javascript(text->view, kDisplayProbe, -1, nullptr,
                                          nullptr, nullptr, onDisplayText, text);
    }
    return G_SOURCE_CONTINUE;
  }, text);
  g_object_set_data_full(G_OBJECT(view), "orvelin-display-text", text, [](gpointer data) {
    auto* text = static_cast<DisplayText*>(data);
    g_source_remove(text->timer);
    std::printf("orvelin-testhost: display closed\n");
    std::fflush(stdout);
    // an answer still on its way finds a DisplayText that is never freed: a few bytes, test host only
    if (!text->asking) delete text;
  });
}

void noteMessageBox(const std::string& text) {
  std::printf("orvelin-testhost: message box: %s\n", text.c_str());
  std::fflush(stdout);
}

}  // namespace orvelin::shell
