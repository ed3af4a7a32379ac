/*
 * Writes the report of one boot as a directory with index.html and a PNG for each picture that has
 * pixels. WriteReport makes the directory, saves the pictures and then the page from ReportHtml,
 * which builds the timeline, finds the tracks to blame for dark outputs and joins the sections the
 * helpers return as strings. The same facts go into the page a second time as JSON from
 * ReportData. The functions share no state beyond the ReportInput they read, but a picture's
 * position in in.pictures names its file in three places, so the numbering has to agree.
 */
#include "tools/report_page.h"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

#include "module/include/uefi_types.h"
#include "tools/edid_report.h"
#include "tools/html.h"
#include "tools/link_report.h"
#include "tools/png_io.h"
#include "tools/report_timeline.h"

namespace tools {

namespace {

using nlohmann::json;

std::string Esc(std::string_view s) { return HtmlEscape(s); }

// Returns finished HTML, so callers insert it without escaping it again.
std::string StatusCell(uint32_t status) {
  return fmt::format("<span class=\"{}\">{:#010x} ({})</span>", EfiError(status) ? "bad" : "ok", status,
                     Esc(StatusName(status)));
}

// Lists at most eight ranges so that a scattered framebuffer does not flood the summary: of ten
// ranges, eight are printed, followed by "... 2 more". The count in front is the list's own field,
// not the number of ranges held. The result is plain text, which SummaryHtml escapes.
std::string RangesText(const RangeListResult& list) {
  std::string out = fmt::format("count {}", list.count);
  for (size_t k = 0; k < list.ranges.size() && k < 8; ++k) {
    out += fmt::format("; {:#010x} + {:#x}", list.ranges[k].base, list.ranges[k].length);
  }
  if (list.ranges.size() > 8) out += fmt::format("; ... {} more", list.ranges.size() - 8);
  return out;
}

// Chooses by the service's name, so these strings must match the names recorded in the boot
// report. Any other service gets an empty text, and its summary row then shows the status alone.
// The optional results are dereferenced only after a check that they are set.
std::string ServiceResults(const BootReport& r, const ServiceResult& s) {
  if (s.name == "InitializeGraphics") {
    return fmt::format("display-lit flag {}; chipset 0xFED1F428 bit 0 {}; aperture pages landed {}",
                       r.displayLit ? "set" : "clear", r.chipsetBitSet ? "set" : "clear",
                       r.aperturePagesLanded);
  }
  if (s.name == "GetSaveStateLocator") {
    return r.locatorAddress ? fmt::format("save state at {:#010x}", *r.locatorAddress) : "no locator";
  }
  if (s.name == "GetGttMemoryRange") {
    return r.gttRange ? "translation table: " + RangesText(*r.gttRange) : "no range handed out";
  }
  if (s.name == "GetFramebufferPageRanges") {
    return r.framebufferRanges ? "framebuffer: " + RangesText(*r.framebufferRanges) : "no list handed out";
  }
  return {};
}

// The time inside [0, limit] that the spans of tracks starting with
// `prefix` cover (nested spans counted once).
uint64_t SpanTime(const std::vector<sim::Signal>& signals, const std::string& prefix, uint64_t limit) {
  // Depth and start are kept per track, so spans on different tracks do not disturb each other's
  // nesting. Two tracks busy at the same moment both add to the total.
  std::map<std::string, std::pair<int, uint64_t>> open;  // depth, outermost start
  uint64_t total = 0;
  for (const sim::Signal& s : signals) {
    // rfind with position 0 can match only at the start of the name, so this is a starts-with
    // test.
    if (s.track.rfind(prefix, 0) != 0) continue;
    auto& [depth, start] = open[s.track];
    if (s.kind == sim::SignalKind::Begin) {
      // Only the step from depth 0 to 1 records a start. With Begin at 10 and 20, End at 30 and
      // 50, and a limit of 40, the inner pair is ignored and 10 to 40 counts, giving 30.
      if (depth++ == 0) start = s.timeNs;
    } else if (s.kind == sim::SignalKind::End && depth > 0 && --depth == 0) {
      // Clamping both ends cuts a span that crosses the limit and makes one that starts after it
      // count as zero. The subtraction relies on a track's signals being in time order. A span
      // with no matching End adds nothing.
      const uint64_t a = std::min(start, limit), b = std::min(s.timeNs, limit);
      total += b - a;
    }
  }
  return total;
}

// Ports count from 0, so port 1 is "port B". The text is not escaped here; callers that put it
// into HTML do that.
std::string OutputName(uint32_t port, const std::string& display) {
  return fmt::format("port {}: {}", char('A' + port), display.empty() ? "nothing plugged in" : display);
}

std::string DarkText(const std::string& reason, const std::string& cause) {
  return reason + (cause.empty() ? "" : " (" + cause + ")");
}

// The index has to be the picture's position in ReportInput::pictures, because WriteReport names
// the file by it.
std::string PictureHtml(const sim::OutputPicture& p, size_t index) {
  const std::string name = OutputName(p.port, p.display);
  std::string out = fmt::format("<div class=\"picture {}\">", p.lit ? "lit" : "dark");
  out += fmt::format("<h3>{}</h3>", Esc(name));
  // WriteReport makes the same test before it saves a PNG, so the page does not refer to an image
  // that was never written.
  if (!p.rgba.empty()) {
    out += fmt::format(
        "<img src=\"output-{}.png\" width=\"{}\" height=\"{}\" data-output=\"{}\" data-lit=\"{}\" "
        "alt=\"{}\">",
        index, p.width, p.height, Esc(name), p.lit ? 1 : 0, Esc(name));
  }
  out += fmt::format("<div class=\"muted\">{} x {}{}</div>", p.width, p.height,
                     p.lit ? "" : ", <span class=\"bad\">dark</span>: " + Esc(DarkText(p.reason, p.cause)));
  return out + "</div>\n";
}

// The EDID column has three outcomes: "valid" with its size, "invalid" when there are bytes but
// they did not pass, and "none" when the size is zero.
std::string DeviceRows(const std::vector<DeviceInfo>& devices) {
  std::string out =
      "<table><tr><th>#</th><th>class</th><th>type</th><th>port</th><th>connector</th>"
      "<th>connected</th><th>EDID</th><th>configuration</th></tr>\n";
  for (size_t k = 0; k < devices.size(); ++k) {
    const DeviceInfo& d = devices[k];
    out += fmt::format(
        "<tr><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td>"
        "<td>{}</td></tr>\n",
        k, Esc(DeviceClassName(d.deviceClass)), Esc(OutputTypeName(d.outputType)),
        Esc(PortName(d.portIndex)), d.connectorIndex, d.connected ? "yes" : "no",
        d.edidValid ? fmt::format("valid, {} bytes", d.edidSize) : (d.edidSize ? "invalid" : "none"),
        Esc(d.configuration));
  }
  return out + "</table>\n";
}

std::string DevicesHtml(const BootReport& r) {
  // Without a device report there is nothing to dereference, so the section ends with this one
  // line.
  if (!r.devices) {
    return "<p class=\"muted\">InitializeGraphics left no driver context to read.</p>\n";
  }
  const DeviceReport& d = *r.devices;
  std::string out = fmt::format("<h3>Display devices from the VBT ({})</h3>\n", d.devices.size());
  out += DeviceRows(d.devices);
  out += fmt::format("<h3>Detected devices ({})</h3>\n", d.detected.size());
  out += d.detected.empty() ? "<p class=\"muted\">none</p>\n" : DeviceRows(d.detected);
  out += fmt::format("<h3>Output combinations ({})</h3>\n", d.combinations.size());
  if (d.combinations.empty()) {
    out += "<p class=\"muted\">none</p>\n";
  } else {
    out += "<table><tr><th>#</th><th>name</th><th>displays</th><th>device path</th><th>EDID</th>"
           "<th>modes</th></tr>\n";
    for (size_t k = 0; k < d.combinations.size(); ++k) {
      const CombinationInfo& c = d.combinations[k];
      std::string displays;
      // A negative index stands for a display with no known device and is shown as "?", so a pair
      // of 0 and -1 reads "0, ?".
      for (int i : c.devices) displays += (displays.empty() ? "" : ", ") + (i < 0 ? "?" : std::to_string(i));
      out += fmt::format(
          "<tr><td>{}</td><td>{}</td><td>{}{}</td><td class=\"mono\">{}</td><td>{}</td><td>{}</td></tr>\n",
          k, Esc(c.name), c.dual ? "dual: " : "", displays, Esc(c.devicePathText), c.edidSize,
          c.modeCount);
    }
    out += "</table>\n";
    // A second pass, so that the table of combinations stays in one piece and the mode lists
    // follow it, under the same numbers.
    for (size_t k = 0; k < d.combinations.size(); ++k) {
      const CombinationInfo& c = d.combinations[k];
      out += fmt::format("<h3>Modes of combination {} ({})</h3>\n", k, Esc(c.name));
      if (c.applied) {
        const AppliedMode& a = *c.applied;
        // Only width is tested, yet height, pixel format and scan line length are dereferenced
        // along with it, so whoever fills an AppliedMode must set the four together.
        out += fmt::format(
            "<p>applied: mode {} of {}{}; framebuffer {:#x} + {:#x}</p>\n", a.mode, a.maxMode,
            a.width ? fmt::format(", {} x {}, pixel format {}, {} pixels a scan line", *a.width,
                                  *a.height, *a.pixelFormat, *a.pixelsPerScanLine)
                    : std::string(" (no mode information)"),
            a.frameBufferBase, a.frameBufferSize);
      } else {
        out += "<p class=\"muted\">no mode applied (the graphics output has no mode record)</p>\n";
      }
      // Skips just the table; the loop goes on to the next combination.
      if (c.modes.empty()) {
        out += "<p class=\"muted\">no mode list</p>\n";
        continue;
      }
      out += "<table><tr><th>mode</th><th>width</th><th>height</th><th>bits per pixel</th></tr>\n";
      for (size_t m = 0; m < c.modes.size(); ++m) {
        // Mode numbers are positions in the list, so the applied mode is the row whose index
        // equals it. If it lies outside the list, no row is marked.
        const bool current = c.applied && c.applied->mode == m;
        out += fmt::format("<tr{}><td>{}{}</td><td>{}</td><td>{}</td><td>{}</td></tr>\n",
                           current ? " class=\"ok\"" : "", m, current ? " (applied)" : "",
                           c.modes[m].width, c.modes[m].height, c.modes[m].bitsPerPixel);
      }
      out += "</table>\n";
    }
  }
  for (const std::string& p : d.problems) out += fmt::format("<p class=\"bad\">{}</p>\n", Esc(p));
  return out;
}

// Separates bytes by a space with none in front, so 0x0a and 0xff give "0a ff". No bytes give an
// empty string and thus an empty table cell.
std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) out += fmt::format("{}{:02x}", i ? " " : "", bytes[i]);
  return out;
}

