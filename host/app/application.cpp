#include "application.h"

#include <exception>
#include <ostream>

#include "content_server.h"
#include "display.h"
#include "extensions.h"
#include "instance.h"
#include "journal_extension.h"

namespace orvelin::app {
namespace {

std::string withPort(std::string text, unsigned short port) {
  const auto at = text.find("<port>");
  return at == std::string::npos ? text : text.replace(at, 6, std::to_string(port));
}

}  // namespace

int runApplication(shell::Shell& shell, const AppContext& context, std::ostream& errors) {
  auto fail = [&](const std::string& why) {
    errors << "error while running the application: " << why << std::endl;
    return kStartFailure;
  };

  if (context.journalDir.empty()) return fail("no journal folder");
  // Before anything else: a second start only brings the first one forward.
  if (!context.instanceDir.empty() && askRunningInstance(context.instanceDir)) return 0;
  std::unique_ptr<bridge::OsInfoExtension> os;
  std::unique_ptr<bridge::ProcessExtension> process;
  std::unique_ptr<journal::JournalExtension> journal;
  std::unique_ptr<bridge::ViewExtension> view;
  std::unique_ptr<bridge::DisplayExtension> display;
  try {
    os = std::make_unique<bridge::OsInfoExtension>();
    process = std::make_unique<bridge::ProcessExtension>(shell);
    journal = std::make_unique<journal::JournalExtension>(
        std::make_unique<journal::JournalStore>(
            context.journalDir,
            context.journalFileSystem ? *context.journalFileSystem : journal::posixFileSystem()),
        [&shell](std::function<void()> task) { shell.post(std::move(task)); });
    view = std::make_unique<bridge::ViewExtension>(
        [&shell](bool cashier) { shell.pageReady(cashier); }, [&shell](bool scan) { shell.fieldFocused(scan); },
        [&shell](bool quiet, const std::string& screen) { shell.pageState(quiet, screen); });
    display = std::make_unique<bridge::DisplayExtension>(bridge::DisplayHost{
        [&shell](const std::string& snapshot) { shell.showOnDisplay(snapshot); },
        [&shell](bool on, const std::string& monitor) { shell.useDisplay(on, monitor); },
        [&shell] { return shell.displayMonitors(); }});
  } catch (const std::exception& e) {
    errors << "valid plugin: " << e.what() << std::endl;
    return kStartFailure;
  }

  // The journal's worker drains when `commands` goes, at the end of this
  // function: after the loop, before a restart replaces the program.
  bridge::Bridge commands(
      bridge::mainWindowPermissions(std::string(content::kOrigin), {os.get(), process.get(), journal.get(), view.get(), display.get()}));
  commands.addExtension(std::move(os));
  commands.addExtension(std::move(process));
  commands.addExtension(std::move(journal));
  commands.addExtension(std::move(view));
  commands.addExtension(std::move(display));
  commands.addCommand("greet", bridge::greet);

  if (!context.assets) return fail("no embedded content");
  // The shell answers requests only while its loop runs, so the server may
  // end with this function even though the shell lives on.
  content::ContentServer server(*context.assets, context.basePolicy);

  shell::ServeFailure failure;
  if (!shell.serveContent(server, failure)) {
    // the other start may have taken the port a moment before its socket
    if (failure.addressTaken && !context.instanceDir.empty() && askRunningInstance(context.instanceDir)) return 0;
    const int code = fail("cannot serve " + server.origin().text() + ": " + failure.reason);
    shell.showStartFailure(
        withPort(failure.addressTaken ? kOriginTakenMessage : kOriginFailedMessage, server.origin().port),
        failure.reason);
    return code;
  }
  // Ours from here: the origin is held, so a socket found there is a dead terminal's.
  InstanceListener instance;
  std::string error;
  if (!context.instanceDir.empty() && !instance.listen(context.instanceDir, [&shell] { shell.raise(); }, error))
    errors << "a second start cannot reach this one: " << error << std::endl;
  for (auto& script : commands.documentStartScripts()) shell.addDocumentStartScript(std::move(script));
  shell.setBridgeHandler([&commands](const shell::BridgeCall& call, bridge::Reply reply) {
    commands.dispatch(call.caller, call.key, call.args, std::move(reply));
  });
  if (!shell.createWindow(context.mainWindow, error)) return fail(error);
  int code = shell.run();
  shell.setBridgeHandler(nullptr);
  return code;
}

}  // namespace orvelin::app
