#pragma once
// Which monitor the customer display goes on, from the monitors the toolkit
// lists; no toolkit here, so the rule is tested as it is.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace orvelin::shell {

struct DisplayChoice {
  bool on = true;      // the setting; on by default
  std::string wanted;  // the monitor the cashier picked (its connector name), "" for the first free one
};

// None when the display is off or there is no monitor besides the cashier's;
// the wanted one when it is there and not the cashier's, else the first
// monitor that is not the cashier's. A wanted monitor unplugged falls back to
// the first free one, and comes back once it is plugged in again.
std::optional<std::size_t> displayMonitor(const std::vector<std::string>& monitors, std::size_t cashier,
                                          const DisplayChoice& choice);

}  // namespace orvelin::shell