std::string SideChannelsHtml(const SideChannelDecoder& sc) {
  std::string out;
  out += fmt::format("<h3>AUX ({} messages)</h3>\n", sc.Aux().size());
  if (sc.Aux().empty()) {
    out += "<p class=\"muted\">no AUX message was sent</p>\n";
  } else {
    out += "<div class=\"scroll\"><table><thead><tr><th>time</th><th>port</th><th>request</th>"
           "<th>DPCD</th><th>length</th><th>request bytes</th><th>reply</th><th>data</th><th>wire</th>"
           "</tr></thead><tbody>\n";
    for (const AuxTransaction& t : sc.Aux()) {
      std::string what;
      // An AUX request carries its command and 20-bit address in the first three bytes, so a
      // shorter message is described by its length alone.
      if (t.request.size() < 3) {
        what = fmt::format("{}-byte message", t.request.size());
      } else if (t.native) {
        what = fmt::format("native {} {:#07x}", t.read ? "read" : "write", t.address);
      } else {
        what = fmt::format("I2C {}{} {:#04x}", t.read ? "read" : "write", t.mot ? " MOT" : "", t.address);
      }
      // Anything but an exact "ACK" is shown as a warning, whatever other outcome the decoder
      // recorded.
      const bool good = t.outcome == "ACK";
      // An end time of zero means that no end was recorded. The wire cell then stays empty, as the
      // unsigned subtraction would otherwise give a huge duration.
      out += fmt::format(
          "<tr><td class=\"num\">{}</td><td>{}</td><td>{}</td><td>{}</td><td class=\"num\">{}</td>"
          "<td class=\"hex\">{}</td><td class=\"{}\">{}</td><td class=\"hex\">{}</td><td class=\"num\">{}</td></tr>\n",
          FormatNs(t.startNs), t.port, Esc(what), Esc(t.dpcdName), t.length, Hex(t.request),
          good ? "ok" : "warn", Esc(t.outcome), Hex(t.replyData),
          t.endNs ? FormatNs(t.endNs - t.startNs) : "");
    }
    out += "</tbody></table></div>\n";
  }
  out += fmt::format("<h3>GMBUS ({} cycles)</h3>\n", sc.Gmbus().size());
  if (sc.Gmbus().empty()) {
    out += "<p class=\"muted\">no GMBUS cycle was started</p>\n";
  } else {
    out += "<div class=\"scroll\"><table><thead><tr><th>time</th><th>pin pair</th><th>cycle</th>"
           "<th>address</th><th>index</th><th>count</th><th>outcome</th><th>data</th></tr></thead><tbody>\n";
    for (const GmbusTransaction& t : sc.Gmbus()) {
      // A cycle that moves no bytes and has the stop flag set is a bare STOP, where the direction
      // means nothing. With a count of 128, a read and the stop flag, the text is "read + STOP".
      const std::string cycle = t.count == 0 && t.stop ? "STOP"
                                : std::string(t.read ? "read" : "write") + (t.stop ? " + STOP" : "");
      out += fmt::format(
          "<tr><td class=\"num\">{}</td><td>{}</td><td>{}</td><td>{:#04x}</td><td>{}</td>"
          "<td class=\"num\">{}</td><td class=\"{}\">{}</td><td class=\"hex\">{}</td></tr>\n",
          FormatNs(t.startNs), t.pinPair, cycle, t.address,
          t.index ? fmt::format("{:#x}", *t.index) : "", t.count, t.nak ? "warn" : "ok",
          t.nak ? "NAK" : "ACK", Hex(t.data));
    }
    out += "</tbody></table></div>\n";
  }
  out += fmt::format("<h3>EDID reads ({})</h3>\n", sc.EdidReads().size());
  if (sc.EdidReads().empty()) out += "<p class=\"muted\">no EDID was read</p>\n";
  for (const EdidRead& e : sc.EdidReads()) {
    out += fmt::format("<details{}><summary>{} on {}: {} bytes from segment {} offset {:#04x}</summary>\n",
                       e.offset == 0 && e.bytes.size() >= 128 ? " open" : "", FormatNs(e.timeNs),
                       Esc(e.channel), e.bytes.size(), e.segment, e.offset);
    // Decoding needs the base block, which is at offset 0 of segment 0 and 128 bytes long. A read
    // from elsewhere, or a shorter one, is shown as raw bytes.
    if (e.offset == 0 && e.segment == 0 && e.bytes.size() >= 128) {
      // Rounds down to whole 128-byte blocks, so the decoder does not get a partial one: 200 bytes
      // are cut to 128, while 256 stay as they are.
      std::vector<uint8_t> blocks(e.bytes.begin(), e.bytes.begin() + (e.bytes.size() / 128) * 128);
      out += fmt::format("<pre>{}</pre>\n", Esc(FormatEdidText(DecodeEdid(blocks))));
    } else {
      out += fmt::format("<pre>{}</pre>\n", Hex(e.bytes));
    }
    out += "</details>\n";
  }
  if (sc.LeftOut() != 0) {
    out += fmt::format("<p class=\"warn\">{} more transactions were left out</p>\n", sc.LeftOut());
  }
  return out;
}

