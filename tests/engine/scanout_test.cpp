// The machine's scanout of a display set up by the engine's operations, in
// the order an output enable calls them, and the reasons it gives when one
// step is missing or wrong.
#include "sim/display/scanout.h"

#include <functional>

#include "module/engine/clocks.h"
#include "module/engine/fitter.h"
#include "module/engine/pipes.h"
#include "tests/engine/engine_fixture.h"

namespace {

using engine_fixture::Engine;
using engine_fixture::Output;
using engine_fixture::Timing1080p;

// The base of the simulated machine's stolen memory, which MapPages uses as the physical start of
// every mapping. It has to agree with the base the machine gets from WithStolenMemory, because
// that function leaves the base at its default.
constexpr uint32_t kStolen = 0x7C000000u;

sim::MachineConfig WithStolenMemory() {
  sim::MachineConfig config;
  config.stolenMemoryRam = true;  // 64 MB at 0x7C000000
  return config;
}

// Graphics pages [first, first + count) mapped onto stolen memory.
void MapPages(Engine& e, uint32_t first, uint32_t count) {
  // Entry first + k holds the physical page address with bit 0 set to mark it valid. The physical
  // side counts from k, not from first: with first = 0x800 and k = 1, entry 0x801 becomes
  // 0x7C001001, the second page of stolen memory.
  for (uint32_t k = 0; k < count; ++k) e.machine.Gfx().SetGttEntry(first + k, (kStolen + 4096 * k) | 1);
}

// The eDP panel on pipe A and the eDP transcoder at its native 1920x1080,
// 148500 kHz over 4 lanes at 270000 from the LCPLL, in state mode 1: the
// plane scans graphics address 0.
struct EdpPanel {
  Engine e{WithStolenMemory()};
  Output panel{4, 3, 0};
  DeviceTiming timing = Timing1080p();
  ModeDescriptor mode{1920, 1080, 60, 4};
  uint32_t stride = 7680;
  // The result Enable() expects from EnablePortPll. A case that stops the PLL from locking changes
  // it beforehand, so the expected failure does not fail the test and the remaining steps still
  // run.
  EFI_STATUS pllStatus = EFI_SUCCESS;

  EdpPanel() {
    tools::DisplayStateDescription saved;
    saved.pixelFormat = 3;  // plane format 6: 32 bits
    e.SaveState(1, saved);
    // 1080 rows of 7680 bytes are 8294400 bytes, exactly 2025 pages of 4096. One page fewer would
    // leave the bottom of the picture unmapped and the scanout refused.
    MapPages(e, 0, 2025);
    e.context->CurrentPipe = 0;
    e.context->CurrentTranscoder = 3;
    panel.panel.ColourDepth = 24;
    panel.Source(1);
    timing.HPolarity = 2;
    timing.VPolarity = 1;
  }

