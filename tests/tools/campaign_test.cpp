// The fault campaign: which sites a recording boot shows, what each armed
// fault does to the machine, how a boot is judged, and whole campaigns
// over targets that crash, hang, scribble or succeed.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "module/display/edid.h"
#include "module/encoders/aux_channel.h"
#include "module/engine/gmbus.h"
#include "sim/devices/i2c.h"
#include "tests/support/program.h"
#include "tests/support/side_channel_fixture.h"
#include "tools/campaign.h"

namespace {

using tools::CampaignReport;
using tools::CampaignRun;
using tools::CampaignTarget;
using tools::Fault;
using tools::FaultKind;
using tools::Observation;

// The records a sequence of accesses leaves, for the wait finder.
sim::Access Read(uint32_t offset, uint32_t value, sim::RegionId region = sim::RegionId::GfxMmio) {
  return sim::Access{0, sim::AccessKind::MemRead, 4, region, 0, offset, value};
}
sim::Access Write(uint32_t offset, uint32_t value) {
  return sim::Access{0, sim::AccessKind::MemWrite, 4, sim::RegionId::GfxMmio, 0, offset, value};
}
sim::Access Port() { return sim::Access{0, sim::AccessKind::IoRead, 4, sim::RegionId::None, 0xCFC, 0, 0}; }

TEST(CampaignWaits, ARepeatedReadIsAWaitWhateverStandsBetweenOnThePortSide) {
  struct Case {
    const char* name;
    std::vector<sim::Access> records;
    size_t waits;
    uint64_t firstRead, reads;  // of the first wait
  };
  const Case cases[] = {
      {"reads with configuration accesses between",
       {Read(0x45400, 0), Port(), Port(), Read(0x45400, 0), Port(), Read(0x45400, 1)}, 1, 1, 3},
      {"a single read is no wait", {Read(0x45400, 1), Write(0x45400, 3)}, 0, 0, 0},
      {"a value read twice is no wait", {Read(0x64014, 7), Read(0x64014, 7)}, 0, 0, 0},
      {"a poll that never sees its change",
       {Read(0x45400, 0), Read(0x45400, 0), Read(0x45400, 0)}, 1, 1, 3},
      {"a write ends the run",
       {Read(0x100, 0), Write(0x100, 1), Read(0x100, 0), Read(0x100, 4)}, 1, 2, 2},
      {"alternating registers are not one register's wait",
       {Read(0x100, 0), Read(0x104, 0), Read(0x100, 0), Read(0x104, 0)}, 0, 0, 0},
      {"reads of RAM and the aperture are not registers",
       {Read(0x10, 0, sim::RegionId::Ram), Read(0x10, 0, sim::RegionId::Ram),
        Read(0x20, 0, sim::RegionId::Aperture), Read(0x20, 0, sim::RegionId::Aperture)}, 0, 0, 0},
      {"the chipset block's registers count",
       {Read(0x428, 0, sim::RegionId::Chipset), Read(0x428, 1, sim::RegionId::Chipset)}, 1, 1, 2},
      {"the ordinal counts every earlier read of the register",
       {Read(0xC5108, 0), Write(0xC5100, 5), Read(0xC5108, 0), Read(0xC5108, 0x800)}, 1, 2, 2},
  };
  for (const Case& c : cases) {
    tools::WaitFinder finder;
    for (const sim::Access& a : c.records) finder.Feed(a);
    const std::vector<tools::RegisterWait> waits = finder.Finish();
    ASSERT_EQ(waits.size(), c.waits) << c.name;
    if (c.waits == 0) continue;
    EXPECT_EQ(waits[0].firstRead, c.firstRead) << c.name;
    EXPECT_EQ(waits[0].reads, c.reads) << c.name;
  }
}

// A machine whose MMIO window decodes, with a DP sink on port B and an
// EDID EEPROM on pin pair 5, both holding a real monitor's EDID.
struct SideChannelBench {
  testing_side::SideChannelMachine bench;
  std::vector<uint8_t> edid = testing_side::SharedEdid("digital-00-DELA097");
  SideChannelBench() {
    bench.machine.Display().Aux().Plug(1).SetEdid(edid);
    bench.machine.Display().Gmbus().Bus(5).Attach(sim::kEdidEepromAddress,
                                                   sim::MakeEdidEeprom(edid));
    AuxSetupPchChannel(&bench.context, 0xE4110);
  }
  EFI_STATUS AuxEdid(uint8_t* out) { return AuxReadEdid(0xE4110, out, 128); }
  EFI_STATUS GmbusEdid(uint8_t* out) { return GmbusRead(5, 0xA0, 128, 0, out); }
  std::vector<std::string> EventsOf(const std::string& source) {
    std::vector<std::string> out;
    for (const sim::Event& e : bench.machine.Log().Events()) {
      if (e.source == source) out.push_back(e.text);
    }
    return out;
  }
};

size_t CountContaining(const std::vector<std::string>& lines, const std::string& text) {
  size_t n = 0;
  for (const std::string& l : lines) n += l.find(text) != std::string::npos ? 1 : 0;
  return n;
}

TEST(CampaignFaults, AuxFaultsAnswerAtTheirMessageAndDeferAndSilenceLastForEver) {
  struct Case {
    FaultKind kind;
    uint64_t ordinal;
    const char* reply;  // what the faulted messages are answered
    size_t faulted;     // how many of the messages sent get it
  };
  // The EDID read sends 10 messages when every one is answered.
  const Case cases[] = {{FaultKind::AuxNack, 3, "NACK (campaign fault)", 1},
                        {FaultKind::AuxDefer, 3, "DEFER (campaign fault)", 0},
                        {FaultKind::AuxNoReply, 3, "no reply (campaign fault)", 0}};
  for (const Case& c : cases) {
    SideChannelBench b;
    Fault f;
    f.kind = c.kind;
    f.ordinal = c.ordinal;
    f.channel = 1;
    const auto reached = tools::ArmFault(b.bench.machine, f);
    uint8_t edid[128];
    (void)b.AuxEdid(edid);
    // The messages that went out (a start with no message size, as the
    // channel set-up makes, never reaches the wire).
    std::vector<std::string> aux;
    for (const std::string& e : b.EventsOf("aux")) {
      if (e.find(" -> ") != std::string::npos && e.find("message size") == std::string::npos) {
        aux.push_back(e);
      }
    }
    ASSERT_GE(aux.size(), 3u) << tools::FaultKindName(c.kind);
    EXPECT_EQ(CountContaining({aux[0], aux[1]}, "campaign fault"), 0u);
    EXPECT_NE(aux[2].find(c.reply), std::string::npos) << aux[2];
    // NACK hits its message alone; DEFER and silence every later one.
    const size_t expected = c.faulted != 0 ? c.faulted : aux.size() - 2;
    EXPECT_EQ(CountContaining(aux, "campaign fault"), expected) << tools::FaultKindName(c.kind);
    EXPECT_TRUE(tools::FaultReached(b.bench.machine, f, reached));
  }
}

TEST(CampaignFaults, AnI2cNakRefusesOneAcknowledgedStart) {
  SideChannelBench clean;
  uint8_t edid[128];
  ASSERT_EQ(clean.GmbusEdid(edid), EFI_SUCCESS);
  ASSERT_EQ(std::memcmp(edid, clean.edid.data(), 128), 0);

  SideChannelBench b;
  Fault f;
  f.kind = FaultKind::I2cNak;
  f.ordinal = 2;  // the data phase's START, after the index cycle's
  const auto reached = tools::ArmFault(b.bench.machine, f);
  EXPECT_EQ(b.GmbusEdid(edid), EFI_DEVICE_ERROR);
  EXPECT_EQ(CountContaining(b.EventsOf("gmbus"), "no acknowledge"), 1u);
  EXPECT_TRUE(tools::FaultReached(b.bench.machine, f, reached));
}

TEST(CampaignFaults, AStuckRegisterReadsItsValueFromItsReadOnWhileTheModelGoesOn) {
  testing_side::SideChannelMachine bench;
  sim::RegisterFile& mmio = bench.machine.Gfx().Mmio();
  Fault f;
  f.kind = FaultKind::RegisterStuck;
  f.offset = 0xC5108;  // GMBUS2: reading its in-use bit as 0 takes the semaphore
  f.fromRead = 2;
  f.value = 0x00000A00;
  tools::ArmFault(bench.machine, f);
  EXPECT_EQ(GfxMmioRead32(0xC5108) & 0x8000u, 0u);   // read 1: the model's answer, taken
  EXPECT_EQ(GfxMmioRead32(0xC5108), 0x00000A00u);    // read 2 on: stuck
  EXPECT_EQ(GfxMmioRead32(0xC5108), 0x00000A00u);
  EXPECT_TRUE(bench.machine.Display().Gmbus().SemaphoreTaken());
  // An unmodelled register: its writes still land, its reads stay stuck.
  Fault plain = f;
  plain.offset = 0x4F000;
  plain.fromRead = 1;
  plain.value = 7;
  tools::ArmFault(bench.machine, plain);
  GfxMmioWrite32(0x4F000, 0x55);
  EXPECT_EQ(mmio.Peek(0x4F000), 0x55u);
  EXPECT_EQ(GfxMmioRead32(0x4F000), 7u);
}

TEST(CampaignFaults, TheNthAllocationAloneIsRefused) {
  testing_side::SideChannelMachine bench;
  Fault f;
  f.kind = FaultKind::AllocationFails;
  f.ordinal = 2;
  const auto reached = tools::ArmFault(bench.machine, f);
  EXPECT_FALSE(tools::FaultReached(bench.machine, f, reached));
  EXPECT_NE(bench.machine.Pei().Allocate(16), nullptr);
  EXPECT_EQ(bench.machine.Pei().Allocate(16), nullptr);
  EXPECT_NE(bench.machine.Pei().Allocate(16), nullptr);
  EXPECT_TRUE(tools::FaultReached(bench.machine, f, reached));
}

Observation Completed(uint32_t status = EFI_SUCCESS) {
  Observation o;
  o.services = {{"InitializeGraphics", status}, {"GetSaveStateLocator", EFI_SUCCESS}};
  o.panel = {true, false, "panel supply off"};
  o.handedOut = {{"GetSaveStateLocator", 0x10000000u}};
  return o;
}

TEST(CampaignVerdict, ErrorsAndDarkBootsPassEverythingElseFails) {
  Observation lit = Completed();
  lit.panel = {true, true, ""};
  lit.displayLit = true;
  struct Case {
    const char* name;
    Observation run;
    const Observation* baseline;
    bool failed;
    const char* outcome;
  };
  Observation hang;
  hang.hang = true;
  hang.virtualTimeNs = 12'000'000'000ull;
  Observation unmapped = Completed();
  unmapped.unmapped = {"read at 0xF0000000"};
  unmapped.unmappedCount = 1;
  Observation scribbled = Completed(EFI_DEVICE_ERROR);
  scribbled.saveStateChanges = {"byte 0x60: 0x00 became 0x01"};
  Observation moved = Completed();
  moved.handedOut["GetSaveStateLocator"] = 0u;
  Observation darkClaimingLit = Completed();
  darkClaimingLit.panel = {true, false, "panel supply off"};
  darkClaimingLit.displayLit = true;
  Observation noPanel = Completed();
  noPanel.panel = {false, false, "the machine has no built-in panel"};
  Observation darkUnnamed = Completed();
  darkUnnamed.panel = {true, false, ""};
  Observation unreached = Completed();
  unreached.faultReached = false;
  const Observation base = Completed();
  const Case cases[] = {
      {"error status", Completed(EFI_OUT_OF_RESOURCES), &base, false,
       "error 0x80000009 (out of resources) from InitializeGraphics"},
      {"dark with its reason", Completed(), &base, false, "dark: panel supply off"},
      {"no panel on the machine", noPanel, &base, false, "dark: the machine has no built-in panel"},
      {"lit", lit, &lit, false, "lit"},
      {"hang", hang, &base, true, "hang: still running at 12000.000 ms"},
      {"unmapped access", unmapped, &base, true, "faulty; dark"},
      {"save state written", scribbled, &base, true, "faulty; error 0x80000007"},
      {"success with another hand-out", moved, &base, true, "wrong result; dark"},
      // The flag stands for the bring-up's success, which a failed mode
      // set does not take away: noted, not failed.
      {"display-lit flag over a dark panel", darkClaimingLit, &lit, false,
       "dark: panel supply off"},
      {"the same flag when the recording was dark too", darkClaimingLit, &darkClaimingLit, false,
       "dark: panel supply off"},
      {"dark without a reason", darkUnnamed, &base, true, "wrong result; dark: no reason named"},
      {"fault never reached", unreached, &base, true, "faulty; dark"},
  };
  for (const Case& c : cases) {
    const tools::Verdict v = tools::Judge(c.run, c.baseline);
    EXPECT_EQ(v.failed, c.failed) << c.name << ": " << v.outcome;
    EXPECT_EQ(v.outcome.rfind(c.outcome, 0), 0u) << c.name << ": " << v.outcome;
  }
  const auto noted = [](const tools::Verdict& v) {
    for (const std::string& d : v.details) {
      if (d.find("display-lit flag is set over a dark panel") != std::string::npos) return true;
    }
    return false;
  };
  EXPECT_TRUE(noted(tools::Judge(darkClaimingLit, &lit)));
  EXPECT_FALSE(noted(tools::Judge(darkClaimingLit, &darkClaimingLit)));
}

TEST(CampaignVerdict, OnlyTheDisplayLitFlagAndTheRangeListMayChange) {
  const std::vector<uint8_t> before = tools::SaveStateBuilder()
                                          .Header(2)
                                          .PciResources({})
                                          .End()
                                          .Build();
  // The PCI resource record is the first: its range list at 0x50 + 8 + 0x78.
  struct Case {
    size_t byte;
    uint8_t flip;
    bool allowed;
  };
  const Case cases[] = {{0x0C, 0x02, true},  {0x0C, 0x01, false}, {0xD0, 0xFF, true},
                        {0xE3, 0xFF, true},  {0xE4, 0x01, false}, {0xCF, 0x01, false},
                        {0x58, 0x01, false}};
  for (const Case& c : cases) {
    std::vector<uint8_t> after = before;
    after[c.byte] ^= c.flip;
    EXPECT_EQ(tools::SaveStateChanges(before, after).empty(), c.allowed)
        << "byte " << c.byte << " flip " << int(c.flip);
  }
  // A record whose length reaches past the blob is still walked: the
  // memory behind the blob is the save state's, up to 16 MB (the fuzz
  // target's first finding, kept in fuzz/regressions/save_state).
  std::vector<uint8_t> longer = before;
  longer[0x54] = 0x94;
  longer[0x55] = 0x31;
  longer.resize(0x100);
  std::vector<uint8_t> written = longer;
  written[0xD0] = 1;
  EXPECT_TRUE(tools::SaveStateChanges(longer, written).empty());
  // Past the 1024th record nothing is the module's: 1024 empty aperture
  // records, then a PCI resource record whose range list is written.
  const size_t pci = 0x50 + 1024 * 8;
  std::vector<uint8_t> chain(pci + 0x94, 0);
  std::memcpy(chain.data(), "DSSD", 4);
  for (size_t at = 0x50; at < pci; at += 8) {
    chain[at] = 3;
    chain[at + 4] = 8;
  }
  chain[pci] = 2;
  chain[pci + 4] = 0x94;
  std::vector<uint8_t> tail = chain;
  tail[pci + 8 + 0x78] = 1;
  EXPECT_FALSE(tools::SaveStateChanges(chain, tail).empty());
}

// A target that runs `boot` after placing the notebook's save state.
CampaignTarget Target(const std::string& name, std::function<tools::BootReport(sim::Machine&)> boot) {
  CampaignTarget t = tools::ScenarioTarget(tools::DefaultScenario());
  t.name = name;
  t.boot = std::move(boot);
  return t;
}

size_t CountKind(const CampaignReport& r, FaultKind kind) {
  size_t n = 0;
  for (const CampaignRun& run : r.runs) n += run.site.fault.kind == kind ? 1 : 0;
  return n;
}

const CampaignRun* FindRun(const CampaignReport& r, const std::string& where) {
  for (const CampaignRun& run : r.runs) {
    if (run.site.where.find(where) != std::string::npos) return &run;
  }
  return nullptr;
}

std::string Table(const CampaignReport& r) { return tools::FormatCampaignText(r); }

TEST(Campaign, EverySiteOfABootWithSideChannelsIsFaultedAndBounded) {
  const std::vector<uint8_t> edid = testing_side::SharedEdid("digital-00-DELA097");
  CampaignTarget t = Target("side channels", [](sim::Machine& m) {
    tools::BootReport r = tools::Boot(m);
    DriverContext context{};
    context.PeiServices = m.Pei().Services();
    context.PchRawClockMhz = 125;
    AuxSetupPchChannel(&context, 0xE4110);
    ExternalConfig hdmiConfig{};
    hdmiConfig.DdcPinPair = 5;
    DisplayDevice dp{}, hdmi{};
    dp.DeviceClass = hdmi.DeviceClass = DEVICE_CLASS_EXTERNAL;
    dp.OutputType = OUTPUT_TYPE_DP;
    dp.PortIndex = 1;
    hdmi.OutputType = OUTPUT_TYPE_HDMI;
    hdmi.OutputConfig = &hdmiConfig;
    r.services.push_back({"ReadEdid over AUX", ReadEdid(&context, &dp)});
    r.services.push_back({"ReadEdid over GMBUS", ReadEdid(&context, &hdmi)});
    return r;
  });
  const auto prepare = t.prepare;
  t.prepare = [prepare, edid](sim::Machine& m) {
    prepare(m);
    m.Display().Aux().Plug(1).SetEdid(edid);
    m.Display().Gmbus().Bus(5).Attach(sim::kEdidEepromAddress, sim::MakeEdidEeprom(edid));
  };
  tools::CampaignOptions options;
  options.jobs = 4;
  const CampaignReport r = tools::RunCampaign(t, options);
  ASSERT_FALSE(r.recording.verdict.failed) << Table(r);
  EXPECT_EQ(r.Failures(), 0u) << Table(r);
  // Every AUX message thrice (the notebook panel's 29 and the 10 of the
  // EDID read on port B), every acknowledged START once.
  EXPECT_EQ(CountKind(r, FaultKind::AuxNoReply), 39u) << Table(r);
  EXPECT_EQ(CountKind(r, FaultKind::AuxNack), 39u);
  EXPECT_EQ(CountKind(r, FaultKind::AuxDefer), 39u);
  EXPECT_GE(CountKind(r, FaultKind::I2cNak), 2u);
  // Waits on the power well, the AUX B control register and GMBUS2,
  // found from the accesses alone.
  for (const char* reg : {"mmio 0x45400", "mmio 0xe4110", "mmio 0xc5108"}) {
    EXPECT_NE(FindRun(r, reg), nullptr) << reg << "\n" << Table(r);
  }
  // The notebook's allocations and the two EDID buffers.
  EXPECT_EQ(CountKind(r, FaultKind::AllocationFails), 37u) << Table(r);
  // The first message on port B (after the panel's on port A).
  const CampaignRun* silent = FindRun(r, "AUX B message #");
  ASSERT_NE(silent, nullptr);
  EXPECT_NE(silent->site.where.find("I2C write (MOT) 0x50 length 1"), std::string::npos)
      << silent->site.where;
  for (const CampaignRun& run : r.runs) {
    EXPECT_LE(run.virtualTimeNs, r.timeLimitNs) << run.site.where;
  }
}

TEST(Campaign, CrashesHangsAndScribblesAreFailuresTheCampaignSurvives) {
  struct Case {
    const char* name;
    std::function<void(sim::Machine&)> misdeed;
    const char* outcome;
  };
  const Case cases[] = {
      {"crash", [](sim::Machine&) { std::raise(SIGSEGV); }, "crash: signal 11"},
      {"hang", [](sim::Machine& m) { for (;;) m.Stall(1000); }, "hang: still running"},
      {"save state written",
       [](sim::Machine& m) { static_cast<uint8_t*>(m.PhysToPointer(0x10000060))[0] ^= 1; },
       "faulty;"},
      {"unmapped access", [](sim::Machine& m) { (void)m.PhysRead32(0xF8000000u); }, "faulty;"},
  };
  for (const Case& c : cases) {
    // The misdeed comes right after the context allocation, so the first
    // allocation's fault avoids it and every other run meets it.
    const auto misdeed = c.misdeed;
    CampaignTarget t = Target(c.name, [misdeed](sim::Machine& m) {
      tools::BootReport r = tools::Boot(m);
      if (m.Pei().PoolAllocations() > 18) misdeed(m);
      return r;
    });
    tools::CampaignOptions options;
    options.jobs = 4;
    // The boot and the 5 s the machine then runs on, with room to spare.
    options.recordingLimitNs = 8'000'000'000ull;
    options.timeLimitNs = 8'000'000'000ull;
    const CampaignReport r = tools::RunCampaign(t, options);
    const std::string& outcome = r.recording.verdict.outcome;
    EXPECT_TRUE(r.recording.verdict.failed) << c.name;
    // Under ASan a SEGV is the sanitizer's to report.
    const bool sanitized = std::string(c.name) == "crash" &&
                           outcome.rfind("sanitizer report: AddressSanitizer: SEGV", 0) == 0;
    EXPECT_TRUE(outcome.rfind(c.outcome, 0) == 0 || sanitized) << c.name << ": " << outcome;
    EXPECT_NE(r.Failures(), 0u) << c.name;
  }
}

#if defined(__SANITIZE_ADDRESS__)
TEST(Campaign, ASanitizerReportIsAFailureWithItsSummary) {
  CampaignTarget t = Target("overflow", [](sim::Machine& m) {
    tools::BootReport r = tools::Boot(m);
    std::vector<uint8_t> v(8);
    volatile uint8_t* p = v.data();
    p[8] = 1;
    return r;
  });
  const CampaignReport r = tools::RunCampaign(t, {});
  EXPECT_TRUE(r.recording.verdict.failed);
  EXPECT_EQ(r.recording.verdict.outcome.rfind("sanitizer report: AddressSanitizer", 0), 0u)
      << r.recording.verdict.outcome;
}
#endif

TEST(CampaignCli, TheNotebookCampaignListsEveryAllocationAndWaitAndPasses) {
  const testing_support::ProgramResult r = testing_support::RunProgram("campaign");
  EXPECT_EQ(r.exit, 0) << r.out;
  // The machine's view of the panel: lit in the recording boot, and dark
  // with its reason and cause where a fault left it dark.
  for (const char* line : {"campaign: notebook", "recording boot: lit,", "allocation #1 (",
                           "allocation #19 (", "register stuck    mmio 0x45400 from read 2",
                           "error 0x80000007 (device error) from InitializeGraphics",
                           "dark: panel supply off (the last link training failed: link not "
                           "trained at 270000 kHz",
                           "the display-lit flag is set over a dark panel", "failed"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  }
  const testing_support::ProgramResult j = testing_support::RunProgram("campaign --json");
  const auto json = nlohmann::json::parse(j.out);
  EXPECT_EQ(json["failures"], 0);
  // The lit notebook's 35 allocations, then its waits, the first on the power well.
  EXPECT_EQ(json["runs"].size(), 157u);
  EXPECT_EQ(json["runs"][34]["fault"], "allocation fails");
  EXPECT_EQ(json["runs"][35]["fault"], "register stuck");
  EXPECT_EQ(json["runs"][35]["offset"], 0x45400);
}

}  // namespace