std::string Ms(uint64_t ns) { return fmt::format("{:.3f} ms", double(ns) / 1e6); }

// The machine's first light of an output and how its time divides, with
// the way there from the timeline.
std::string FirstLightHtml(const sim::FirstLightBreakdown& b, const WayToFirstLight& way) {
  std::string out = fmt::format("<strong>{}</strong> of virtual time", FormatNs(b.atNs));
  std::string lengths;
  for (const sim::FirstLightBreakdown::Stalls& s : b.stalls) {
    // Stall lengths that did not occur before first light are left out, which also keeps the comma
    // logic simple: a separator is added only once something has been printed.
    if (s.count == 0) continue;
    lengths += fmt::format("{}{} us x {}", lengths.empty() ? "" : ", ", s.microseconds, s.count);
  }
  out += "<table class=\"breakdown\">";
  out += fmt::format("<tr><td>stalls of the sequence</td><td class=\"num\">{}</td><td class=\"muted\">{}</td></tr>",
                     Ms(b.StallNs()), Esc(lengths));
  out += fmt::format(
      "<tr><td>the panel's own delays</td><td class=\"num\">{}</td><td class=\"muted\">power-up {}, "
      "hot-plug {}, link training {}, power-on to backlight {}</td></tr>",
      Ms(b.PanelWaitNs()), Ms(b.powerUpNs), Ms(b.hotPlugNs), Ms(b.trainingNs), Ms(b.backlightDelayNs));
  out += fmt::format(
      "<tr><td>register and port accesses</td><td class=\"num\">{}</td><td class=\"muted\">{} port "
      "accesses {}; {} device-memory accesses {}; {} interrupt-flag saves and restores {}</td></tr>",
      Ms(b.accessNs), b.portAccesses, Ms(b.portAccessNs), b.memoryAccesses, Ms(b.memoryAccessNs),
      b.flagAccesses, Ms(b.flagAccessNs));
  // This row appears only if the machine did sit idle, so a display that lit while the module was
  // running has no empty line here.
  if (b.idleNs != 0) {
    out += fmt::format("<tr><td>the machine idle after the module returned</td><td class=\"num\">{}</td><td></td></tr>",
                       Ms(b.idleNs));
  }
  out += "</table>";
  // These times stand below the table because they overlap its rows. Adding them to the breakdown
  // would count the same nanoseconds twice.
  out += fmt::format(
      "<div class=\"muted\">on the way, the side channels were busy (within the times above): AUX "
      "messages on the wire {}, GMBUS cycles {}</div>",
      Ms(way.auxNs), Ms(way.gmbusNs));
  if (!way.steps.empty()) {
    out += "<details><summary>the way there: each track's first change</summary><table>";
    // Each step shows its distance from the one before, and the first its distance from time zero:
    // steps at 5 ms and 8 ms show +5 and +3. The unsigned subtraction needs steps in time order,
    // which TheWayTo provides by following the signals.
    uint64_t before = 0;
    for (const WayToFirstLight::Step& s : way.steps) {
      out += fmt::format("<tr><td class=\"num\">{}</td><td class=\"num muted\">+{}</td><td>{}</td></tr>",
                         FormatNs(s.timeNs), FormatNs(s.timeNs - before), Esc(s.what));
      before = s.timeNs;
    }
    out += "</table></details>";
  }
  return out;
}

