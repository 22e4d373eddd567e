#pragma once
// Engine options of the terminal, and the test host's overrides.
#include "app_context.h"
#include "webkit_shell.h"

namespace orvelin::app {

// The profile lives under the user's data and cache folders, named after
// the application identifier, so local storage survives restarts.
shell::WebKitOptions engineOptions(const AppContext& context);

#ifdef ORVELIN_AUTOMATION
// Test host only: WebKitWebDriver may drive the window when the remote
// automation address is set (WEBKIT_INSPECTOR_SERVER), console messages go to
// stdout, ORVELIN_DATA_DIR holds a private profile and ORVELIN_START_PATH
// replaces the start document's path, ORVELIN_ENGINE overrides engine
// settings (see webkit_options.cpp) for the memory benchmark,
// ORVELIN_DATA_DIR/run is where a second start finds it, ORVELIN_LISTEN
// narrows the content listener's addresses (a foreign server on the other),
// ORVELIN_JOURNAL=memory keeps the journal in memory instead of on the disk
// (bench/pos/window.mjs: scans with and without the journal's disk writes),
// the start-up markers go to stdout (load_markers.h), and SIGUSR2 asks for a
// renewal of the web process at the next quiet moment (SIGUSR1 is the
// engine's own).
void applyTestSettings(AppContext& context, shell::WebKitOptions& options);
#endif

}  // namespace orvelin::app
