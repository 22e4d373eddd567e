#pragma once
// What becomes of a request for a new window (window.open, a link with a
// target). Kept apart from GTK so the decision can be tested on its own.
#include <string>

namespace orvelin::shell {

// The print companion's own start address, the one custom-scheme address
// that the terminal may hand to the system.
inline constexpr const char* kCompanionLaunch = "Vantrel://run";

enum class NewWindow {
  Viewer,  // a file the page made (blob:, data:), shown in a viewer window
  System,  // handed to the system: `address` is what it gets
  Refuse,  // nothing opens
};

struct NewWindowDecision {
  NewWindow kind;
  std::string address;
};

NewWindowDecision decideNewWindow(const char* uri, const std::string& contentOrigin);

}  // namespace orvelin::shell
