/*
 * Parses the operator's key file with GLib and copies a valid renewal threshold into the caller's
 * settings, which otherwise stay untouched.
 */
#include "engine_settings.h"

#include <glib.h>

#include <cstdlib>

namespace orvelin::app {

void readEngineSettings(const std::string& text, shell::RenewalSettings& renewal, std::string& warning) {
  GKeyFile* file = g_key_file_new();
  GError* error = nullptr;
  if (!g_key_file_load_from_data(file, text.data(), text.size(), G_KEY_FILE_NONE, &error)) {
    warning = std::string(kEngineSettingsFile) + ": " + error->message;
    g_error_free(error);
    g_key_file_free(file);
    return;
  }
  if (gchar* value = g_key_file_get_value(file, "renewal", "above-mb", nullptr)) {
    char* end = nullptr;
    const unsigned long mb = std::strtoul(value, &end, 10);
    // The number must reach the value's end: "150" passes, "150x" does not, a leading minus is
    // refused because strtoul would wrap it, and 1048576 is the largest accepted.
    if (end != value && *end == '\0' && value[0] != '-' && mb <= 1 << 20) renewal.aboveMb = static_cast<unsigned>(mb);
    else warning = std::string(kEngineSettingsFile) + ": [renewal] above-mb is no number of megabytes: " + value;
    g_free(value);
  }
  g_key_file_free(file);
}

}  // namespace orvelin::app