using BlamedByPort = std::map<uint32_t, std::vector<BlamedTrack>>;

// The blamed tracks are passed in because finding them takes the built timeline, which ReportHtml
// has. The map has entries for dark pictures only, keyed by port.
std::string SummaryHtml(const ReportInput& in, const BlamedByPort& blamed) {
  const BootReport& r = *in.boot;
  std::string out = "<table>\n";
  out += fmt::format("<tr><th>scenario</th><td>{}</td></tr>\n", Esc(r.scenario));
  out += fmt::format("<tr><th>module entry</th><td>{}; Graphics PPI {}</td></tr>\n",
                     StatusCell(r.entryStatus), r.graphicsPpiFound ? "installed" : "not installed");
  for (const ServiceResult& s : r.services) {
    out += fmt::format("<tr><th>{}</th><td>{} {}</td></tr>\n", Esc(s.name), StatusCell(s.status),
                       Esc(ServiceResults(r, s)));
  }
  // The module's flag beside what the machine sees.
  const auto lit = std::count_if(r.outputs.begin(), r.outputs.end(), [](const OutputReport& o) { return o.lit; });
  // Looks for the built-in panel by its display name, so this string has to match the one the
  // outputs carry. Without a panel in the list the result is false.
  const bool panelDark = std::any_of(r.outputs.begin(), r.outputs.end(), [](const OutputReport& o) {
    return o.display == "eDP panel" && !o.lit;
  });
  // With no display the machine composes, there is nothing to set the
  // flag beside.
  std::string seen = r.outputs.empty() ? std::string("the machine composes no picture of a display")
                                       : fmt::format("the machine sees {} of {} displays lit", lit, r.outputs.size());
  // The flag and the machine disagree in three cases: the flag is set and nothing is lit, the flag
  // is set and the panel is dark, or the flag is clear and something is lit. With the flag set, an
  // external display lit and the panel dark, lit is 1 but the warning still appears and names the
  // panel. With no outputs there is no warning.
  const bool disagree = !r.outputs.empty() && ((r.displayLit && (lit == 0 || panelDark)) || (!r.displayLit && lit != 0));
  out += fmt::format("<tr><th>display lit</th><td id=\"display-lit\"><span class=\"{}\">the module's flag: {}</span>; "
                     "<span class=\"{}\">{}</span>{}</td></tr>\n",
                     r.displayLit ? "ok" : "bad", r.displayLit ? "set" : "clear",
                     lit != 0 ? "ok" : "bad", Esc(seen),
                     disagree ? fmt::format(" <span class=\"warn\">- the flag says {}, {}</span>",
                                            r.displayLit ? "lit" : "dark",
                                            r.displayLit && panelDark ? "but the panel is dark" : "the machine does not")
                              : "");
  out += "<tr><th>outputs</th><td>";
  if (r.outputs.empty()) out += "<span class=\"muted\">no display the machine composes is plugged in</span>";
  for (const OutputReport& o : r.outputs) {
    out += fmt::format("<div class=\"output\" data-port=\"{}\">{}: ", char('A' + o.port), Esc(OutputName(o.port, o.display)));
    if (o.lit) {
      out += "<span class=\"ok\">lit</span>, " + Esc(DescribeLit(o));
    } else {
      out += "<span class=\"bad\">dark</span>: <span class=\"reason\">" + Esc(o.reason) + "</span>";
      if (!o.cause.empty()) out += " (<span class=\"cause\">" + Esc(o.cause) + "</span>)";
    }
    // The map is const, so find is used rather than the index operator, which would also insert an
    // empty entry for ports that have none.
    if (const auto b = blamed.find(o.port); b != blamed.end() && !b->second.empty()) {
      // In the order they went wrong.
      std::vector<BlamedTrack> byTime = b->second;
      // Sorts a copy and leaves the caller's list alone. Being stable, the sort keeps tracks that
      // changed at the same moment in the order BlameTracks gave them.
      std::stable_sort(byTime.begin(), byTime.end(), [](const BlamedTrack& x, const BlamedTrack& y) {
        return x.lastChangeNs < y.lastChangeNs;
      });
      std::string rows;
      for (const BlamedTrack& t : byTime) {
        rows += fmt::format("{}{} (last change {})", rows.empty() ? "" : ", ", Esc(t.track), FormatNs(t.lastChangeNs));
      }
      out += fmt::format("<div class=\"muted blamed\">where it went wrong, marked in the <a href=\"#timing\">timing "
                         "diagram</a>: {}</div>", rows);
    }
    out += "</div>";
  }
  out += "</td></tr>\n";
  std::string first;
  for (const OutputReport& o : r.outputs) {
    // Asks only whether the output ever lit, not whether it is lit now. If none did, the string
    // stays empty and the row below says "none".
    if (!o.firstLight) continue;
    // Each output has its own moment of first light, so the way there is collected afresh with
    // that time as the limit.
    first += fmt::format("<div class=\"first-light\" data-port=\"{}\">{}: {}</div>", char('A' + o.port),
                         Esc(OutputName(o.port, o.display)),
                         FirstLightHtml(*o.firstLight, TheWayTo(*in.collected, o.firstLight->atNs)));
  }
  out += fmt::format("<tr><th>first light</th><td>{}</td></tr>\n",
                     first.empty() ? "<span class=\"bad\">none</span>: no display showed a picture" : first);
  out += fmt::format("<tr><th>virtual time</th><td>{} when the services returned</td></tr>\n", FormatNs(r.virtualTimeNs));
  out += fmt::format("<tr><th>pool</th><td>{} bytes in {} allocations</td></tr>\n", r.poolBytes,
                     r.poolAllocations);
  std::string counts;
  for (const auto& [kind, count] : r.accessCounts) counts += fmt::format("{} {}; ", kind, count);
  out += fmt::format("<tr><th>accesses</th><td>{}</td></tr>\n", counts);
  for (const std::string& p : r.problems) {
    out += fmt::format("<tr><th>problem</th><td class=\"bad\">{}</td></tr>\n", Esc(p));
  }
  return out + "</table>\n";
}

