/*
 * Runs displayMonitor over a table of monitor lists, cashier positions and choices, and compares
 * the index it returns, or none, with the expected one. The rows cover too few monitors, a choice
 * switched off, and a wanted name that is absent or belongs to the cashier.
 */
#include <gtest/gtest.h>

#include "display_monitor.h"

namespace orvelin::shell {
namespace {

TEST(DisplayMonitor, TheCustomersScreenIsNeverTheCashiers) {
  constexpr std::optional<std::size_t> none;
  const std::vector<std::string> two = {"HDMI-1", "DP-1"};
  const std::vector<std::string> three = {"HDMI-1", "DP-1", "DP-2"};
  struct Case {
    const char* what;
    std::vector<std::string> monitors;
    std::size_t cashier;
    // Left as {} it counts as switched on with no wanted name, so two monitors with the cashier at
    // 0 give 1.
    DisplayChoice choice;
    std::optional<std::size_t> expected;
  };
  const std::vector<Case> cases = {
      {"no monitor", {}, 0, {}, none},
      {"one monitor", {"HDMI-1"}, 0, {}, none},
      {"one monitor, wanted", {"HDMI-1"}, 0, {true, "HDMI-1"}, none},
      {"two, the cashier on the first", two, 0, {}, 1},
      {"two, the cashier on the second", two, 1, {}, 0},
      {"two, switched off", two, 0, {false, ""}, none},
      {"two, the cashier's own wanted", two, 0, {true, "HDMI-1"}, 1},
      {"three, none wanted", three, 0, {}, 1},
      {"three, the last wanted", three, 0, {true, "DP-2"}, 2},
      {"three, the cashier moved onto the wanted one", three, 2, {true, "DP-2"}, 0},
      {"three, the wanted one unplugged", {"HDMI-1", "DP-1"}, 0, {true, "DP-2"}, 1},
      {"three, switched off", three, 0, {false, "DP-2"}, none},
  };
  for (const auto& c : cases) EXPECT_EQ(displayMonitor(c.monitors, c.cashier, c.choice), c.expected) << c.what;
}

}  // namespace
}  // namespace orvelin::shell
