#include "open_policy.h"

#include <glib.h>

#include "origin.h"

namespace orvelin::shell {
namespace {

bool isCompanionLaunch(const char* uri) {
  // The engine may lower-case the scheme and add a root path.
  return g_ascii_strcasecmp(uri, kCompanionLaunch) == 0 || g_ascii_strcasecmp(uri, "vantrel://run/") == 0;
}

}  // namespace

NewWindowDecision decideNewWindow(const char* uri, const std::string& contentOrigin) {
  if (!uri) return {NewWindow::Refuse, {}};
  if (g_str_has_prefix(uri, "blob:") || g_str_has_prefix(uri, "data:")) return {NewWindow::Viewer, uri};
  if (isCompanionLaunch(uri)) return {NewWindow::System, kCompanionLaunch};
  auto origin = originOf(uri);
  bool web = origin.rfind("http://", 0) == 0 || origin.rfind("https://", 0) == 0;
  if (web && origin != contentOrigin) return {NewWindow::System, uri};
  return {NewWindow::Refuse, {}};
}

}  // namespace orvelin::shell
