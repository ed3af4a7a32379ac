// The analog example through the program: the monitor on the VGA
// connector is detected by the DAC's force detect and its EDID read over
// the CRT's DDC pins; the bring-up, which lights only an internal panel,
// then refuses with unsupported, and the run says so in its status.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/program.h"

namespace {

TEST(ProgramCli, AnalogExampleDetectsItsMonitor) {
  const testing_support::ProgramResult r = testing_support::RunProgram(
      "run " + std::string(FIRSTLIGHT_SOURCE_DIR) + "/examples/desktop-gen1-analog.toml");
  EXPECT_EQ(r.exit, 1) << r.out;
  for (const char* line :
       {"InitializeGraphics         0x80000003 (unsupported)", "detected devices: 1",
        "[0] analog output, CRT, DDI E, connector 0, connected, EDID 128 bytes; DDC pins 0x02",
        "[dac] force detect done: monitor found", "interrupt raised", "\"CRT1\""}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  }
}

}  // namespace