std::string EventsHtml(const ReportCollector& c) {
  std::string out = fmt::format("<details><summary>{} device events</summary><div class=\"scroll\"><table>",
                                c.Events().size());
  for (const sim::Event& e : c.Events()) {
    out += fmt::format("<tr><td class=\"num\">{}</td><td>{}</td><td>{}</td></tr>\n", FormatNs(e.timeNs),
                       Esc(e.source), Esc(e.text));
  }
  out += "</table></div></details>\n";
  // The number in the heading covers the events kept. Those beyond the collector's bound are
  // counted here, so a cut list is not taken for a complete one.
  if (c.EventsLeftOut() != 0) out += fmt::format("<p class=\"warn\">{} more events left out</p>", c.EventsLeftOut());
  return out;
}

// Gives the timeline one span per service call, with a mark for failed ones and the status as
// text.
std::vector<ServiceCall> ServiceCalls(const BootReport& r) {
  std::vector<ServiceCall> spans;
  for (const ServiceResult& s : r.services) {
    // An end time of zero means the call has no recorded span, so there is nothing to draw.
    if (s.endNs == 0) continue;
    spans.push_back({s.name, s.startNs, s.endNs, EfiError(s.status),
                     fmt::format("{:#010x} ({})", s.status, StatusName(s.status))});
  }
  return spans;
}

