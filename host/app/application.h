#pragma once
// Builds the application from its context and runs it in a window shell.
#include <iosfwd>

#include "app_context.h"
#include "shell.h"

namespace orvelin::app {

inline constexpr int kStartFailure = 101;

// Registers the OS-information extension, the process extension and
// `greet`, serves the content, opens the main window and runs the loop.
// Returns the loop's exit code, or kStartFailure after writing one line to
// `errors` when the application cannot be built or run.
int runApplication(shell::Shell& shell, const AppContext& context, std::ostream& errors);

}  // namespace orvelin::app
