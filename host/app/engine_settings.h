#pragma once
// The operator's engine settings, from a key file in the user's config
// folder (~/.config/<identifier>/terminal.conf):
//
//   [renewal]
//   above-mb=150    ; renew the web process this far above its memory at sign-in; 0: never
#include <string>

#include "renewal.h"

namespace orvelin::app {

inline constexpr const char* kEngineSettingsFile = "terminal.conf";

// Applies what `text` sets; a value it cannot take is left as it was and
// named in `warning` (the file is the operator's: a typo must not stop the till).
void readEngineSettings(const std::string& text, shell::RenewalSettings& renewal, std::string& warning);

}  // namespace orvelin::app
