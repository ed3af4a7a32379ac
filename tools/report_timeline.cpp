/*
 * Turns a boot's recorded signals, stalls and service calls into named tracks of levels, spans and
 * instants, and draws them as one SVG timing diagram. BuildTimeline groups the events by track and
 * sorts the tracks along the path to the screen. BlameTracks can then flag the tracks that a text
 * about a dark output mentions. TimelineSvg reads those flags, so blaming has to come before
 * drawing. Times stay in nanoseconds throughout and become pixels only while the SVG is written.
 */
#include "tools/report_timeline.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <optional>

#include "tools/html.h"

namespace tools {

namespace {

// The order of a boot's path to the screen; a track not listed sorts after
// these, by name.
constexpr std::array<const char*, 22> kTrackOrder = {
    "module/",     "power/",      "panel/supply", "panel/power", "panel/",      "backlight/enable",
    "backlight/",  "hotplug/",     "aux/",        "gmbus/",      "sideband/",
    "ddi/",        "transport/",   "training/",   "pll/",        "clock/",
    "transcoder/", "pipe/",        "plane/",      "fitter/",     "scanout/",
    "stall"};

// Diagram geometry, in SVG user units (pixels at the initial zoom).
constexpr double kLabelWidth = 200;
constexpr double kPlotWidth = 1180;
// Kept free at the top for the axis; the first track's row starts below it.
constexpr double kAxisHeight = 28;
constexpr double kLevelHeight = 16;
constexpr double kSpanHeight = 12;
constexpr double kRowGap = 8;
// Items drawn per track at most (a page stays a few megabytes); the rest
// are counted in the row's name, and the Perfetto trace has them all.
constexpr size_t kMaxItemsPerTrack = 5000;

// A name without a slash is its own block: find gives npos and substr then returns the whole
// string, so "stall" stays "stall".
std::string BlockOf(const std::string& track) { return track.substr(0, track.find('/')); }

// The cast matters: isalnum is undefined for negative values, which a plain char holds for
// non-ASCII bytes on many platforms.
std::string CssName(const std::string& s) {
  std::string out;
  for (char c : s) out += (std::isalnum(static_cast<unsigned char>(c)) ? c : '-');
  return out;
}

}  // namespace

// Below a millisecond the value is printed through a double with three decimals, so 1500 gives
// "1.500 us". From there on integer division and remainder keep every nanosecond: 2000045 gives
// "2.000045 ms".
std::string FormatNs(uint64_t ns) {
  if (ns < 1000) return fmt::format("{} ns", ns);
  if (ns < 1000000) return fmt::format("{:.3f} us", double(ns) / 1e3);
  return fmt::format("{}.{:06} ms", ns / 1000000, ns % 1000000);
}

// Decides in TimelineSvg whether a row reserves a strip for levels above its spans.
bool TimelineTrack::HasLevels() const {
  return std::any_of(items.begin(), items.end(),
                     [](const TimelineItem& i) { return i.kind == TimelineItem::Kind::Level; });
}

// The first matching prefix wins, so a specific entry has to stand before its block's general one:
// "panel/supply" ranks 2, while another "panel/" track falls through to 4. An unlisted track gets
// 22, the size of the table.
int TrackRank(const std::string& track) {
  for (size_t k = 0; k < kTrackOrder.size(); ++k) {
    const std::string prefix = kTrackOrder[k];
    if (track.rfind(prefix, 0) == 0) return int(k);
  }
  return int(kTrackOrder.size());
}

// Signals of one track must come in time order, since each level is ended by the next one and each
// End closes the latest open span. Whatever is still running at the end keeps endNs, which every
// level and span is given provisionally when it starts.
std::vector<TimelineTrack> BuildTimeline(const std::vector<sim::Signal>& signals,
                                         const std::vector<StallRun>& stalls,
                                         const std::vector<ServiceCall>& services,
                                         uint64_t endNs) {
  // Running items are remembered by index rather than by pointer, because items reallocates as it
  // grows.
  struct Building {
    TimelineTrack track;
    std::optional<size_t> level;   // the level item still running
    std::vector<size_t> openSpans; // items of the spans open, outermost first
  };
  // The map iterates by name, which gives the stable sort below its order among tracks of equal
  // rank. Its references also stay valid when other tracks are inserted.
  std::map<std::string, Building> byName;
  auto trackOf = [&](const std::string& name) -> Building& {
    Building& b = byName[name];
    b.track.name = name;
    return b;
  };
  for (const ServiceCall& s : services) {
    Building& b = trackOf("module/services");
    TimelineItem item{TimelineItem::Kind::Span, s.startNs, s.endNs, 0, 0, false, s.failed,
                      s.name + (s.label.empty() ? "" : ": " + s.label)};
    b.track.items.push_back(std::move(item));
    b.track.depths = 1;
  }
  for (const sim::Signal& s : signals) {
    Building& b = trackOf(s.track);
    auto& items = b.track.items;
    switch (s.kind) {
      case sim::SignalKind::Level:
        // With endNs 1000, levels at 100 and 250 become 100 to 250 and 250 to 1000. A repeated
        // value starts a new item too; equal neighbours are not merged.
        if (b.level) items[*b.level].endNs = s.timeNs;
        b.level = items.size();
        items.push_back({TimelineItem::Kind::Level, s.timeNs, endNs, s.value, 0, false, false, s.label});
        b.track.maxLevel = std::max(b.track.maxLevel, s.value);
        break;
      case sim::SignalKind::Begin: {
        // Depth is the number of spans already open: an outer span gets 0 and one begun inside it
        // gets 1, which makes depths 2.
        const int depth = int(b.openSpans.size());
        b.openSpans.push_back(items.size());
        items.push_back({TimelineItem::Kind::Span, s.timeNs, endNs, 0, depth, true, false, s.label});
        b.track.depths = std::max(b.track.depths, depth + 1);
        break;
      }
      case sim::SignalKind::End:
        // An End without a Begin (one the log left out) closes nothing.
        if (!b.openSpans.empty()) {
          // Spans close last in, first out, and the End's label is not compared with the Begin's.
          // A label on the End is appended as the outcome, as in "begin -> end".
          TimelineItem& span = items[b.openSpans.back()];
          b.openSpans.pop_back();
          span.endNs = s.timeNs;
          span.open = false;
          if (!s.label.empty()) span.label += " -> " + s.label;
        }
        break;
      case sim::SignalKind::Instant:
        items.push_back({TimelineItem::Kind::Instant, s.timeNs, s.timeNs, 0, 0, false, false, s.label});
        break;
    }
  }
  // Without this test trackOf would create an empty "stall" row for a boot that had no stalls.
  if (!stalls.empty()) {
    Building& b = trackOf("stall");
    for (const StallRun& r : stalls) {
      const std::string label =
          r.count == 1 ? fmt::format("stall {} us", r.microseconds)
                       : fmt::format("{} stalls of {} us (a wait of {})", r.count, r.microseconds,
                                     FormatNs(r.endNs - r.startNs));
      b.track.items.push_back({TimelineItem::Kind::Span, r.startNs, r.endNs, 0, 0, false, false, label});
    }
    b.track.depths = 1;
  }
  std::vector<TimelineTrack> tracks;
  for (auto& [name, b] : byName) tracks.push_back(std::move(b.track));
  // The sort must be stable: the comparison looks at rank alone, so tracks of equal rank keep the
  // map's order by name.
  std::stable_sort(tracks.begin(), tracks.end(), [](const TimelineTrack& x, const TimelineTrack& y) {
    return TrackRank(x.name) < TrackRank(y.name);
  });
  return tracks;
}

namespace {

// The words a dark output's reason or cause uses for what a track shows.
struct TrackWords {
  const char* track;  // a track, or a block's prefix ending in '/'
  bool ofThePort;     // "aux/" is "aux/port A" for an output on port A
  // Entries with fewer than four words leave the remaining slots null, and Blamed skips those.
  std::array<const char*, 4> words;
};
constexpr std::array<TrackWords, 11> kTrackWords = {{
    {"power/well", false, {"power well"}},
    {"panel/supply", false, {"panel supply", "supply"}},
    {"panel/power", false, {"sequencer", "powering", "power-cycle"}},
    {"backlight/enable", false, {"backlight off", "backlight enabled", "power-on-to-backlight"}},
    {"backlight/duty", false, {"backlight PWM", "duty"}},
    {"fdi/link", false, {"FDI"}},
    {"dac/output", false, {"DAC"}},
    {"aux/", true, {"AUX"}},
    {"hotplug/", true, {"hot-plug", "hot plug"}},
    {"transport/", true, {"buffer", "sends", "transport"}},
    {"training/", true, {"link"}},
}};

// Blocks whose tracks are their units, named "WRPLL 1", "transcoder eDP",
// "pipe A", "plane A" in words.
constexpr std::array<const char*, 5> kUnitBlocks = {"pll", "transcoder", "pipe", "plane", "infoframe"};

// `words` in `text` as a whole word ("WRPLL 1" is not in "WRPLL 10").
bool Names(const std::string& text, const std::string& words) {
  const auto boundary = [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); };
  // A hit inside a longer word does not end the search: in "WRPLL 10, WRPLL 1" the first hit for
  // "WRPLL 1" is followed by a 0 and rejected, and the second is accepted.
  for (size_t at = text.find(words); at != std::string::npos; at = text.find(words, at + 1)) {
    if ((at == 0 || boundary(text[at - 1])) &&
        (at + words.size() == text.size() || boundary(text[at + words.size()]))) {
      return true;
    }
  }
  return false;
}

// Unit blocks are matched by the unit's name whatever the port. Other tracks go through
// kTrackWords, and a track without a slash, such as "stall", is never blamed.
bool Blamed(const std::string& track, const std::string& text, uint32_t port) {
  const size_t slash = track.find('/');
  if (slash == std::string::npos) return false;
  const std::string block = track.substr(0, slash), unit = track.substr(slash + 1);
  if (std::find(kUnitBlocks.begin(), kUnitBlocks.end(), block) != kUnitBlocks.end()) {
    // A short unit means little alone, so "pipe/A" is looked for as "pipe A", whereas "pll/WRPLL
    // 1" is looked for as "WRPLL 1".
    return Names(text, unit.size() <= 3 ? block + " " + unit : unit);
  }
  for (const TrackWords& w : kTrackWords) {
    // Port 0 is A, so for port 1 "aux/" becomes "aux/port B". The exact comparison after this
    // keeps the other ports' tracks from being blamed.
    const std::string name = w.ofThePort ? fmt::format("{}port {}", w.track, char('A' + port)) : w.track;
    if (track != name) continue;
    for (const char* word : w.words) {
      if (word != nullptr && Names(text, word)) return true;
    }
  }
  return false;
}

// The moment a track last changed: a level's start, a span's end (its
// start when it never ended), an instant.
uint64_t LastChange(const TimelineTrack& t) {
  uint64_t last = 0;
  for (const TimelineItem& i : t.items) {
    // The endNs of an open span or a running level is only the diagram's end, not a change. The
    // maximum is needed because the last item need not change last: an outer span from 10 to 90
    // outlasts an inner one from 20 to 30.
    last = std::max(last, i.kind == TimelineItem::Kind::Span && !i.open ? i.endNs : i.startNs);
  }
  return last;
}

}  // namespace

