#pragma once
// Builds the application from its context and runs it in a window shell.
#include <iosfwd>

#include "app_context.h"
#include "shell.h"

namespace orvelin::app {

inline constexpr int kStartFailure = 101;

// What the start-up box tells the cashier when the origin cannot be served
// ("<port>" is the origin's port).
inline constexpr const char* kOriginTakenMessage = "收银程序已在运行，或端口 <port> 被其他程序占用";
inline constexpr const char* kOriginFailedMessage = "收银程序无法启动：端口 <port> 无法使用";

// Registers the OS-information, process and journal extensions and
// `greet`, serves the content, opens the main window and runs the loop.
// When a terminal of the same user runs already (context.instanceDir), it is
// asked to show its window and this returns 0; when the content cannot be
// served otherwise, a box tells the cashier why before kStartFailure. The
// journal finishes every write it accepted before this returns.
// Returns the loop's exit code, or kStartFailure after writing one line to
// `errors` when the application cannot be built or run.
int runApplication(shell::Shell& shell, const AppContext& context, std::ostream& errors);

}  // namespace orvelin::app
