#pragma once
// The default GLib context turning on a thread of its own, as the window's
// loop does, for tests that talk to a listener or socket from the test thread.
#include <glib.h>

#include <thread>

namespace orvelin::httptest {

struct LoopThread {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  std::thread thread{[this] { g_main_loop_run(loop); }};
  ~LoopThread() {
    // from inside the loop: a quit before it runs would be lost
    g_idle_add([](gpointer l) { g_main_loop_quit(static_cast<GMainLoop*>(l)); return G_SOURCE_REMOVE; }, loop);
    thread.join();
    g_main_loop_unref(loop);
  }
};

}  // namespace orvelin::httptest
