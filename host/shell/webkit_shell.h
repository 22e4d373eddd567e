#pragma once
// The WebKitGTK 4.1 backend of the window shell, and what it takes beyond the
// engine-neutral EngineOptions.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "renewal.h"
#include "shell.h"

typedef struct _WebKitWebView WebKitWebView;

namespace orvelin::shell {

struct WebKitOptions {
  EngineOptions engine;
  // Memory pressure of the web and network processes: 0 keeps the engine's
  // own limit (a share of the machine's memory), else megabytes, and
  // thresholds as fractions of it (0 keeps the engine's).
  unsigned memoryLimitMb = 0;
  double conservativeThreshold = 0;
  double strictThreshold = 0;
  double pollIntervalSeconds = 0;
  // When the cashier screen's web process is renewed (renewal.h).
  RenewalSettings renewal;
  // The addresses the content listener holds; empty: both loopback ones
  // (ContentListener::loopback). The test host may narrow it.
  std::vector<std::string> listenAddresses;
  // Given the main window's web view once, before its first load (the test
  // host's load markers, load_markers.h).
  std::function<void(WebKitWebView*)> watchView;
  // Given the customer display's web view each time one is made (the test
  // host reports what it shows).
  std::function<void(WebKitWebView*)> watchDisplay;
  // Told the text of each start-up box as it opens (the test host's markers).
  std::function<void(const std::string&)> watchMessageBox;
};

// Returns null and fills error when there is no display.
std::unique_ptr<Shell> createWebKitShell(const WebKitOptions& options, std::string& error);

}  // namespace orvelin::shell
