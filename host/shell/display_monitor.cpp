/*
 * One pass finds both answers: a wanted name returns at once, while the first index that is not
 * the cashier's is kept as the fallback.
 */
#include "display_monitor.h"

namespace orvelin::shell {

std::optional<std::size_t> displayMonitor(const std::vector<std::string>& monitors, std::size_t cashier,
                                          const DisplayChoice& choice) {
  if (!choice.on) return std::nullopt;
  std::optional<std::size_t> first;
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    if (i == cashier) continue;
    if (!choice.wanted.empty() && monitors[i] == choice.wanted) return i;
    if (!first) first = i;
  }
  return first;
}

}  // namespace orvelin::shell
