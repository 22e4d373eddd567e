#include "webkit_options.h"

#include <glib.h>

#include <cstdlib>

#include "content_server.h"

namespace orvelin::app {

shell::EngineOptions engineOptions(const AppContext& context) {
  shell::EngineOptions o;
  char* data = g_build_filename(g_get_user_data_dir(), context.identifier.c_str(), nullptr);
  char* cache = g_build_filename(g_get_user_cache_dir(), context.identifier.c_str(), nullptr);
  o.dataDir = data;
  o.cacheDir = cache;
  g_free(data);
  g_free(cache);
  return o;
}

#ifdef ORVELIN_AUTOMATION
void applyTestSettings(AppContext& context, shell::EngineOptions& options) {
  options.automation = std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
  options.consoleToStdout = true;
  options.devTools = true;
  if (const char* dir = std::getenv("ORVELIN_DATA_DIR"); dir && *dir) {
    options.dataDir = std::string(dir) + "/data";
    options.cacheDir = std::string(dir) + "/cache";
  }
  if (const char* path = std::getenv("ORVELIN_START_PATH"); path && *path == '/')
    context.mainWindow.startUrl = std::string(content::kOrigin) + path;
}
#endif

}  // namespace orvelin::app
