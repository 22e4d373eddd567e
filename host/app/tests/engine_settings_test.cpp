/*
 * Feeds readEngineSettings short literal texts and checks both results: the renewal budget and the
 * warning. The rows that expect 150 show the default surviving text that is empty, lacks the key
 * under its group or holds an unusable value.
 */
#include <gtest/gtest.h>

#include "engine_settings.h"

namespace orvelin::app {
namespace {

TEST(EngineSettings, TheRenewalBudget) {
  struct Case {
    const char* text;
    unsigned aboveMb;
    const char* warning;
  };
  const Case cases[] = {
      {"", 150, ""},
      {"[renewal]\nabove-mb=200\n", 200, ""},
      {"# shop 12\n[renewal]\nabove-mb=0\n", 0, ""},
      {"[other]\nabove-mb=5\n", 150, ""},
      {"[renewal]\nabove-mb=lots\n", 150, "terminal.conf: [renewal] above-mb is no number of megabytes: lots"},
      {"[renewal]\nabove-mb=-5\n", 150, "terminal.conf: [renewal] above-mb is no number of megabytes: -5"},
      {"[renewal]\nabove-mb=99999999\n", 150,
       "terminal.conf: [renewal] above-mb is no number of megabytes: 99999999"},
      {"above-mb=5\n", 150, "terminal.conf: Key file does not start with a group"},
  };
  for (const auto& c : cases) {
    // Made anew for each row, so the 200 read in one row cannot pass for the default in the next.
    shell::RenewalSettings renewal;
    std::string warning;
    readEngineSettings(c.text, renewal, warning);
    EXPECT_EQ(renewal.aboveMb, c.aboveMb) << c.text;
    EXPECT_EQ(warning, c.warning) << c.text;
  }
}

}  // namespace
}  // namespace orvelin::app