// Marks the matching tracks in place and returns them in the order of tracks. A track without
// items is passed over, as it has no last change to point at. Flags set by an earlier call are not
// cleared.
std::vector<BlamedTrack> BlameTracks(std::vector<TimelineTrack>& tracks, const std::string& text,
                                     uint32_t port) {
  std::vector<BlamedTrack> named;
  for (TimelineTrack& t : tracks) {
    if (t.items.empty() || !Blamed(t.name, text, port)) continue;
    t.blamed = true;
    t.lastChangeNs = LastChange(t);
    named.push_back({t.name, t.lastChangeNs});
  }
  return named;
}

std::string TimelineSvg(const std::vector<TimelineTrack>& tracks, uint64_t endNs,
                        const std::vector<TimelineMark>& marks) {
  // At least 1, so that an endNs of zero does not divide by zero in x.
  const uint64_t span = std::max<uint64_t>(endNs, 1);
  // With a span of 1000, time 500 lands at 200 + 590 = 790.
  auto x = [&](uint64_t t) { return kLabelWidth + double(t) * kPlotWidth / double(span); };
  std::string rows;
  double y = kAxisHeight;
  for (const TimelineTrack& track : tracks) {
    const bool levels = track.HasLevels();
    const double levelTop = y;
    const double spanTop = y + (levels ? kLevelHeight + 2 : 0);
    // Levels and two span depths need 18 + 24 = 42. A track with instants alone has neither, and
    // gets one span's height so that its row is still visible.
    const double height = (levels ? kLevelHeight + 2 : 0) + track.depths * kSpanHeight +
                          (track.depths == 0 && !levels ? kSpanHeight : 0);
    const bool binary = track.maxLevel <= 1;
    rows += fmt::format("<g class=\"track b-{}{}\" data-track=\"{}\">\n", CssName(BlockOf(track.name)),
                        track.blamed ? " blamed" : "", HtmlEscape(track.name));
    // The background reaches half a gap above and below the row, so neighbouring backgrounds meet
    // without a seam.
    rows += fmt::format("<rect class=\"row\" x=\"0\" y=\"{:.1f}\" width=\"{:.0f}\" height=\"{:.1f}\"/>",
                        y - kRowGap / 2, kLabelWidth + kPlotWidth, height + kRowGap);
    const size_t drawn = std::min(track.items.size(), kMaxItemsPerTrack);
    rows += fmt::format("<text class=\"name\" x=\"6\" y=\"{:.1f}\">{}{}{}</text>\n", y + 11,
                        track.blamed ? "\u25B6 " : "", HtmlEscape(track.name),
                        drawn < track.items.size()
                            ? fmt::format(" (+{} not drawn)", track.items.size() - drawn)
                            : "");
    rows += "<g class=\"plot\" clip-path=\"url(#plot-clip)\">";
    for (size_t k = 0; k < drawn; ++k) {
      const TimelineItem& item = track.items[k];
      const double x0 = x(item.startNs), x1 = x(item.endNs);
      std::string title;
      switch (item.kind) {
        case TimelineItem::Kind::Level: {
          title = fmt::format("{} = {}{} from {} to {}", track.name, item.value,
                              item.label.empty() ? "" : " (" + item.label + ")",
                              FormatNs(item.startNs), FormatNs(item.endNs));
          // On a track whose highest level is 4, a level of 3 is 12 high. The floor of 2 keeps a
          // zero visible as a thin line.
          double h = binary ? (item.value ? kLevelHeight : 2)
                            : std::max(2.0, kLevelHeight * double(item.value) / double(track.maxLevel));
          // Matters on a binary track, where a negative value counts as nonzero and would
          // otherwise be drawn at full height.
          if (item.value < 0) h = 2;
          rows += fmt::format(
              "<rect class=\"lv v{}\" data-a=\"{}\" data-b=\"{}\" x=\"{:.2f}\" y=\"{:.1f}\" "
              "width=\"{:.2f}\" height=\"{:.1f}\"><title>{}</title></rect>",
              std::min<int64_t>(item.value, 9), item.startNs, item.endNs, x0,
              levelTop + kLevelHeight - h, std::max(0.0, x1 - x0), h, HtmlEscape(title));
          // On a binary track the height already tells the value, so text appears there only for a
          // label.
          if (!binary || !item.label.empty()) {
            const std::string text = item.label.empty() ? fmt::format("{}", item.value) : item.label;
            rows += fmt::format(
                "<text class=\"lt\" data-a=\"{}\" data-b=\"{}\" x=\"{:.2f}\" y=\"{:.1f}\">{}</text>",
                item.startNs, item.endNs, x0 + 2, levelTop + 11, HtmlEscape(text));
          }
          break;
        }
        case TimelineItem::Kind::Span: {
          title = fmt::format("{}: {} from {} to {} ({}){}", track.name, item.label,
                              FormatNs(item.startNs), FormatNs(item.endNs),
                              FormatNs(item.endNs - item.startNs),
                              item.open ? ", never ended" : "");
          const double top = spanTop + item.depth * kSpanHeight;
          // Depths beyond 3 share the class d3. The width is held at zero or more because SVG does
          // not allow a negative one.
          rows += fmt::format(
              "<rect class=\"sp d{}{}{}\" data-a=\"{}\" data-b=\"{}\" x=\"{:.2f}\" y=\"{:.1f}\" "
              "width=\"{:.2f}\" height=\"{:.1f}\"><title>{}</title></rect>",
              std::min(item.depth, 3), item.open ? " open" : "", item.failed ? " failed" : "",
              item.startNs, item.endNs, x0, top, std::max(0.0, x1 - x0), kSpanHeight - 2,
              HtmlEscape(title));
          rows += fmt::format(
              "<text class=\"st\" data-a=\"{}\" data-b=\"{}\" x=\"{:.2f}\" y=\"{:.1f}\">{}</text>",
              item.startNs, item.endNs, x0 + 2, top + 8.5, HtmlEscape(item.label));
          break;
        }
        case TimelineItem::Kind::Instant: {
          title = fmt::format("{}: {} at {}", track.name, item.label, FormatNs(item.startNs));
          rows += fmt::format(
              "<rect class=\"in\" data-a=\"{}\" data-b=\"{}\" x=\"{:.2f}\" y=\"{:.1f}\" width=\"3\" "
              "height=\"{:.1f}\"><title>{}</title></rect>",
              item.startNs, item.startNs, x0 - 1.5, y, height, HtmlEscape(title));
          break;
        }
      }
    }
    // Drawn from lastChangeNs outside the item loop, so the marker appears even when the item that
    // changed last is past the drawing limit.
    if (track.blamed) {
      rows += fmt::format(
          "<rect class=\"in wrong\" data-a=\"{0}\" data-b=\"{0}\" x=\"{1:.2f}\" y=\"{2:.1f}\" "
          "width=\"3\" height=\"{3:.1f}\"><title>{4}: last changed at {5}, where the output went "
          "dark</title></rect>",
          track.lastChangeNs, x(track.lastChangeNs) - 1.5, y - kRowGap / 2, height + kRowGap,
          HtmlEscape(track.name), FormatNs(track.lastChangeNs));
    }
    rows += "</g></g>\n";
    y += height + kRowGap;
  }
  std::string across;
  for (const TimelineMark& m : marks) {
    // Each mark starts 6 above the first row and runs down to y, the bottom of the last: with y at
    // 228 it goes from 22 to 228, a height of 206.
    across += fmt::format(
        "<rect class=\"in mark\" data-a=\"{0}\" data-b=\"{0}\" x=\"{1:.2f}\" y=\"{2:.0f}\" width=\"3\" "
        "height=\"{3:.1f}\"><title>{4} at {5}</title></rect>\n",
        m.atNs, x(m.atNs) - 1.5, kAxisHeight - 6, y - kAxisHeight + 6, HtmlEscape(m.label), FormatNs(m.atNs));
  }
  // Appended after the rows because SVG paints in document order, which puts the marks on top.
  if (!across.empty()) rows += "<g class=\"marks\" clip-path=\"url(#plot-clip)\">\n" + across + "</g>\n";
  // The clip rectangle defined here is the one the rows and marks refer to; it keeps items from
  // being painted over the track names. The axis group is left empty, and the data attributes
  // carry the span and plot geometry needed to turn an item's data-a and data-b into positions
  // again.
  return fmt::format(
      "<svg id=\"timeline\" xmlns=\"http://www.w3.org/2000/svg\" width=\"{0:.0f}\" height=\"{1:.0f}\" "
      "viewBox=\"0 0 {0:.0f} {1:.0f}\" data-end=\"{2}\" data-plot-x=\"{3:.0f}\" data-plot-w=\"{4:.0f}\">\n"
      "<defs><clipPath id=\"plot-clip\"><rect x=\"{3:.0f}\" y=\"0\" width=\"{4:.0f}\" height=\"{1:.0f}\"/>"
      "</clipPath></defs>\n"
      "<g id=\"axis\"></g>\n<g id=\"rows\">\n{5}</g>\n"
      "<line id=\"cursor\" x1=\"0\" x2=\"0\" y1=\"0\" y2=\"{1:.0f}\"/>\n</svg>\n",
      kLabelWidth + kPlotWidth, y + 4, span, kLabelWidth, kPlotWidth, rows);
}

}  // namespace tools
