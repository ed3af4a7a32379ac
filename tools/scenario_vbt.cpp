/*
 * Turns the scenario's vbt table into a VbtDescription and hands that to BuildVbt, whose result
 * becomes the save state's video BIOS table image. ParseVbt reads the top-level fields first, then
 * the child, panel, combination and omitted-block lists, passing child and panel entries to
 * ParseChild and ParsePanel. The helpers share one pattern: unknown keys are refused, a missing
 * key takes a default, and an unusable value raises a ScenarioError carrying the path of the
 * field. A path string is therefore passed down next to the data at each level.
 */
#include "tools/scenario_vbt.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

namespace tools {

namespace {

// The limit handed to Unsigned matches the width of the return type, so the narrowing cast cannot
// drop bits of a value that was accepted.
uint8_t U8(const toml::table& t, std::string_view key, std::string_view path, uint8_t fallback) {
  return uint8_t(Unsigned(t, key, path, 0xFF, fallback));
}
uint16_t U16(const toml::table& t, std::string_view key, std::string_view path, uint16_t fallback) {
  return uint16_t(Unsigned(t, key, path, 0xFFFF, fallback));
}

// The returned reference points into the parsed document, so it is usable only while that document
// lives.
const toml::table& TableAt(const toml::node& node, const std::string& path) {
  if (!node.is_table()) throw ScenarioError(path, fmt::format("expected a table, found {}", TypeName(node)));
  return *node.as_table();
}

// Maps bits per pixel to the code stored for the panel: 24 gives 1, and a missing key counts as 18
// and gives 0. An explicit 0 means no depth and gives 3, so it differs from leaving the key out.
// Values within the limit but not listed, such as 20, reach the default case.
uint8_t ColourDepthCode(const toml::table& t, const std::string& path) {
  const uint64_t bits = Unsigned(t, "colour_depth", path, 30, 18);
  switch (bits) {
    case 18: return 0;
    case 24: return 1;
    case 30: return 2;
    case 0: return 3;
    default:
      throw ScenarioError(FieldPath(path, "colour_depth"), "expected 18, 24, 30 or 0 (none)");
  }
}

// `taken[i]`: the path of the entry that already describes slot or index
// i; a second one is refused rather than silently replacing the first.
template <size_t N>
size_t Claim(std::array<std::string, N>& taken, size_t i, const std::string& path, const char* key,
             const char* what) {
  // An empty string marks a free place, which works because the paths stored here, such as
  // "vbt.child[0]", are not empty.
  if (!taken[i].empty()) {
    throw ScenarioError(FieldPath(path, key),
                        fmt::format("{} {} is already described by {}", what, i, taken[i]));
  }
  taken[i] = path;
  return i;
}

// Fills one child slot from one table. `position` is the entry's place in the array and serves as
// its slot when the key is missing; `taken` is shared by the entries of one array so that clashes
// are found.
void ParseChild(const toml::table& t, const std::string& path, VbtDescription& v, size_t position,
                std::array<std::string, kVbtChildSlots>& taken) {
  RejectUnknownKeys(t, path, {"slot", "handle", "device_type", "port", "ddc_pin",
                              "on_board_redriver", "on_dock_redriver", "dock_routing"});
  // Explicit and implied slots can collide: if entry 0 says slot 1 and entry 1 names none, entry 1
  // falls back to slot 1 and is refused. The limit of kVbtChildSlots - 1 keeps the index inside
  // both `taken` and v.children.
  const size_t slot =
      Claim(taken, Unsigned(t, "slot", path, kVbtChildSlots - 1, position), path, "slot", "slot");
  VbtChildDevice& c = v.children[slot];
  c.handle = U16(t, "handle", path, 0);
  c.deviceType = U16(t, "device_type", path, 0);
  c.port = U8(t, "port", path, 0);
  c.ddcPin = U8(t, "ddc_pin", path, 0);
  c.onBoardRedriver = U8(t, "on_board_redriver", path, 0);
  c.onDockRedriver = U8(t, "on_dock_redriver", path, 0);
  c.dockRouting = Boolean(t, "dock_routing", path, false);
}

// Fills one panel in the same way as ParseChild fills a slot. An entry that leaves out its keys
// still writes the defaults given here, such as 200 for pwm_hz, over whatever the VbtDescription
// held for that index.
void ParsePanel(const toml::table& t, const std::string& path, VbtDescription& v, size_t position,
                std::array<std::string, kVbtPanels>& taken) {
  RejectUnknownKeys(t, path, {"index", "power_up", "power_on_to_backlight",
                              "backlight_off_to_power_down", "power_down", "power_cycle",
                              "colour_depth", "wait_hot_plug", "clock_spread", "backlight_type",
                              "backlight_inverted", "pwm_hz", "initial_level", "timing",
                              "identification"});
  // The index has to be claimed before the panel is touched, so that a duplicate entry is refused
  // without changing the panel already described.
  const size_t index =
      Claim(taken, Unsigned(t, "index", path, kVbtPanels - 1, position), path, "index", "panel");
  VbtPanel& p = v.panels[index];
  p.powerUp = U16(t, "power_up", path, 0);
  p.powerOnToBacklight = U16(t, "power_on_to_backlight", path, 0);
  p.backlightOffToPowerDown = U16(t, "backlight_off_to_power_down", path, 0);
  p.powerDown = U16(t, "power_down", path, 0);
  p.powerCycle = U16(t, "power_cycle", path, 0);
  p.colourDepthCode = ColourDepthCode(t, path);
  p.waitHotPlug = Boolean(t, "wait_hot_plug", path, false);
  p.clockSpread = Boolean(t, "clock_spread", path, false);
  p.backlightType = uint8_t(Unsigned(t, "backlight_type", path, 3, 2));
  p.backlightInverted = Boolean(t, "backlight_inverted", path, false);
  p.pwmFrequencyHz = U16(t, "pwm_hz", path, 200);
  p.initialBacklightLevel = U8(t, "initial_level", path, 255);
  // The timing table is optional as a whole; without it p.timing keeps its initial values. Within
  // it, missing keys become 0 or false.
  if (const toml::table* timing = OptionalTable(t, "timing", path)) {
    const std::string tp = FieldPath(path, "timing");
    RejectUnknownKeys(*timing, tp, {"pixel_clock_khz", "h_active", "h_blank", "h_sync_offset",
                                    "h_sync_width", "v_active", "v_blank", "v_sync_offset",
                                    "v_sync_width", "width_mm", "height_mm", "h_sync_positive",
                                    "v_sync_positive"});
    VbtPanelTiming& x = p.timing;
    // This limit does not fit in 16 bits, so the pixel clock is held in 32; the limits of the
    // fields below do fit their 16-bit casts.
    x.pixelClockKhz = uint32_t(Unsigned(*timing, "pixel_clock_khz", tp, 655350, 0));
    x.hActive = uint16_t(Unsigned(*timing, "h_active", tp, 4095, 0));
    x.hBlank = uint16_t(Unsigned(*timing, "h_blank", tp, 4095, 0));
    x.hSyncOffset = uint16_t(Unsigned(*timing, "h_sync_offset", tp, 1023, 0));
    x.hSyncWidth = uint16_t(Unsigned(*timing, "h_sync_width", tp, 1023, 0));
    x.vActive = uint16_t(Unsigned(*timing, "v_active", tp, 4095, 0));
    x.vBlank = uint16_t(Unsigned(*timing, "v_blank", tp, 4095, 0));
    x.vSyncOffset = uint16_t(Unsigned(*timing, "v_sync_offset", tp, 63, 0));
    x.vSyncWidth = uint16_t(Unsigned(*timing, "v_sync_width", tp, 63, 0));
    x.widthMm = uint16_t(Unsigned(*timing, "width_mm", tp, 4095, 0));
    x.heightMm = uint16_t(Unsigned(*timing, "height_mm", tp, 4095, 0));
    x.hSyncPositive = Boolean(*timing, "h_sync_positive", tp, false);
    x.vSyncPositive = Boolean(*timing, "v_sync_positive", tp, false);
  }
  if (const toml::table* id = OptionalTable(t, "identification", path)) {
    const std::string ip = FieldPath(path, "identification");
    RejectUnknownKeys(*id, ip, {"manufacturer", "product", "serial", "week", "year"});
    VbtPanelIdentification& x = p.identification;
    if (auto m = OptionalString(*id, "manufacturer", ip)) {
      // The length is tested along with the letters because all_of accepts an empty string. "ABC"
      // passes, while "AB" and "abc" are refused.
      if (m->size() != 3 || !std::all_of(m->begin(), m->end(), [](char ch) { return ch >= 'A' && ch <= 'Z'; })) {
        throw ScenarioError(FieldPath(ip, "manufacturer"), "expected three letters A-Z");
      }
      x.manufacturer = *m;
    }
    x.product = uint16_t(Unsigned(*id, "product", ip, 0xFFFF, 0));
    x.serial = uint32_t(Unsigned(*id, "serial", ip, 0xFFFFFFFFu, 0));
    x.week = uint8_t(Unsigned(*id, "week", ip, 255, 0));
    const uint64_t year = Unsigned(*id, "year", ip, 2245, 1990);
    // Unsigned takes an upper limit only, so the lower end is checked here. A missing year becomes
    // 1990 and passes.
    if (year < 1990) throw ScenarioError(FieldPath(ip, "year"), "expected 1990 to 2245");
    x.year = uint16_t(year);
  }
}

// The spellings accepted in omit_blocks, with the block id each one stands for. A block missing
// from this list cannot be omitted by a scenario.
constexpr std::pair<std::string_view, uint8_t> kBlockNames[] = {
    {"general_features", kVbtGeneralFeatures}, {"general_definitions", kVbtGeneralDefinitions},
    {"driver_features", kVbtDriverFeatures},   {"edp", kVbtEdp},
    {"panel_options", kVbtPanelOptions},       {"panel_data", kVbtPanelData},
    {"backlight", kVbtBacklight},              {"combinations", kVbtCombinations}};

}  // namespace

// Builds the description from defaults plus the keys present. The first error ends the parse by
// exception, so the caller gets no partly filled description.
VbtDescription ParseVbt(const toml::table& t) {
  const std::string path = "vbt";
  RejectUnknownKeys(t, path, {"bdb_version", "analog", "crt_hot_plug", "fdi_rx_polarity_inverted",
                              "dp_spread", "dp_spread_dongle", "crt_ddc_pin", "internal_panel",
                              "panel_index", "panel_edid", "child", "panel", "combinations",
                              "combination_count", "omit_blocks"});
  VbtDescription v;
  // The fallback is the version the fresh description already holds, so a scenario without this
  // key keeps the builder's default.
  v.bdbVersion = U16(t, "bdb_version", path, v.bdbVersion);
  v.analogPresent = Boolean(t, "analog", path, false);
  v.crtHotPlug = Boolean(t, "crt_hot_plug", path, false);
  v.fdiRxPolarityInverted = Boolean(t, "fdi_rx_polarity_inverted", path, false);
  v.dpSpread = Boolean(t, "dp_spread", path, false);
  v.dpSpreadDongle = Boolean(t, "dp_spread_dongle", path, false);
  v.crtDdcPin = U8(t, "crt_ddc_pin", path, 0);
  v.internalPanelKind = uint8_t(Unsigned(t, "internal_panel", path, 3, 0));
  v.panelIndex = U8(t, "panel_index", path, 0);
  v.panelEdid = Boolean(t, "panel_edid", path, false);
  if (const toml::array* children = OptionalArray(t, "child", path)) {
    // Lives for this array alone; child slots and panel indices are claimed separately.
    std::array<std::string, kVbtChildSlots> taken;
    for (size_t i = 0; i < children->size(); ++i) {
      const std::string cp = fmt::format("vbt.child[{}]", i);
      // Checked before ParseChild because `i` is also the fallback slot and must be in range
      // there.
      if (i >= kVbtChildSlots) throw ScenarioError(cp, "the table holds eight child slots");
      ParseChild(TableAt(*children->get(i), cp), cp, v, i, taken);
    }
  }
  if (const toml::array* panels = OptionalArray(t, "panel", path)) {
    std::array<std::string, kVbtPanels> taken;
    for (size_t i = 0; i < panels->size(); ++i) {
      const std::string pp = fmt::format("vbt.panel[{}]", i);
      if (i >= kVbtPanels) throw ScenarioError(pp, "the tables hold sixteen panels");
      ParsePanel(TableAt(*panels->get(i), pp), pp, v, i, taken);
    }
  }
  if (const toml::array* combinations = OptionalArray(t, "combinations", path)) {
    for (size_t i = 0; i < combinations->size(); ++i) {
      const std::string cp = fmt::format("vbt.combinations[{}]", i);
      const toml::array* pair = combinations->get(i)->as_array();
      // The order of these tests matters: the null test covers an element that is not an array,
      // and the size test comes before the elements are fetched and dereferenced.
      if (pair == nullptr || pair->size() != 2 || !pair->get(0)->is_integer() ||
          !pair->get(1)->is_integer()) {
        throw ScenarioError(cp, "expected [first handle, second handle]");
      }
      const int64_t a = pair->get(0)->as_integer()->get(), b = pair->get(1)->as_integer()->get();
      // Handles are read as signed 64-bit integers, so both ends are checked before the casts to
      // one byte.
      if (a < 0 || a > 255 || b < 0 || b > 255) throw ScenarioError(cp, "handles are 0 to 255");
      if (i >= 15) throw ScenarioError(cp, "the combination table holds 15 entries");
      v.combinations.emplace_back(uint8_t(a), uint8_t(b));
    }
  }
  // An optional override: without the key combinationCount is left as it was. The number is not
  // compared with the pairs listed above, so a scenario can state a count that differs from them.
  if (auto count = OptionalUnsigned(t, "combination_count", path, 0xFFFF)) {
    v.combinationCount = uint16_t(*count);
  }
  if (const toml::array* omit = OptionalArray(t, "omit_blocks", path)) {
    for (size_t i = 0; i < omit->size(); ++i) {
      const std::string op = fmt::format("vbt.omit_blocks[{}]", i);
      const auto name = omit->get(i)->value<std::string>();
      bool known = false;
      for (const auto& [blockName, id] : kBlockNames) {
        // `name` is empty when the element is not a string, which leads to the same error as an
        // unknown name. Repeating a name is harmless, since the id is inserted under the same
        // value.
        if (name && *name == blockName) {
          v.omitBlocks.insert(id);
          known = true;
        }
      }
      if (!known) throw ScenarioError(op, "expected a block name such as \"backlight\"");
    }
  }
  return v;
}

// The image is assigned after both parsing and building have finished, so an error in either
// leaves the scenario's previous image in place.
void ParseVbtSection(const toml::node& section, Scenario& scenario) {
  scenario.saveState.vbtImage = BuildVbt(ParseVbt(TableAt(section, "vbt")));
}

}  // namespace tools
