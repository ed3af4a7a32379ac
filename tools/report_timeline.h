// The timing diagram of the report: every timeline track the device models
// signalled (levels, spans, instants), the stalls, and the module's service
// calls, on the virtual-time axis, drawn as SVG. A track nobody named here
// gets a row of its own; the known ones are ordered from the panel's supply
// to the planes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/access_log.h"
#include "tools/report_collector.h"

namespace tools {

struct TimelineItem {
  enum class Kind { Level, Span, Instant };
  Kind kind = Kind::Level;
  uint64_t startNs = 0;
  uint64_t endNs = 0;
  int64_t value = 0;   // a level
  int depth = 0;       // a span's nesting
  bool open = false;   // a span that never closed
  bool failed = false; // drawn as a failure (a service's error status)
  std::string label;
};

struct TimelineTrack {
  std::string name;  // "panel/supply"
  std::vector<TimelineItem> items;
  int64_t maxLevel = 0;
  int depths = 0;    // span rows
  bool blamed = false;  // named in why an output is dark: the row is marked
  uint64_t lastChangeNs = 0;  // of a marked row: where it went wrong
  bool HasLevels() const;
};

// A span on the synthetic "module/services" track.
struct ServiceCall {
  std::string name;
  uint64_t startNs = 0;
  uint64_t endNs = 0;
  bool failed = false;
  std::string label;
};

// The tracks, in display order; levels end at `endNs`, as do spans never
// closed.
std::vector<TimelineTrack> BuildTimeline(const std::vector<sim::Signal>& signals,
                                         const std::vector<StallRun>& stalls,
                                         const std::vector<ServiceCall>& services,
                                         uint64_t endNs);

// Where a track stands in the diagram: known blocks first, in the order of
// a boot's path to the screen, then the rest by name.
int TrackRank(const std::string& track);

// Marks the tracks that why an output on `port` (0 to 4 = A to E) is dark
// names, `text` being its reason and cause in words: a unit of the PLLs,
// transcoders, pipes, planes and infoframes by its name ("WRPLL 1",
// "transcoder eDP", "plane A"); the port's own AUX, hot-plug, transport
// and training tracks by what went wrong there ("AUX", "hot-plug",
// "buffer", "link"); the power well, panel, backlight, FDI and DAC tracks
// by their words ("power well", "panel supply", "sequencer", "duty"...).
// Each marked row notes the moment it last changed (a level's start, a
// span's end), drawn as a marker: where it went wrong. Returns them.
struct BlamedTrack {
  std::string track;
  uint64_t lastChangeNs = 0;
};
std::vector<BlamedTrack> BlameTracks(std::vector<TimelineTrack>& tracks, const std::string& text,
                                     uint32_t port);

// The SVG element of the diagram. Every drawn item carries its times
// (data-a, data-b, in ns) for the page's zoom, and a <title> with the time
// of its edges.
// `marks`: moments drawn across every row (first light), with their words.
struct TimelineMark {
  uint64_t atNs = 0;
  std::string label;
};
std::string TimelineSvg(const std::vector<TimelineTrack>& tracks, uint64_t endNs,
                        const std::vector<TimelineMark>& marks = {});

// A virtual time for people: "12.345 678 ms" style, to the nanosecond.
std::string FormatNs(uint64_t ns);

}  // namespace tools
