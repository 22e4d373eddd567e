// Process entry of the terminal (`orvelin`) and of its test host
// (`orvelin-testhost`, built with ORVELIN_AUTOMATION).
#include <glib.h>
#include <unistd.h>
#ifdef ORVELIN_AUTOMATION
#include <glib-unix.h>

#include <csignal>
#endif

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "app_context.h"
#include "application.h"
#include "asset_table.h"
#include "extensions.h"
#include "profile_folder.h"
#include "webkit_options.h"

using namespace orvelin;

int main(int, char** argv) {
#ifndef ORVELIN_AUTOMATION
  // The engine would open a remote inspector for these; the terminal takes
  // no settings from its environment.
  unsetenv("WEBKIT_INSPECTOR_SERVER");
  unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
#endif
  app::AppContext context;
  std::string error;
  if (!app::assembleOnStartupThread([] { return app::makeContext(content::AssetTable::compiled()); }, context,
                                    error)) {
    std::cerr << error << std::endl;
    return app::kStartFailure;
  }

  g_set_prgname(context.identifier.c_str());
  g_set_application_name(context.productName.c_str());
  auto options = app::engineOptions(context);
  // Per user and beside nothing else the session keeps (XDG_RUNTIME_DIR, else the cache folder).
  context.instanceDir = std::string(g_get_user_runtime_dir()) + "/" + context.identifier;
#ifdef ORVELIN_AUTOMATION
  app::applyTestSettings(context, options);
#endif
  // Private before the engine writes the sign-in token there. No umask is set
  // instead: it would also reach what the programs the terminal starts write.
  for (const std::string& folder : {options.engine.dataDir, options.engine.cacheDir}) {
    if (app::prepareProfileFolder(folder, error) == app::ProfileFolder::Refused) {
      std::cerr << "error while running the application: " << error << std::endl;
      return app::kStartFailure;
    }
  }
  // Beside the web view's profile, so it follows the same user and test folders.
  context.journalDir = options.engine.dataDir + "/journal";
  auto shell = shell::createWebKitShell(options, error);
  if (!shell) {
    std::cerr << "error while running the application: " << error << std::endl;
    return app::kStartFailure;
  }
#ifdef ORVELIN_AUTOMATION
  g_unix_signal_add(SIGUSR2, [](gpointer data) -> gboolean {
    static_cast<shell::Shell*>(data)->renew();
    return G_SOURCE_CONTINUE;
  }, shell.get());
#endif
  int code = app::runApplication(*shell, context, std::cerr);
  shell.reset();

  if (code == bridge::kRestartCode) {
    // Same program, same arguments; the old run is gone with the image.
    execv("/proc/self/exe", argv);
    std::perror("error while running the application: restart");
    return app::kStartFailure;
  }
  return code;
}
