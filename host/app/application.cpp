#include "application.h"

#include <exception>
#include <ostream>

#include "content_server.h"
#include "extensions.h"

namespace orvelin::app {

int runApplication(shell::Shell& shell, const AppContext& context, std::ostream& errors) {
  auto fail = [&](const std::string& why) {
    errors << "error while running the application: " << why << std::endl;
    return kStartFailure;
  };

  std::unique_ptr<bridge::OsInfoExtension> os;
  std::unique_ptr<bridge::ProcessExtension> process;
  try {
    os = std::make_unique<bridge::OsInfoExtension>();
    process = std::make_unique<bridge::ProcessExtension>(shell);
  } catch (const std::exception& e) {
    errors << "valid plugin: " << e.what() << std::endl;
    return kStartFailure;
  }

  bridge::Bridge commands(bridge::mainWindowPermissions(std::string(content::kOrigin), {os.get(), process.get()}));
  commands.addExtension(std::move(os));
  commands.addExtension(std::move(process));
  commands.addCommand("greet", bridge::greet);

  if (!context.assets) return fail("no embedded content");
  // The shell answers requests only while its loop runs, so the server may
  // end with this function even though the shell lives on.
  content::ContentServer server(*context.assets, context.basePolicy);

  std::string error;
  if (!shell.serveContent(server, error)) return fail("cannot serve " + std::string(content::kOrigin) + ": " + error);
  for (auto& script : commands.documentStartScripts()) shell.addDocumentStartScript(std::move(script));
  shell.setBridgeHandler(
      [&commands](const shell::BridgeCall& call) { return commands.dispatch(call.caller, call.key, call.args); });
  if (!shell.createWindow(context.mainWindow, error)) return fail(error);
  int code = shell.run();
  shell.setBridgeHandler(nullptr);
  return code;
}

}  // namespace orvelin::app