// Inside a <script> element: "</" may not appear.
std::string ScriptSafe(std::string text) {
  // In JSON "\/" is just another way to write "/", so the parsed text is unchanged while
  // "</script>" in a string can no longer end the element. The step of 3 passes the characters
  // just written.
  for (size_t at = 0; (at = text.find("</", at)) != std::string::npos; at += 3) text.replace(at, 2, "<\\/");
  return text;
}

}  // namespace

// The limit is inclusive, so a signal at the very moment of first light is still a step. Each
// track contributes one step at most.
WayToFirstLight TheWayTo(const ReportCollector& c, uint64_t limit) {
  WayToFirstLight w;
  std::set<std::string> seen;
  for (const sim::Signal& s : c.Signals()) {
    // Stopping at the first later signal relies on the list being in time order.
    if (s.timeNs > limit) break;
    // These have to be skipped before the track is noted as seen. A track that reports level 0 at
    // 1 ms and level 1 at 5 ms then gets its step at 5 ms, as "= 1", instead of being used up by
    // its initial zero.
    if (s.kind == sim::SignalKind::End || (s.kind == sim::SignalKind::Level && s.value == 0)) continue;
    if (!seen.insert(s.track).second) continue;
    std::string what = s.track;
    if (s.kind == sim::SignalKind::Level) what += fmt::format(" = {}", s.value);
    if (!s.label.empty()) what += ": " + s.label;
    w.steps.push_back({s.timeNs, what});
  }
  // SpanTime gets the whole list, not the part up to the limit, because a span that is open at the
  // limit has its End later. It cuts such spans itself.
  w.auxNs = SpanTime(c.Signals(), "aux/", limit);
  w.gmbusNs = SpanTime(c.Signals(), "gmbus/", limit);
  return w;
}

