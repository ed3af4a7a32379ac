// The scenario's sections for the analog output ([analog_monitor], [fdi],
// [pch_transcoder], and [machine] analog_fused_off): read from TOML, they
// reach the machine's models and the module sees them; bad values are
// named by their field.
#include <gtest/gtest.h>

#include "module/engine/probe.h"
#include "tests/encoders/analog_fixture.h"
#include "tools/scenario.h"

namespace {

using analog_fixture::Crt;

// Handed to ParseScenario as the place to find EDID files, so the scenarios below can give bare
// file names.
const std::filesystem::path kEdidDir = std::filesystem::path(FIRSTLIGHT_SHARED_DIR) / "edid";

// Parsing only collects setup steps; the machine changes when they run here, in their order. A
// test calls this before the module touches the machine, so that the probe meets the finished
// setup.
void Apply(const std::string& text, sim::Machine& machine) {
  const tools::Scenario s = tools::ParseScenario(text, "test.toml", kEdidDir);
  for (const auto& step : s.machineSetup) step(machine);
}

TEST(ScenarioAnalog, MonitorLinkAndPchTranscoderReachTheModule) {
  Crt e;
  Apply(R"(
[analog_monitor]
edid = "analog-04-SAM059A.bin"
pin_pair = 2
detect_us = 3000

[fdi]
lock_entries = [2, 5]
lock_us = 400

[pch_transcoder]
never_stops = true
)",
        e.machine);
  // Taken after the setup, so the difference below is the probe's own time. The clock counts
  // nanoseconds: detect_us = 3000 must cost at least 3000000.
  const uint64_t start = e.machine.Clock().Now();
  ASSERT_EQ(ProbeDisplayDevice(e.context, &e.Record()), EFI_SUCCESS);
  EXPECT_GE(e.machine.Clock().Now() - start, 3000000u);
  EXPECT_EQ(e.Record().Connected, 1);
  ASSERT_NE(e.Record().Edid, nullptr);
  // An EDID packs three letters into two bytes, five bits each: S = 19, A = 1 and M = 13 give 0x4C
  // 0x2D, and the first byte is checked here.
  EXPECT_EQ(e.Record().Edid[0x08], 0x4C);  // "SAM"

  e.Light(engine_fixture::Timing1080p());
  const sim::FdiLinkState link = e.Fdi().State();
  EXPECT_TRUE(link.trained) << link.reason;
  // Entries 2 and 5 can both lock; the link is expected to settle on 2.
  EXPECT_EQ(link.entry, 2u);
  e.ClearLog();
  DisableAnalogOutput(e.context, &e.Record());
  EXPECT_TRUE(e.Pch().Running());  // never stops
}

// Every block builds its own Crt, so no setup carries over from one monitor to the next.
TEST(ScenarioAnalog, AMonitorWithoutLoadAndAFusedOffOutput) {
  {
    Crt e;
    Apply("[analog_monitor]\nload = false\n", e.machine);
    EXPECT_EQ(ProbeDisplayDevice(e.context, &e.Record()), EFI_NOT_FOUND);
  }
  {
    Crt e;
    // The fused-off output gives a device error, not the "not found" of a missing load. The two
    // [fdi] keys are only shown to be accepted here, since no link is trained.
    Apply(
        "[machine]\nanalog_fused_off = true\n[analog_monitor]\n[fdi]\nnever_locks = true\n"
        "lanes_inverted = true\n",
        e.machine);
    EXPECT_EQ(ProbeDisplayDevice(e.context, &e.Record()), EFI_DEVICE_ERROR);
    EXPECT_EQ(e.Monitor().Receive().reason, "the analog output is fused off");
  }
  {
    Crt e;
    Apply("[analog_monitor]\ndetect_never = true\n", e.machine);
    EXPECT_EQ(ProbeDisplayDevice(e.context, &e.Record()), EFI_NOT_FOUND);
  }
}

TEST(ScenarioAnalog, BadValuesAreNamed) {
  // The text on the right need only occur somewhere in the error. Where a section has two keys
  // that need or exclude each other, as with edid and pin_pair, the message shows which one is
  // blamed.
  const std::pair<const char*, const char*> cases[] = {
      {"[analog_monitor]\nedid = \"analog-04-SAM059A.bin\"", "analog_monitor.pin_pair: missing"},
      {"[analog_monitor]\npin_pair = 3", "analog_monitor.pin_pair: puts nothing on the pins"},
      {"[analog_monitor]\nedid = \"analog-04-SAM059A.bin\"\npin_pair = 0",
       "analog_monitor.pin_pair: 0 selects no pins"},
      {"[analog_monitor]\nedid = \"missing.bin\"\npin_pair = 2", "analog_monitor.edid"},
      {"[analog_monitor]\ndetect_us = 10\ndetect_never = true", "analog_monitor.detect_us"},
      {"[analog_monitor]\ndetect_us = 2000000", "analog_monitor.detect_us"},
      {"[analog_monitor]\nloud = true", "analog_monitor"},
      {"[fdi]\nlock_entries = [9]", "fdi.lock_entries[0]: expected a translation entry"},
      {"[fdi]\nlock_entries = [1, 1]", "fdi.lock_entries[1]: entry 1 is already listed"},
      {"[fdi]\nlock_entries = []", "fdi.lock_entries: empty"},
      {"[fdi]\nlock_us = 2000000", "fdi.lock_us"},
      {"[pch_transcoder]\nnever_stops = 1", "pch_transcoder.never_stops"},
      {"fdi = 3", "fdi: expected a table"},
      {"[machine]\nanalog_fused_off = \"yes\"", "machine.analog_fused_off"},
  };
  for (const auto& [text, message] : cases) {
    try {
      tools::ParseScenario(text, "test.toml", kEdidDir);
      // Reached only when parsing did not throw. It records the failure and lets the remaining
      // cases run.
      ADD_FAILURE() << text << " was accepted";
    } catch (const tools::ScenarioError& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
