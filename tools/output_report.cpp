/*
 * Flattens the composed picture of each display into a report, adds the time it first lit, and
 * renders the result as text or JSON. ReadOutputs builds the reports through ToReport and then
 * fills in firstLight from the machine's separate record, so a report made by ToReport alone has
 * none. FormatOutputs nests DescribeLit and FormatFirstLight for each display. The module's own
 * display-lit flag reaches only the text form, passed in by the caller.
 */
#include "tools/output_report.h"

#include <fmt/format.h>

#include "sim/machine.h"

namespace tools {

namespace {

std::string Ms(uint64_t ns) { return fmt::format("{:.3f} ms", double(ns) / 1e6); }

}  // namespace

OutputReport ToReport(const sim::OutputPicture& p) {
  OutputReport r;
  r.port = p.port;
  r.display = p.display;
  r.lit = p.lit;
  r.reason = p.reason;
  r.cause = p.cause;
  r.width = p.width;
  r.height = p.height;
  // Refresh rate and source size are taken only from a lit output that has a scanout. Otherwise
  // they keep their defaults, so a dark display reports 0 Hz and a 0x0 source.
  if (p.lit && p.scanout) {
    r.refreshHz = p.scanout->refreshHz;
    r.fitted = p.scanout->fitted;
    r.sourceWidth = p.scanout->width;
    r.sourceHeight = p.scanout->height;
  }
  r.linkRateKhz = p.linkRateKhz;
  r.lanes = p.lanes;
  r.brightnessPerMille = p.brightnessPerMille;
  r.signal = p.signal;
  return r;
}

std::vector<OutputReport> ReadOutputs(sim::Machine& machine) {
  std::vector<OutputReport> out;
  for (const sim::OutputPicture& p : sim::ComposeOutputs(machine, sim::Compose::StateOnly)) {
    OutputReport r = ToReport(p);
    // First light is looked up by port, independently of the present state, so a display that is
    // dark now can still carry one.
    r.firstLight = machine.Light().Of(p.port);
    out.push_back(std::move(r));
  }
  return out;
}

std::string DescribeLit(const OutputReport& r) {
  std::string out = fmt::format("{}x{} at {:.2f} Hz", r.width, r.height, r.refreshHz);
  // The fitter can be in use without changing the size. A 1280x720 source on a 1920x1080 panel is
  // called scaled; a 1920x1080 source on the same panel is called unscaled.
  if (r.fitted && (r.sourceWidth != r.width || r.sourceHeight != r.height)) {
    out += fmt::format(" (the {}x{} source scaled by the panel fitter)", r.sourceWidth, r.sourceHeight);
  } else if (r.fitted) {
    out += " (through the panel fitter, unscaled)";
  }
  // A link rate or brightness of 0 stands for nothing to report, and that part is left out of the
  // line.
  if (r.linkRateKhz != 0) out += fmt::format(", link {} kHz x {} lanes", r.linkRateKhz, r.lanes);
  if (r.brightnessPerMille != 0) {
    // Integer division and remainder turn per mille into a percentage with one decimal: 783 gives
    // 78 and 3, printed as 78.3%.
    out += fmt::format(", backlight {}.{}%", r.brightnessPerMille / 10, r.brightnessPerMille % 10);
  }
  return out;
}

// Splits the time to first light into stalls, panel delays and accesses, each as a total followed
// by its parts in parentheses. The lines are indented to sit below a port's entry in
// FormatOutputs.
std::string FormatFirstLight(const sim::FirstLightBreakdown& b) {
  std::string out = fmt::format("    first light at {}:\n", Ms(b.atNs));
  std::string lengths;
  uint32_t shown = 0;
  for (const sim::FirstLightBreakdown::Stalls& s : b.stalls) {
    if (s.count == 0) continue;
    // The counter moves only for lengths that occurred, so the separator is right even when the
    // first entries are skipped: counts 0, 3 and 1 give two items with one comma.
    lengths += fmt::format("{}{} us x {}", shown++ == 0 ? "" : ", ", s.microseconds, s.count);
  }
  // With no stall at all the list is empty, and the parentheses go with it.
  out += fmt::format("      stalls of the sequence: {}{}\n", Ms(b.StallNs()),
                     lengths.empty() ? "" : " (" + lengths + ")");
  out += fmt::format("      the panel's own delays: {} (power-up {}, hot-plug {}, link training {}, "
                     "power-on to backlight {})\n",
                     Ms(b.PanelWaitNs()), Ms(b.powerUpNs), Ms(b.hotPlugNs), Ms(b.trainingNs),
                     Ms(b.backlightDelayNs));
  out += fmt::format("      register and port accesses: {} ({} port accesses, {}; {} device-memory "
                     "accesses, {}; {} interrupt-flag saves and restores, {})\n",
                     Ms(b.accessNs), b.portAccesses, Ms(b.portAccessNs), b.memoryAccesses,
                     Ms(b.memoryAccessNs), b.flagAccesses, Ms(b.flagAccessNs));
  // Idle time appears only when there was some; the JSON form always gives it.
  if (b.idleNs != 0) out += fmt::format("      the machine idle after the module returned: {}\n", Ms(b.idleNs));
  return out;
}

std::string FormatOutputs(const std::vector<OutputReport>& outputs, bool displayLitFlag) {
  if (outputs.empty()) return {};
  std::string out = "displays (as the machine sees them):\n";
  for (const OutputReport& r : outputs) {
    out += fmt::format("  port {}, {}: ", char('A' + r.port), r.display);
    if (r.lit) {
      out += "lit, " + DescribeLit(r);
    } else {
      out += "dark: " + r.reason;
      // The reason is always printed for a dark display, while the cause is an optional addition
      // to it.
      if (!r.cause.empty()) out += " (" + r.cause + ")";
    }
    out += "\n";
    // The flag is shown under the eDP panel alone, recognised by its exact display name. If that
    // name changes where the picture is composed, this line silently disappears from the report.
    if (r.display == "eDP panel") {
      // The remark is added only for a set flag over a dark panel. The opposite mismatch, a clear
      // flag over a lit panel, can be read from the two lines but gets no remark.
      out += fmt::format("    the module's display-lit flag: {}{}\n", displayLitFlag ? "set" : "clear",
                         displayLitFlag && !r.lit ? " - but the panel is dark" : "");
    }
    if (r.firstLight) out += FormatFirstLight(*r.firstLight);
  }
  return out;
}

nlohmann::json OutputsJson(const std::vector<OutputReport>& outputs) {
  nlohmann::json a = nlohmann::json::array();
  for (const OutputReport& r : outputs) {
    // Every field is written whether the display is lit or dark, so readers find the same keys in
    // each entry. The port becomes a letter, 0 giving "A", while the other values stay
    // unformatted.
    nlohmann::json j = {{"port", std::string(1, char('A' + r.port))},
                        {"display", r.display},
                        {"lit", r.lit},
                        {"reason", r.reason},
                        {"cause", r.cause},
                        {"width", r.width},
                        {"height", r.height},
                        {"refresh_hz", r.refreshHz},
                        {"fitted", r.fitted},
                        {"source_width", r.sourceWidth},
                        {"source_height", r.sourceHeight},
                        {"link_rate_khz", r.linkRateKhz},
                        {"lanes", r.lanes},
                        {"brightness_per_mille", r.brightnessPerMille},
                        {"signal", r.signal}};
    if (r.firstLight) {
      const sim::FirstLightBreakdown& b = *r.firstLight;
      nlohmann::json stalls = nlohmann::json::array();
      for (const auto& s : b.stalls) {
        // Stall lengths with a count of 0 are kept here, unlike in the text.
        stalls.push_back({{"microseconds", s.microseconds}, {"count", s.count}, {"ns", s.ns}});
      }
      j["first_light"] = {{"at_ns", b.atNs},
                          {"stalls", stalls},
                          {"stall_ns", b.StallNs()},
                          {"panel_waits", {{"power_up_ns", b.powerUpNs},
                                           {"hot_plug_ns", b.hotPlugNs},
                                           {"training_ns", b.trainingNs},
                                           {"backlight_delay_ns", b.backlightDelayNs}}},
                          {"idle_ns", b.idleNs},
                          {"access_ns", b.accessNs},
                          {"accesses", {{"port", b.portAccesses},
                                        {"port_ns", b.portAccessNs},
                                        {"memory", b.memoryAccesses},
                                        {"memory_ns", b.memoryAccessNs},
                                        {"flags", b.flagAccesses},
                                        {"flags_ns", b.flagAccessNs}}}};
    } else {
      // An explicit null keeps the key present for a display that never lit.
      j["first_light"] = nullptr;
    }
    a.push_back(std::move(j));
  }
  return a;
}

}  // namespace tools
