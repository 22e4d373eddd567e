#pragma once
// Test host only: start-up markers on stdout for the window tests and the
// start-up benchmark (bench/host/startup.mjs): "load finished <address>" at
// every finished load, and once each "first draw", "first contentful paint
// at <ms>" and "input focused at <ms>" (ready_probe.h); with ORVELIN_FRAMES=1
// also "painted <epoch ms> <ms>" after each frame of the main window
// (bench/host/renewal.mjs).
#include <webkit2/webkit2.h>

#include <string>

namespace orvelin::shell {

// Prints the markers of `view` for as long as it lives; a WebKitOptions::watchView.
void watchLoadMarkers(WebKitWebView* view);

// "display opened" once the customer display's view exists, "display text
// [<its text>, <typeof __HOST_INTERNALS__>, <typeof the bridge's message
// handler>]" (JSON) each time that changes (looked at every 50 ms),
// "display closed" when it goes; a WebKitOptions::watchDisplay.
void watchDisplayText(WebKitWebView* view);

// "message box: <text>" as a start-up box opens; a WebKitOptions::watchMessageBox.
void noteMessageBox(const std::string& text);

}  // namespace orvelin::shell