// Builds the data that ReportHtml embeds in the page. Each list keeps the collector's order, and
// the pictures keep the index that their file names are made from.
json ReportData(const ReportInput& in) {
  const ReportCollector& c = *in.collected;
  json data;
  data["boot"] = ToJson(*in.boot);
  // The register writes, compact: [time, last time, block, name, where, value, count].
  std::vector<std::string> blocks, names;
  // Blocks and names are stored once and the rows refer to them by position, which keeps the page
  // small when a register is written often. Writes to GMBUS0, GMBUS1 and GMBUS0 give two names and
  // the indices 0, 1, 0.
  std::map<std::string, size_t> blockIndex, nameIndex;
  std::vector<uint64_t> perBlock;
  json rows = json::array();
  for (const RegisterWrite& w : c.Writes()) {
    // The vector's size is the index the next new block will have. It is used only if emplace
    // inserts, and the block must then be appended at once to keep map and vector in step.
    auto [b, newBlock] = blockIndex.emplace(w.block, blocks.size());
    if (newBlock) {
      blocks.push_back(w.block);
      perBlock.push_back(0);
    }
    auto [n, newName] = nameIndex.emplace(w.name, names.size());
    if (newName) names.push_back(w.name);
    // Adds the writes, not the rows: a folded run of 512 table entries is one row but counts 512.
    perBlock[b->second] += w.count;
    // Rows are plain arrays, so a value's meaning lies in its position. Reordering them means
    // changing whatever reads them as well.
    rows.push_back({w.timeNs, w.lastNs, b->second, n->second, w.where, w.value, w.count});
  }
  data["writes"] = {{"blocks", blocks}, {"names", names}, {"perBlock", perBlock}, {"rows", rows},
                    {"leftOut", c.WritesLeftOut()}};
  json aux = json::array();
  for (const AuxTransaction& t : c.SideChannels().Aux()) {
    // The port is a char, which the JSON library would store as a number, so it is made a
    // one-letter string first.
    aux.push_back({{"time_ns", t.startNs}, {"end_ns", t.endNs}, {"port", std::string(1, t.port)},
                   {"request", t.request}, {"dpcd", t.dpcdName}, {"outcome", t.outcome},
                   {"reply", t.replyData}, {"text", t.Describe()}});
  }
  data["aux"] = aux;
  json gmbus = json::array();
  for (const GmbusTransaction& t : c.SideChannels().Gmbus()) {
    gmbus.push_back({{"time_ns", t.startNs}, {"text", t.Describe()}, {"data", t.data}});
  }
  data["gmbus"] = gmbus;
  json edid = json::array();
  for (const EdidRead& e : c.SideChannels().EdidReads()) {
    edid.push_back({{"time_ns", e.timeNs}, {"channel", e.channel}, {"segment", e.segment},
                    {"offset", e.offset}, {"bytes", e.bytes}});
  }
  data["edid_reads"] = edid;
  json pictures = json::array();
  for (size_t k = 0; k < in.pictures.size(); ++k) {
    const sim::OutputPicture& p = in.pictures[k];
    // The file is null for a picture without pixels, matching WriteReport, which saves no PNG for
    // it.
    pictures.push_back({{"port", std::string(1, char('A' + p.port))}, {"display", p.display},
                        {"lit", p.lit}, {"width", p.width}, {"height", p.height},
                        {"file", p.rgba.empty() ? json() : json(fmt::format("output-{}.png", k))},
                        {"reason", p.reason}, {"cause", p.cause}});
  }
  data["pictures"] = pictures;
  return data;
}

