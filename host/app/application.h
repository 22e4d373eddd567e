#pragma once
// Builds the application from its context and runs it in a window shell.
#include <iosfwd>

#include "app_context.h"
#include "shell.h"

namespace orvelin::app {

inline constexpr int kStartFailure = 101;

// Registers the OS-information, process and journal extensions and
// `greet`, serves the content, opens the main window and runs the loop. The
// journal finishes every write it accepted before this returns.
// Returns the loop's exit code, or kStartFailure after writing one line to
// `errors` when the application cannot be built or run.
int runApplication(shell::Shell& shell, const AppContext& context, std::ostream& errors);

}  // namespace orvelin::app