  // Runs the whole enable sequence from the current values of timing, mode and stride, so a test
  // can spoil one of them first and leave the rest consistent. The PLL result is checked with
  // EXPECT, which lets the sequence carry on after a lock failure, as the unlocked LCPLL case
  // needs.
  void Enable() {
    EXPECT_EQ(EnablePortPll(e.context, &panel.record, 270000, timing.PixelClockKhz), pllStatus);
    SelectPortClock(e.context, &panel.record, 270000);
    SetDpLinkMN(e.context, timing.PixelClockKhz, 270000, 4, 24);
    SetPipeSourceSize(e.context, mode.Width, mode.Height);
    ProgramTimingGroup(e.context, &panel.record, &timing, 24);
    SetupPrimaryPlane(e.context, stride);
    SetPlanePixelFormat(e.context);
    EnablePrimaryPlane(e.context);
    EnableDdiFunction(e.context, &panel.record, 4, &mode, &timing);
    SetSyncPolarity(e.context, &timing);
    SetMsaMisc(e.context, &panel.record);
    EnableTranscoder(e.context);
  }
  sim::Scanout Scanout(uint32_t pipe = 0) { return sim::DeriveScanout(e.machine, pipe); }
};

// The refresh rate follows from the derived clock and the totals: 148500000 / (2200 * 1125) = 60
// Hz. The clock has a tolerance of 1 kHz here, whereas the WRPLL test below expects its value
// exactly. Pipe B was not set up, so asking for it must give an unlit result.
TEST(Scanout, EdpPanelAtItsNativeSize) {
  EdpPanel p;
  p.Enable();
  const sim::Scanout s = p.Scanout();
  ASSERT_TRUE(s.lit) << s.reason;
  EXPECT_EQ(s.transcoder, std::optional<uint32_t>(3));
  EXPECT_EQ(s.port, std::optional<uint32_t>(0));
  EXPECT_EQ(s.clock, "LCPLL");
  EXPECT_EQ(s.ddiMode, 2u);
  EXPECT_EQ(s.width, 1920u);
  EXPECT_EQ(s.height, 1080u);
  EXPECT_EQ(s.bytesPerPixel, 4u);
  EXPECT_EQ(s.stride, 7680u);
  EXPECT_EQ(s.surfaceAddress, 0u);
  EXPECT_FALSE(s.fitted);
  EXPECT_EQ(s.windowWidth, 1920u);
  EXPECT_EQ(s.hTotal, 2200u);
  EXPECT_EQ(s.vTotal, 1125u);
  EXPECT_NEAR(s.pixelClockKhz, 148500, 1);
  EXPECT_NEAR(s.refreshHz, 60.0, 0.001);
  EXPECT_FALSE(sim::DeriveScanout(p.e.machine, 1).lit);
}

TEST(Scanout, HdmiOnAWrpllScaledByThePanelFitter) {
  Engine e{WithStolenMemory()};
  tools::DisplayStateDescription saved;
  saved.pixelFormat = 3;
  saved.scalingMode = 2;  // centred
  saved.surfaceAddress = 0x00800000;
  e.SaveState(2, saved);
  // Surface 0x00800000 divided by 4096 is graphics page 0x800, and 768 rows of 4096 bytes take one
  // page each.
  MapPages(e, 0x800, 768);
  e.context->CurrentPipe = 1;
  e.context->CurrentTranscoder = 1;
  Output hdmi(3, 4, 1);
  hdmi.Source(3);
  DeviceTiming timing = Timing1080p();
  const ModeDescriptor mode{1024, 768, 60, 4};
  ASSERT_EQ(EnablePortPll(e.context, &hdmi.record, 0, timing.PixelClockKhz), EFI_SUCCESS);
  SelectPortClock(e.context, &hdmi.record, 0);
  SelectTranscoderClock(e.context, &hdmi.record);
  SetPipeSourceSize(e.context, 1024, 768);
  ProgramTimingGroup(e.context, &hdmi.record, &timing, 24);
  PanelFitterOn(e.context, &mode, &timing);
  SetupPrimaryPlane(e.context, 4096);
  SetPlanePixelFormat(e.context);
  EnablePrimaryPlane(e.context);
  EnableDdiFunction(e.context, &hdmi.record, 0, &mode, &timing);
  EnableTranscoder(e.context);
  const sim::Scanout s = sim::DeriveScanout(e.machine, 1);
  ASSERT_TRUE(s.lit) << s.reason;
  EXPECT_EQ(s.clock, "WRPLL 1");
  EXPECT_EQ(s.ddiMode, 0u);
  EXPECT_EQ(s.surfaceAddress, 0x00800000u);
  EXPECT_TRUE(s.fitted);
  // Centring leaves half of the unused area on either side: (1920 - 1024) / 2 = 448 and (1080 -
  // 768) / 2 = 156.
  EXPECT_EQ(s.windowX, 448u);
  EXPECT_EQ(s.windowY, 156u);
  EXPECT_EQ(s.windowWidth, 1024u);
  EXPECT_EQ(s.activeWidth, 1920u);
  EXPECT_EQ(s.pixelClockKhz, 148500.0);
  EXPECT_NEAR(s.refreshHz, 60.0, 0.001);

  // Transcoder B clocked from port C while its DDI function drives port B.
  e.Write(0x46108, 0x80000000u);
  // The write before this one gives port C a clock selection, so the refusal comes from the
  // mismatch and not from a port without a clock. This one moves the transcoder's own selection to
  // port C while its DDI function stays on port B.
  e.Write(0x46144, 0x60000000u);
  const sim::Scanout crossed = sim::DeriveScanout(e.machine, 1);
  EXPECT_FALSE(crossed.lit);
  EXPECT_EQ(crossed.reason, "transcoder B drives port B but takes its clock from port C");
}

// Every case starts from a fresh EdpPanel that would light up and spoils one thing, so the reason
// can be traced to that change. Inputs of the sequence have to change in before; registers that
// Enable() writes have to change in after, or they would be overwritten.
TEST(Scanout, RefusesASetUpThatDoesNotAddUp) {
  struct Case {
    const char* reason;  // a part of the reason given
    std::function<void(EdpPanel&)> before;  // changes to the set-up
    std::function<void(EdpPanel&)> after;   // changes once it is enabled
  };
  // The sync case starts at 1920 + 1 = 1921 and ends at 1921 + 321 = 2242, beyond the total of
  // 2200. In the M/N case, 400000 kHz at 24 bits needs 9.6 Gbit/s, while four lanes at 270000
  // carry 8.64. Clearing entry 0x400 makes a hole at 0x400000, inside the surface and not at its
  // start.
  const Case cases[] = {
      {"plane A is off", nullptr, [](EdpPanel& p) { DisablePrimaryPlane(p.e.context); }},
      {"plane A is on a stopped transcoder",
       nullptr,
       [](EdpPanel& p) { EXPECT_EQ(DisableTranscoder(p.e.context), EFI_SUCCESS); }},
      {"LCPLL not locked",
       [](EdpPanel& p) {
         p.e.machine.Display().Plls().SetNeverLock(sim::Pll::Lcpll, true);
         p.pllStatus = EFI_DEVICE_ERROR;
       },
       nullptr},
      {"port A has no clock", nullptr, [](EdpPanel& p) { PortClockOff(&p.panel.record); }},
      {"transcoder eDP DDI function is off", nullptr, [](EdpPanel& p) { DisableDdiFunction(p.e.context); }},
      {"transcoder eDP DDI mode 7 is none of HDMI (0), DVI (1), DP (2), FDI (4)", nullptr,
       [](EdpPanel& p) { p.e.Write(0x6F400, p.e.Read(0x6F400) | 0x7000000); }},
      {"plane A stride 4096 shorter than a row of 7680 bytes", [](EdpPanel& p) { p.stride = 4096; }, nullptr},
      {"pipe A source 1024x768 does not match the active area 1920x1080",
       [](EdpPanel& p) { p.mode = {1024, 768, 60, 4}; }, nullptr},
      {"panel fitter A window 1920x1200 at (0, 0) larger than the active area 1920x1080", nullptr,
       [](EdpPanel& p) {
         // The window grows to 1200 lines, 120 more than the active area. The enable value written
         // next keeps bit 23 set, because without it the scanout would be refused for the reason
         // tested in the following case.
         p.e.Write(0x68074, (1920u << 16) | 1200);
         p.e.Write(0x68080, 0x80800000u);
       }},
      {"panel fitter A is enabled without bit 23", nullptr,
       [](EdpPanel& p) { p.e.Write(0x68080, 0x80000000u); }},
      {"plane A surface 0x00000000 not mapped by the translation table (graphics page 0x00400000",
       [](EdpPanel& p) { p.e.machine.Gfx().SetGttEntry(0x400, 0); }, nullptr},
      {"transcoder eDP data M/N", [](EdpPanel& p) { p.timing.PixelClockKhz = 400000; }, nullptr},
      {"transcoder eDP interlace field 2 is neither progressive (0) nor interlaced (1)", nullptr,
       [](EdpPanel& p) { p.e.Write(0x7F008, p.e.Read(0x7F008) | 0x400000); }},
      {"transcoder eDP horizontal sync 1921 to 2242 is not inside the blank 1920 to 2200",
       [](EdpPanel& p) { p.timing.HSyncOffset = 1; p.timing.HSyncWidth = 321; }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    EdpPanel p;
    if (c.before) c.before(p);
    p.Enable();
    if (c.after) c.after(p);
    const sim::Scanout s = p.Scanout();
    EXPECT_FALSE(s.lit);
    // The case text is matched as a substring, so it may leave out the variable tail of a reason,
    // such as the M/N values.
    EXPECT_NE(s.reason.find(c.reason), std::string::npos) << s.reason;
  }
}

}  // namespace