std::string ReportHtml(const ReportInput& in) {
  const BootReport& r = *in.boot;
  const ReportCollector& c = *in.collected;
  // The diagram ends with the services or the last signal after them (the
  // idle machine's run on, the whole of it, would dwarf the boot).
  uint64_t endNs = r.virtualTimeNs;
  // Signals may come after the services returned, so the end moves out to the latest one.
  for (const sim::Signal& s : c.Signals()) endNs = std::max(endNs, s.timeNs);
  // A zero means no end time was given. Otherwise the end is capped at the machine's final time,
  // but not below the services' return: with services done at 100 ms, a last signal at 130 and a
  // final time of 120, the diagram ends at 120 and the line below makes it 122.4.
  if (in.endNs != 0) endNs = std::min(endNs, std::max(in.endNs, r.virtualTimeNs));
  endNs += endNs / 50;  // room after the last edge
  // Has to come before the blame step, which picks among these tracks, and the drawing has to wait
  // until that step has run.
  std::vector<TimelineTrack> tracks = BuildTimeline(c.Signals(), c.Stalls(), ServiceCalls(r), endNs);
  // The rows that why an output is dark names are marked.
  BlamedByPort blamed;
  for (const sim::OutputPicture& p : in.pictures) {
    // Reason and cause are joined so that a track named in either one can be found. Lit outputs
    // get no entry.
    if (!p.lit) blamed[p.port] = BlameTracks(tracks, p.reason + "; " + p.cause, p.port);
  }
  // Each display's first light, across the diagram.
  std::vector<TimelineMark> marks;
  for (const OutputReport& o : r.outputs) {
    if (o.firstLight) marks.push_back({o.firstLight->atNs, "first light of " + OutputName(o.port, o.display)});
  }
  std::string pictures;
  for (size_t k = 0; k < in.pictures.size(); ++k) pictures += PictureHtml(in.pictures[k], k);
  if (in.pictures.empty()) {
    pictures = "<div class=\"picture\"><div class=\"nopicture\">no picture: no display the machine composes is plugged in</div></div>";
  }
  std::string leftOut;
  // Each part starts with a space because the text is set straight after "tracks." in the page. It
  // stays empty when nothing was left out.
  if (c.SignalsLeftOut() != 0) leftOut += fmt::format(" {} signals left out.", c.SignalsLeftOut());
  if (c.StallsLeftOut() != 0) leftOut += fmt::format(" {} stalls left out.", c.StallsLeftOut());
  // The indent of -1 puts the JSON on one line. With the replace handler, bytes that are not valid
  // UTF-8 become the replacement character, where the default would throw and lose the whole
  // report.
  const std::string data =
      ScriptSafe(ReportData(in).dump(-1, ' ', false, json::error_handler_t::replace));
  std::string html;
  html += "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n";
  html += fmt::format("<title>firstlight: {}</title>\n", Esc(r.scenario));
  // Nothing is fetched: no network, and only what the page carries runs.
  html += "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src 'self'; "
          "style-src 'unsafe-inline'; script-src 'unsafe-inline'\">\n";
  // The style sheet goes in as an argument, not as part of the format string, so its braces are
  // not taken for placeholders. The same holds for the script at the end.
  html += fmt::format("<style>\n{}</style>\n</head><body>\n", ReportStyle());
  html += fmt::format("<h1>firstlight boot report: {}</h1>\n", Esc(r.scenario));
  html += "<nav><a href=\"#summary\">summary</a><a href=\"#pictures\">pictures</a>"
          "<a href=\"#timing\">timing</a><a href=\"#side-channels\">side channels</a>"
          "<a href=\"#writes\">register writes</a><a href=\"#devices\">devices and modes</a>"
          "<a href=\"#events\">events</a></nav>\n";
  html += "<h2 id=\"summary\">Summary</h2>\n" + SummaryHtml(in, blamed);
  html += "<h2 id=\"pictures\">Pictures</h2>\n<div class=\"pictures\">" + pictures + "</div>\n";
  html += fmt::format(
      "<h2 id=\"timing\">Timing diagram</h2>\n"
      "<div class=\"controls\"><button id=\"zoom-in\">zoom in</button><button id=\"zoom-out\">zoom "
      "out</button><button id=\"zoom-fit\">whole boot</button><span>showing <span "
      "id=\"view-range\"></span></span><span id=\"readout\"></span></div>\n"
      "<p class=\"muted\">Wheel to zoom at the pointer, drag to pan, double-click a span to zoom to "
      "it; hover for the time of an edge. {} tracks.{}</p>\n"
      "<div id=\"timeline-box\">{}</div>\n",
      tracks.size(), leftOut, TimelineSvg(tracks, endNs, marks));
  html += "<h2 id=\"side-channels\">Side channels</h2>\n" + SideChannelsHtml(c.SideChannels());
  html += fmt::format("<h3>DP link training, as the sinks saw it ({} sessions)</h3>\n", r.links.size());
  html += r.links.empty() ? "<p class=\"muted\">no link was trained</p>\n"
                          : fmt::format("<pre>{}</pre>\n", Esc(FormatLinkTrainings(r.links)));
  // The table body and the block buttons are left empty here; the writes themselves travel in the
  // "report-data" JSON.
  html += fmt::format(
      "<h2 id=\"writes\">Register writes</h2>\n"
      "<div class=\"controls blocks\" id=\"writes-blocks\"></div>\n"
      "<div class=\"controls\"><label>from <input type=\"text\" id=\"writes-from\" "
      "placeholder=\"ms\"></label><label>to <input type=\"text\" id=\"writes-to\" "
      "placeholder=\"ms\"></label><label>name <input type=\"text\" id=\"writes-name\"></label>"
      "<button id=\"writes-from-view\">the diagram's window</button><span id=\"writes-count\"></span>"
      "</div>\n<div class=\"scroll\"><table id=\"writes-table\"><thead><tr><th>time</th><th>block</th>"
      "<th>register</th><th>offset</th><th>value</th><th>run</th></tr></thead><tbody "
      "id=\"writes-body\"></tbody></table></div>\n{}",
      c.WritesLeftOut() ? fmt::format("<p class=\"warn\">{} more writes left out</p>\n", c.WritesLeftOut())
                        : "");
  html += "<h2 id=\"devices\">Display devices and modes</h2>\n" + DevicesHtml(r);
  html += "<h2 id=\"events\">Events</h2>\n" + EventsHtml(c);
  // The JSON is not HTML-escaped, because a browser does not decode entities inside a script
  // element and the quotes would come out broken. ScriptSafe has done the escaping that is needed.
  html += fmt::format("<script type=\"application/json\" id=\"report-data\">{}</script>\n", data);
  // The script comes last, so the data element and the parts of the page it may look up already
  // exist when it runs.
  html += fmt::format("<script>\n{}</script>\n</body></html>\n", ReportScript());
  return html;
}

// Failures to make the directory or write the page are thrown as runtime_error with the path in
// the message. Files already written by then stay where they are.
void WriteReport(const std::filesystem::path& dir, const ReportInput& in) {
  std::error_code ec;
  // A directory that already exists is not an error, so a report can be written over an earlier
  // one.
  std::filesystem::create_directories(dir, ec);
  if (ec) throw std::runtime_error(fmt::format("{}: cannot create the directory: {}", dir.string(), ec.message()));
  auto write = [](const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), std::streamsize(bytes.size()));
    // Closing flushes what is still buffered, so the check has to come after it. A full disk may
    // show up only here, and a file that could not be opened fails the same check.
    file.close();
    if (!file) throw std::runtime_error(fmt::format("{}: cannot write the file", path.string()));
  };
  for (size_t k = 0; k < in.pictures.size(); ++k) {
    const sim::OutputPicture& p = in.pictures[k];
    // The pictures are saved before the page, so if one throws, no new index.html is written that
    // would refer to it.
    if (!p.rgba.empty()) WritePng(dir / fmt::format("output-{}.png", k), RgbaImage{p.width, p.height, p.rgba});
  }
  write(dir / "index.html", ReportHtml(in));
}

}  // namespace tools
