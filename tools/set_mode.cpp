/*
 * Applies a display mode to one output combination after boot and reports the result as text or
 * JSON. ParseSetModeRequest splits the command-line text, and SetModeOnCombination finds the
 * record, installs its function table, builds its mode list and calls ApplyMode, in that order. A
 * failed lookup or range check is recorded as text in the report's `problem` and ends the work
 * early, leaving later fields at their defaults. FormatSetMode and SetModeJson render that same
 * report, complete or not.
 */
#include "tools/set_mode.h"

#include <fmt/format.h>

#include <stdexcept>

#include "module/display/display_devices.h"
#include "module/display/graphics_output.h"
#include "module/display/mode_list.h"
#include "module/platform/lists.h"
#include "module/platform/pool.h"
#include "tools/boot.h"
#include "tools/numbers.h"
#include "tools/printable.h"

namespace tools {

namespace {

// The walk of the module's combination list is bounded as the device
// report's is.
constexpr size_t kMostCombinations = 64;

// Decides whether a combination is an index or a name: "1" is an index, "DP1" a name. The empty
// string counts as a name.
bool AllDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The n-th record of the module's combination list, or null.
OutputCombination* NthCombination(DriverContext* context, size_t n) {
  ListEntry* head = &context->OutputCombinationList;
  if (IsListEmpty(head)) return nullptr;
  size_t k = 0;
  // Stops at the head, after the last node, or after kMostCombinations records, so a damaged list
  // that loops cannot hold the walk forever.
  for (ListEntry* link = GetFirstNode(head); link != head && k < kMostCombinations;
       link = GetNextNode(head, link), ++k) {
    if (k == n) return OutputCombinationFromLink(link);
    if (IsLastNode(head, link)) break;
  }
  return nullptr;
}

// Lists the choices for an error message, for example [0] "EDP1", [1] "DP1".
std::string Names(const DeviceReport& devices) {
  std::string names;
  for (size_t i = 0; i < devices.combinations.size(); ++i) {
    names += fmt::format("{}[{}] \"{}\"", i == 0 ? "" : ", ", i, EscapeText(devices.combinations[i].name));
  }
  return names.empty() ? "none" : names;
}

}  // namespace

// Without a colon the whole text is the combination and the mode stays 0.
SetModeRequest ParseSetModeRequest(const std::string& text) {
  SetModeRequest r;
  r.combination = text;
  const size_t colon = text.rfind(':');
  if (colon != std::string::npos) {
    r.combination = text.substr(0, colon);
    const std::string mode = text.substr(colon + 1);
    const std::optional<uint64_t> n = ParseNumber(mode);
    // The mode is stored in 32 bits, so a larger number is refused here before the cast could cut
    // it down to a different mode.
    if (!n || *n > 0xFFFFFFFFu) {
      throw std::invalid_argument(fmt::format("--set-mode {}: the mode \"{}\" is not a number", text, mode));
    }
    r.mode = uint32_t(*n);
  }
  // Catches both an empty text and one that starts with its last colon, such as ":2".
  if (r.combination.empty()) {
    throw std::invalid_argument(fmt::format("--set-mode {}: name an output combination (an index or a display "
                                            "name such as EDP1 or DP1)",
                                            text));
  }
  return r;
}

// Changes the module's state through `context`; the report is returned in every case, with
// `problem` set when ApplyMode was not reached.
SetModeReport SetModeOnCombination(DriverContext* context, const DeviceReport& devices,
                                   const SetModeRequest& request) {
  SetModeReport report;
  report.request = request;
  if (context == nullptr) {
    report.problem = "InitializeGraphics left no driver context";
    return report;
  }
  // Stays -1 when nothing matches, which covers an index out of range as well as an unknown name.
  int index = -1;
  if (AllDigits(request.combination)) {
    const std::optional<uint64_t> n = ParseNumber(request.combination);
    if (n && *n < devices.combinations.size()) index = int(*n);
  } else {
    for (size_t i = 0; i < devices.combinations.size(); ++i) {
      // The comparison is exact, including case. The loop runs on after a match, so of equal names
      // the last one is chosen.
      if (devices.combinations[i].name == request.combination) index = int(i);
    }
  }
  // The index comes from the report but the record from the live list, so the two must still be in
  // the same order.
  OutputCombination* combination = index < 0 ? nullptr : NthCombination(context, size_t(index));
  if (combination == nullptr) {
    report.problem = fmt::format("no output combination \"{}\" (the bring-up built {})",
                                 EscapeText(request.combination), Names(devices));
    return report;
  }
  report.combination = index;
  report.name = devices.combinations[size_t(index)].name;
  // Either display pointer may be null; a combination of one display yields one port.
  for (const DisplayDevice* d : {combination->First, combination->Second}) {
    if (d != nullptr) report.ports.push_back(d->PortIndex);
  }

  // What the bring-up does for the panel, on the combination asked for.
  GraphicsOutputInstance* instance = &combination->GraphicsOutput;
  // The function table has to be in the instance before BuildModeList and ApplyMode are given it.
  ContextCopyMem(context, instance, &GRAPHICS_OUTPUT_FUNCTIONS, sizeof(GraphicsOutputInstance));
  BuildModeList(context, instance);
  if (combination->ModeArray != nullptr) {
    for (uint32_t k = 0; k < combination->ModeCount; ++k) {
      const ModeArrayEntry& e = combination->ModeArray[k];
      report.modes.push_back({e.Width, e.Height, e.BitsPerPixel});
    }
  }
  // The list is checked after it is built, so a request out of range still leaves the table
  // installed and the modes reported. The empty case has its own message because size() - 1 would
  // wrap around.
  if (request.mode >= report.modes.size()) {
    report.problem = report.modes.empty()
                         ? fmt::format("\"{}\" has no mode list", EscapeText(report.name))
                         : fmt::format("mode {} is out of range: \"{}\" has {} modes (0 to {})", request.mode,
                                       EscapeText(report.name), report.modes.size(), report.modes.size() - 1);
    return report;
  }
  // The status is kept as it is and does not set `problem`, so Applied() means that ApplyMode was
  // called, even if it returned an error.
  report.status = ApplyMode(context, instance, request.mode);
  report.instance = instance;
  return report;
}

// The combination line appears whenever a record was found, so a mode out of range still shows the
// modes on offer. A star marks the requested one, as in "*1024x768x32".
std::string FormatSetMode(const SetModeReport& r) {
  std::string out = fmt::format("set mode: {}:{}\n", EscapeText(r.request.combination), r.request.mode);
  if (r.combination >= 0) {
    out += fmt::format("  output combination [{}] \"{}\", {} modes:", r.combination, EscapeText(r.name),
                       r.modes.size());
    for (size_t k = 0; k < r.modes.size(); ++k) {
      out += fmt::format(" {}{}x{}x{}", k == r.request.mode ? "*" : "", r.modes[k].width, r.modes[k].height,
                         r.modes[k].bitsPerPixel);
    }
    out += "\n";
  }
  if (!r.Applied()) return out + "  not applied: " + r.problem + "\n";
  // Nanoseconds divided by 1e6 give milliseconds: 2500000 prints as 2.500.
  out += fmt::format("  ApplyMode {:#010x} ({}), {:.3f} ms of virtual time\n", r.status, StatusName(r.status),
                     double(r.virtualNs) / 1e6);
  return out;
}

// Carries the same keys whether or not the mode was applied; an unknown combination is null rather
// than -1.
nlohmann::json SetModeJson(const SetModeReport& r) {
  nlohmann::json modes = nlohmann::json::array();
  for (const ModeEntry& m : r.modes) {
    modes.push_back({{"width", m.width}, {"height", m.height}, {"bits_per_pixel", m.bitsPerPixel}});
  }
  nlohmann::json ports = nlohmann::json::array();
  // Port numbers become letters, so 4 is written as "E".
  for (uint32_t p : r.ports) ports.push_back(std::string(1, char('A' + p)));
  return {{"request", r.request.combination},
          {"mode", r.request.mode},
          {"combination", r.combination < 0 ? nlohmann::json() : nlohmann::json(r.combination)},
          {"name", r.name},
          {"modes", modes},
          {"ports", ports},
          {"applied", r.Applied()},
          {"problem", r.problem},
          {"status", r.status},
          {"status_name", StatusName(r.status)},
          {"virtual_ns", r.virtualNs}};
}

}  // namespace tools
