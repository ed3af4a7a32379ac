/*
 * Reads a scenario written in TOML into a Scenario, the description of a machine and of the save
 * state placed in its memory. LoadScenarioFile reads the text and passes it to ParseScenario,
 * which parses the TOML and hands the root table to ParseTable. That one gives sections to their
 * parsers, leaves the save state until the others are done, and last checks that the memory
 * regions do not collide. The parsers fill one shared Scenario, and the first mistake ends the
 * work with a ScenarioError that names the field. Settings that need a live machine are stored as
 * functions to be run on it later.
 */
#include "tools/scenario.h"

#include <fmt/format.h>

#include <algorithm>

#include "sim/gfx_generation.h"
#include "sim/machine.h"
#include "tools/file_io.h"
#include "tools/memory_layout.h"
#include "tools/png_io.h"

namespace tools {

namespace {

// The largest values of 8, 16, 32 and 64 bits, passed as the limit for a key so that the narrowing
// casts around the reads lose nothing.
constexpr uint64_t k8 = 0xFF, k16 = 0xFFFF, k32 = 0xFFFFFFFFu, k64 = ~uint64_t(0);

// Fills the machine's configuration in place and, for facts that belong to the display models,
// queues a function in machineSetup. The device ID has to be read before stolen_mb is translated,
// since the encoding depends on the generation.
void ParseMachine(const toml::table& t, Scenario& s) {
  const std::string path = "machine";
  RejectUnknownKeys(t, path,
                    {"gfx_device_id", "gfx_revision_id", "pch_device_id", "pch_revision_id",
                     "stolen_base", "stolen_mb", "graphics_control", "stolen_ram", "gtt_mapped",
                     "restricted_package", "cd_clock_selection", "power_well_delay_us",
                     "power_well_dead", "analog_fused_off"});
  sim::MachineConfig& m = s.machine;
  // The present value is passed as the default here and below, so a key left out keeps what the
  // configuration already had.
  m.gfxDeviceId = uint16_t(Unsigned(t, "gfx_device_id", path, k16, m.gfxDeviceId));
  m.gfxRevisionId = uint8_t(Unsigned(t, "gfx_revision_id", path, k8, m.gfxRevisionId));
  m.pchDeviceId = uint16_t(Unsigned(t, "pch_device_id", path, k16, m.pchDeviceId));
  m.pchRevisionId = uint8_t(Unsigned(t, "pch_revision_id", path, k8, m.pchRevisionId));
  m.stolenBase = uint32_t(Unsigned(t, "stolen_base", path, k32, m.stolenBase));
  m.stolenMemoryRam = Boolean(t, "stolen_ram", path, m.stolenMemoryRam);
  m.gttMapsStolen = Boolean(t, "gtt_mapped", path, m.gttMapsStolen);
  const auto control = OptionalUnsigned(t, "graphics_control", path, k16);
  const auto mb = OptionalUnsigned(t, "stolen_mb", path, 4096);
  // Both keys set the same register value, so giving the two together is refused rather than
  // letting one win.
  if (control && mb) {
    throw ScenarioError("machine.stolen_mb", "give stolen_mb or graphics_control, not both");
  }
  if (control) m.gfxControl = uint16_t(*control);

  // Facts of the display engine the machine's models answer with.
  const auto restricted = t.contains("restricted_package")
                              ? std::optional<bool>(Boolean(t, "restricted_package", path, false))
                              : std::nullopt;
  const auto selection = OptionalUnsigned(t, "cd_clock_selection", path, 3);
  const auto delayUs = OptionalUnsigned(t, "power_well_delay_us", path, 1000000);
  const bool dead = Boolean(t, "power_well_dead", path, false);
  const bool analogFusedOff = Boolean(t, "analog_fused_off", path, false);
  if (restricted || selection || delayUs || dead || analogFusedOff) {
    // The machine does not exist yet, so the settings wait in a function. It captures by value
    // because the locals are gone by the time it runs. The power well and fuse flags are plain
    // booleans, so once any of the five settings queues the function, both are written, even as
    // false.
    s.machineSetup.push_back([=](sim::Machine& machine) {
      sim::EngineInitModels& engine = machine.Display().EngineInit();
      if (restricted) engine.SetRestrictedPackage(*restricted);
      if (selection) engine.SetCdClockSelection(uint32_t(*selection));
      // Microseconds in the scenario, nanoseconds in the model: 20 becomes 20000. The limit of
      // 1000000 above keeps the delay to one second.
      if (delayUs) engine.SetPowerWellDelayNs(*delayUs * 1000);
      engine.SetPowerWellDead(dead);
      machine.Display().Dac().SetFusedOff(analogFusedOff);
    });
  }
  if (mb) {
    // The size in MB is turned into the register's encoding for the device's generation. A size
    // without an encoding is an error, not rounded, and generation 0 gets its own message because
    // no size would help there.
    const int generation = sim::GfxGenerationOf(m.gfxDeviceId);
    uint16_t value = 0;
    if (!sim::GraphicsControlFor(generation, uint32_t(*mb), &value)) {
      throw ScenarioError(
          "machine.stolen_mb",
          generation == 0
              ? fmt::format("device {:#06x} is of neither generation; give graphics_control",
                            m.gfxDeviceId)
              : fmt::format("{} MB is not in the generation-{} size table ({})", *mb, generation,
                            generation == 1 ? "1, 32 to 512 in steps of 32, 1024"
                                            : "0 to 512 in steps of 32, 1024, 1536, 2016"));
    }
    m.gfxControl = value;
  }
}

// The three addresses keep the description's defaults when left out. Inside gtt_range it is
// different: once the table is given, a missing count, base or length is 0.
PciResourcesDescription ParsePci(const toml::table& t, const std::string& path) {
  RejectUnknownKeys(t, path, {"mmio_base", "aperture_base", "io_base", "gtt_range"});
  PciResourcesDescription pci;
  pci.mmioBase = Unsigned(t, "mmio_base", path, k64, pci.mmioBase);
  pci.apertureBase = Unsigned(t, "aperture_base", path, k64, pci.apertureBase);
  pci.ioBase = uint32_t(Unsigned(t, "io_base", path, k32, pci.ioBase));
  if (const toml::table* range = OptionalTable(t, "gtt_range", path)) {
    const std::string rp = FieldPath(path, "gtt_range");
    RejectUnknownKeys(*range, rp, {"count", "base", "length"});
    pci.gttRange.count = uint16_t(Unsigned(*range, "count", rp, k16, 0));
    pci.gttRange.base = Unsigned(*range, "base", rp, k64, 0);
    pci.gttRange.length = Unsigned(*range, "length", rp, k64, 0);
  }
  return pci;
}

// The most aperture data a scenario's save state can carry: the module
// reads at most kSaveStateFile.bytes from the header, which leaves room for
// the header (0x50 bytes), the record's framing (8) and end marker block
// (8), and each block's own 8-byte header.
constexpr uint64_t kApertureRecordOverhead = 0x50 + 8 + 8;
constexpr uint64_t kApertureBlockHeader = 8;

// A picture as the framebuffer holds it: 4-byte pixels in the graphics
// output's order (blue, green, red, reserved 0), each row padded with zeros
// to a multiple of 64 bytes, the stride the mode set gives the plane.
std::vector<uint8_t> FramebufferBytes(const RgbaImage& picture) {
  // Rounds the row up to the next multiple of 64: 1366 pixels take 5464 bytes and get a stride of
  // 5504, while 1920 pixels take 7680 and stay as they are. The cast comes before the
  // multiplication so that a large width cannot wrap in 32 bits.
  const size_t stride = (size_t(picture.width) * 4 + 63) & ~size_t(63);
  // The zero fill supplies the row padding and the reserved fourth byte, which the loop leaves
  // untouched; the picture's alpha is dropped.
  std::vector<uint8_t> out(stride * picture.height, 0);
  for (uint32_t y = 0; y < picture.height; ++y) {
    // The source rows are packed without padding, so source and destination advance by different
    // amounts per row.
    const uint8_t* in = picture.rgba.data() + size_t(y) * picture.width * 4;
    uint8_t* row = out.data() + stride * y;
    for (uint32_t x = 0; x < picture.width; ++x, in += 4, row += 4) {
      row[0] = in[2];
      row[1] = in[1];
      row[2] = in[0];
    }
  }
  return out;
}

// `used`: the bytes of the record the blocks before this one take.
ApertureBlockDescription ParseBlock(const toml::table& t, const std::string& path,
                                    const Scenario& s, uint64_t& used) {
  // Reads one block, its data coming from a list, a fill value, a raw file or a picture. The size
  // is held against the room left, and `used` grows only when the block is accepted, so blocks
  // must be parsed in order with the same counter.
  RejectUnknownKeys(t, path, {"offset", "bytes", "fill", "length", "file", "image"});
  ApertureBlockDescription block;
  // The limit is one below the largest 32-bit number, so 0xffffffff is refused as an offset.
  const auto offset = OptionalUnsigned(t, "offset", path, k32 - 1);
  if (!offset) throw ScenarioError(FieldPath(path, "offset"), "missing (the aperture offset of the block)");
  block.offset = uint32_t(*offset);
  // Fetched as a bare node, since its type is checked further down with a message that says what
  // was found.
  const toml::node* bytes = t.get("bytes");
  const auto fill = OptionalUnsigned(t, "fill", path, k8);
  const auto file = OptionalString(t, "file", path);
  const auto image = OptionalString(t, "image", path);
  // Adding up the sources catches both mistakes at once: none gives 0, two give 2, and both are
  // refused.
  if (int(bytes != nullptr) + int(fill.has_value()) + int(file.has_value()) + int(image.has_value()) != 1) {
    throw ScenarioError(path, "give exactly one of bytes, fill (with length), file or image");
  }
  // What fits in the save state with the blocks before. (A block that
  // reaches past the aperture is the module's to pass over, and a scenario
  // may describe one to see that happen.)
  const uint64_t room =
      kSaveStateFile.bytes - std::min(kSaveStateFile.bytes, kApertureRecordOverhead + used + kApertureBlockHeader);
  auto roomText = [&] {
    return fmt::format("{} bytes are left for it in the save state, which holds at most {} MB", room,
                       kSaveStateFile.bytes >> 20);
  };
  if (bytes != nullptr) {
    const toml::array* array = bytes->as_array();
    if (array == nullptr) {
      throw ScenarioError(FieldPath(path, "bytes"), fmt::format("expected an array of bytes, found {}", TypeName(*bytes)));
    }
    // Tested before the copy, so an oversized list is refused as a whole.
    if (array->size() > room) {
      throw ScenarioError(FieldPath(path, "bytes"), fmt::format("{} bytes do not fit: {}", array->size(), roomText()));
    }
    for (size_t i = 0; i < array->size(); ++i) {
      const auto* v = (*array)[i].as_integer();
      // TOML integers are signed, so negative values have to be ruled out before the cast.
      if (v == nullptr || v->get() < 0 || v->get() > 0xFF) {
        throw ScenarioError(fmt::format("{}.bytes[{}]", path, i), "expected a byte, 0 to 0xff");
      }
      block.data.push_back(uint8_t(v->get()));
    }
  } else if (fill) {
    const auto length = OptionalUnsigned(t, "length", path, k32);
    if (!length) throw ScenarioError(FieldPath(path, "length"), "missing (the byte count that fill gives)");
    // This test must stay ahead of the assignment: a length may be up to 4 GB, and the memory
    // would be allocated first.
    if (*length > room) {
      throw ScenarioError(FieldPath(path, "length"), fmt::format("{} bytes do not fit: {}", *length, roomText()));
    }
    block.data.assign(size_t(*length), uint8_t(*fill));
  } else if (image) {
    const std::string field = FieldPath(path, "image");
    try {
      // A relative name is looked up from the scenario's directory. A failure to read the picture
      // is passed on under the field's name, so the message points into the scenario.
      block.data = FramebufferBytes(ReadPng(s.directory / *image));
    } catch (const std::runtime_error& e) {
      throw ScenarioError(field, e.what());
    }
    // The size is known only after the conversion, as the row padding counts too: a picture of
    // 1366 by 768 takes 4227072 bytes, not 4196352.
    if (block.data.size() > room) {
      throw ScenarioError(field, fmt::format("{} bytes of framebuffer do not fit: {}", block.data.size(), roomText()));
    }
  } else {
    const std::string field = FieldPath(path, "file");
    // The limit takes a plain character pointer, so the text needs a named string that lives until
    // the read is over.
    const std::string why = roomText();
    try {
      block.data = ReadBinaryFile(s.directory / *file, FileLimit{room, why.c_str()});
    } catch (const std::runtime_error& e) {
      throw ScenarioError(field, e.what());
    }
  }
  used += kApertureBlockHeader + block.data.size();
  return block;
}

// Takes the numbers as written, with no check of one against another. Missing counts are 0, but
// missing polarities are 1.
TimingDescription ParseTiming(const toml::table& t, const std::string& path) {
  RejectUnknownKeys(t, path,
                    {"pixel_clock_khz", "h_active", "h_blank", "h_sync_offset", "h_sync_width",
                     "v_active", "v_blank", "v_sync_offset", "v_sync_width", "interlace",
                     "h_sync_polarity", "v_sync_polarity"});
  TimingDescription d;
  d.pixelClockKhz = uint32_t(Unsigned(t, "pixel_clock_khz", path, k32, 0));
  d.hActive = uint32_t(Unsigned(t, "h_active", path, k32, 0));
  d.hBlank = uint32_t(Unsigned(t, "h_blank", path, k32, 0));
  d.hSyncOffset = uint32_t(Unsigned(t, "h_sync_offset", path, k32, 0));
  d.hSyncWidth = uint32_t(Unsigned(t, "h_sync_width", path, k32, 0));
  d.vActive = uint32_t(Unsigned(t, "v_active", path, k32, 0));
  d.vBlank = uint32_t(Unsigned(t, "v_blank", path, k32, 0));
  d.vSyncOffset = uint32_t(Unsigned(t, "v_sync_offset", path, k32, 0));
  d.vSyncWidth = uint32_t(Unsigned(t, "v_sync_width", path, k32, 0));
  d.interlace = uint8_t(Unsigned(t, "interlace", path, k8, 0));
  d.hSyncPolarity = uint8_t(Unsigned(t, "h_sync_polarity", path, k8, 1));
  d.vSyncPolarity = uint8_t(Unsigned(t, "v_sync_polarity", path, k8, 1));
  return d;
}

// Accepts a word or a number. The words stand for 1, 2 and 8, a number goes through unchanged up
// to 16 bits, and a missing key gives 0.
uint16_t ParseScaling(const toml::table& t, const std::string& path) {
  const toml::node* node = t.get("scaling_mode");
  if (node == nullptr) return 0;
  if (const auto* s = node->as_string()) {
    const std::string& v = s->get();
    if (v == "full") return 1;
    if (v == "centred" || v == "centered") return 2;
    if (v == "aspect") return 8;
    throw ScenarioError(FieldPath(path, "scaling_mode"),
                        fmt::format("\"{}\" is not a scaling mode (full, centred, aspect, or a number)", v));
  }
  return uint16_t(Unsigned(t, "scaling_mode", path, k16, 0));
}

// A single capital letter becomes an index, so "B" gives 1, while "b" is refused. A number is
// limited to 16 bits and not to the three letters' range.
uint16_t ParsePipe(const toml::table& t, const std::string& path) {
  const toml::node* node = t.get("pipe");
  if (node == nullptr) return 0;
  if (const auto* s = node->as_string()) {
    const std::string& v = s->get();
    if (v.size() == 1 && v[0] >= 'A' && v[0] <= 'C') return uint16_t(v[0] - 'A');
    throw ScenarioError(FieldPath(path, "pipe"), fmt::format("\"{}\" is not a pipe (A, B, C, or an index)", v));
  }
  return uint16_t(Unsigned(t, "pipe", path, k16, 0));
}

// Reads one display state. Giving a palette does not turn on load_palette; the two keys are
// independent.
DisplayStateDescription ParseDisplay(const toml::table& t, const std::string& path) {
  RejectUnknownKeys(t, path,
                    {"width", "height", "bpp", "pixel_format", "load_palette", "palette",
                     "scaling_mode", "pipe", "surface_address", "tiled_offset", "timing"});
  DisplayStateDescription d;
  d.width = uint32_t(Unsigned(t, "width", path, k32, 0));
  d.height = uint32_t(Unsigned(t, "height", path, k32, 0));
  d.bitsPerPixel = uint32_t(Unsigned(t, "bpp", path, k32, 32));
  d.pixelFormat = uint32_t(Unsigned(t, "pixel_format", path, k32, 0));
  d.loadPalette = Boolean(t, "load_palette", path, false);
  d.scalingMode = ParseScaling(t, path);
  d.pipe = ParsePipe(t, path);
  d.surfaceAddress = uint32_t(Unsigned(t, "surface_address", path, k32, 0));
  d.tiledOffset = uint32_t(Unsigned(t, "tiled_offset", path, k32, 0));
  if (const toml::table* timing = OptionalTable(t, "timing", path)) {
    d.timing = ParseTiming(*timing, FieldPath(path, "timing"));
  }
  if (const toml::node* palette = t.get("palette")) {
    const std::string pp = FieldPath(path, "palette");
    if (const auto* s = palette->as_string()) {
      if (s->get() != "grey" && s->get() != "gray") {
        throw ScenarioError(pp, fmt::format("\"{}\" is not a palette (\"grey\", or up to 256 entries)", s->get()));
      }
      // The multiplication copies the index into all three colour bytes: entry 128 becomes
      // 0x808080.
      for (uint32_t i = 0; i < 256; ++i) d.palette[i] = i * 0x010101u;
    } else if (const auto* array = palette->as_array()) {
      // A shorter list is fine: it fills the first entries and leaves the others at the
      // description's default.
      if (array->size() > 256) throw ScenarioError(pp, fmt::format("{} entries; the palette holds 256", array->size()));
      for (size_t i = 0; i < array->size(); ++i) {
        const auto* v = (*array)[i].as_integer();
        if (v == nullptr || v->get() < 0 || v->get() > 0xFFFFFFFFll) {
          throw ScenarioError(fmt::format("{}[{}]", pp, i), "expected a 32-bit entry");
        }
        d.palette[i] = uint32_t(v->get());
      }
    } else {
      throw ScenarioError(pp, fmt::format("expected \"grey\" or an array, found {}", TypeName(*palette)));
    }
  }
  return d;
}

// Changes the scenario's save state in place. Simple keys keep their present value when left out,
// whereas the PCI, aperture and display parts are cleared first, so they come from the scenario
// alone.
void ParseSaveState(const toml::table& t, Scenario& s) {
  const std::string path = "save_state";
  RejectUnknownKeys(t, path,
                    {"address", "state_mode", "single_block", "single_block_marker", "valid",
                     "display_lit", "pci", "aperture", "display"});
  SaveStateDescription& d = s.saveState;
  const auto address = OptionalUnsigned(t, "address", path, k32);
  if (address) {
    // Zero has to be named separately, since it passes the alignment mask. 0x1800 fails because
    // 0x800 remains under the mask.
    if (*address == 0 || (*address & 0xFFF) != 0) {
      throw ScenarioError("save_state.address", "expected a non-zero, 4 KB aligned physical address");
    }
    s.saveStateAddress = uint32_t(*address);
  }
  d.stateMode = uint32_t(Unsigned(t, "state_mode", path, 3, d.stateMode));
  d.singleBlock = Boolean(t, "single_block", path, d.singleBlock);
  // The default follows the flag read on the line before: 1 with single_block set, otherwise 0.
  // The order of these two lines matters.
  d.singleBlockMarker = Unsigned(t, "single_block_marker", path, k64, d.singleBlock ? 1 : 0);
  d.valid = Boolean(t, "valid", path, d.valid);
  d.displayLit = Boolean(t, "display_lit", path, d.displayLit);
  d.pci.reset();
  if (const toml::table* pci = OptionalTable(t, "pci", path)) d.pci = ParsePci(*pci, "save_state.pci");
  d.aperture.reset();
  if (const toml::node* aperture = t.get("aperture")) {
    const toml::array* blocks = aperture->as_array();
    if (blocks == nullptr) {
      throw ScenarioError("save_state.aperture",
                          fmt::format("expected an array of blocks ([[save_state.aperture]]), found {}", TypeName(*aperture)));
    }
    // Created before the loop, so an empty list still counts as an aperture part, unlike a missing
    // key.
    d.aperture.emplace();
    // One counter for all the blocks: each block's room depends on what those before it took.
    uint64_t used = 0;
    for (size_t i = 0; i < blocks->size(); ++i) {
      const std::string bp = fmt::format("save_state.aperture[{}]", i);
      const toml::table* block = (*blocks)[i].as_table();
      if (block == nullptr) throw ScenarioError(bp, "expected a table");
      d.aperture->push_back(ParseBlock(*block, bp, s, used));
    }
  }
  d.displays.clear();
  // One table and an array of tables are both accepted. The array form puts the index in the error
  // path, so a mistake can be traced to its entry.
  if (const toml::node* display = t.get("display")) {
    if (const toml::table* one = display->as_table()) {
      d.displays.push_back(ParseDisplay(*one, "save_state.display"));
    } else if (const toml::array* many = display->as_array()) {
      for (size_t i = 0; i < many->size(); ++i) {
        const std::string dp = fmt::format("save_state.display[{}]", i);
        const toml::table* table = (*many)[i].as_table();
        if (table == nullptr) throw ScenarioError(dp, "expected a table");
        d.displays.push_back(ParseDisplay(*table, dp));
      }
    } else {
      throw ScenarioError("save_state.display", fmt::format("expected a table, found {}", TypeName(*display)));
    }
  }
}

// Every region of the scenario's memory against every other: the save
// state, stolen memory, and the register window and aperture where the PCI
// resource record puts them.
void CheckPlacement(const Scenario& s) {
  // Needs the machine and the save state in their final form, so it runs after the parsing.
  // Without a PCI part there are no addresses for the register window and aperture, and those two
  // are left out.
  std::vector<MemoryArea> areas = MachineAreas(s.machine);
  if (s.saveState.pci) {
    areas.push_back(RegisterWindowArea(s.saveState.pci->mmioBase, "save_state.pci.mmio_base"));
    areas.push_back(ApertureArea(s.saveState.pci->apertureBase, "save_state.pci.aperture_base"));
  }
  areas.push_back(SaveStateArea(s.saveStateAddress, "save_state.address"));
  const std::vector<LayoutProblem> problems = CheckMemoryLayout(areas);
  // Only the first problem is reported; another may show up once it is corrected.
  if (!problems.empty()) throw ScenarioError(problems[0].field, problems[0].reason);
}

Scenario ParseTable(const toml::table& root, const std::filesystem::path& directory) {
  Scenario s;
  // Set before any section is read, because the blocks' files and pictures are looked up from it.
  s.directory = directory;
  // A scenario without [save_state] gets a valid header and no records.
  for (const auto& [key, node] : root) {
    const std::string name(key.str());
    if (name == "name" || name == "description") {
      const auto* text = node.as_string();
      if (text == nullptr) throw ScenarioError(name, fmt::format("expected a string, found {}", TypeName(node)));
      (name == "name" ? s.name : s.description) = text->get();
    } else if (name == "machine" || name == "save_state") {
      const toml::table* table = node.as_table();
      // Checked here for save_state as well, so that after the loop a null table can only mean
      // that the section is absent.
      if (table == nullptr) throw ScenarioError(name, fmt::format("expected a table, found {}", TypeName(node)));
      // [machine] first: the stolen-memory size depends on the device ID.
      if (name == "machine") ParseMachine(*table, s);
    } else {
      bool known = false;
      // Further sections are matched by name against the registered ones, and the same list
      // supplies the names in the error for an unknown section.
      for (const ScenarioSection& section : ScenarioSections()) {
        if (name == section.name) {
          section.parse(node, s);
          known = true;
        }
      }
      if (!known) {
        std::string names = "name, description, machine, save_state";
        for (const ScenarioSection& section : ScenarioSections()) names += fmt::format(", {}", section.name);
        throw ScenarioError(name, fmt::format("unknown section (known: {})", names));
      }
    }
  }
  // Left until the loop is done, so the save state is parsed after the machine wherever the two
  // stand in the text.
  if (const toml::table* saveState = root["save_state"].as_table()) ParseSaveState(*saveState, s);
  CheckPlacement(s);
  return s;
}

}  // namespace

// Works on text alone; `directory` serves to find the files the scenario names, and `sourceName`
// appears in errors. TOML syntax errors become ScenarioErrors placed by source, line and column.
Scenario ParseScenario(std::string_view text, const std::string& sourceName,
                       const std::filesystem::path& directory) {
  toml::table root;
  try {
    root = toml::parse(text, sourceName);
  } catch (const toml::parse_error& e) {
    const auto& where = e.source().begin;
    throw ScenarioError(fmt::format("{}:{}:{}", sourceName, where.line, where.column),
                        std::string(e.description()));
  }
  try {
    return ParseTable(root, directory);
  } catch (const ScenarioError& e) {
    // The parsers know just the field's path, so the source's name is put in front here, once for
    // all of them.
    throw ScenarioError(sourceName, e.what());
  }
}

// The file's own directory becomes the base for the names inside it, so a scenario can be loaded
// from any working directory. A file that cannot be read is reported as a ScenarioError too, which
// leaves callers one error type for both cases.
Scenario LoadScenarioFile(const std::filesystem::path& path) {
  std::string text;
  try {
    text = ReadTextFile(path, kScenarioFile);
  } catch (const std::runtime_error& e) {
    throw ScenarioError("scenario", e.what());
  }
  return ParseScenario(text, path.string(), path.parent_path());
}

}  // namespace tools
