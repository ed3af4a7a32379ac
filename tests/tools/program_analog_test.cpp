// The analog example through the program: the monitor on the VGA
// connector is detected by the DAC's force detect and its EDID read over
// the CRT's DDC pins.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/program.h"

namespace {

TEST(ProgramCli, AnalogExampleDetectsItsMonitor) {
  const testing_support::ProgramResult r = testing_support::RunProgram(
      "run " + std::string(FIRSTLIGHT_SOURCE_DIR) + "/examples/desktop-gen1-analog.toml");
  ASSERT_EQ(r.exit, 0) << r.out;
  for (const char* line :
       {"detected devices: 1",
        "[0] analog output, CRT, DDI E, connector 0, connected, EDID 128 bytes; DDC pins 0x02",
        "[dac] force detect done: monitor found", "interrupt raised", "\"CRT1\""}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  }
}

}  // namespace
