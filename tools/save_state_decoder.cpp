/*
 * Turns the raw bytes of a save state into named fields plus a list of problems, and renders that
 * result as text or JSON. DecodeSaveState reads the fixed header, then steps from record to record
 * by adding the stored length to the offset, until an end record, a bad length, the end of the
 * blob or the record cap stops it. A record's type picks the decoder for its payload, which reads
 * through a Reader placed at the payload's first byte. Size checks have to come before those
 * reads. Damage is not thrown as an error: what was decoded so far is returned with the problems
 * and the reason the walk ended.
 */
#include "tools/save_state_decoder.h"

#include <fmt/format.h>

#include "tools/builders/save_state_layout.h"

namespace tools {

namespace ss = save_state;

namespace {

// A view into the blob from `base` on, so offsets passed in are relative to the header or to a
// payload. It keeps a reference, not a copy, and must not outlive the blob.
struct Reader {
  const std::vector<uint8_t>& b;
  size_t base;
  bool Has(size_t at, size_t n) const { return base + at + n <= b.size(); }
  // Reads `bytes` bytes, at most 8, as a little-endian number, from the last byte down: 34 12
  // gives 0x1234. There is no bounds check here, so the caller must have proved that the range
  // lies in the blob.
  uint64_t Le(size_t at, int bytes) const {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b[base + at + size_t(i)];
    return v;
  }
};

// The number is kept twice, as text for people and as a plain number for JSON: 255 gives "0xff"
// and 255.
DecodedField Hex(std::string name, uint64_t v) {
  return {std::move(name), fmt::format("{:#x}", v), v};
}
DecodedField Dec(std::string name, uint64_t v) {
  return {std::move(name), fmt::format("{}", v), v};
}

// The walk stops at an end record before it asks for a name, so the default is not reached from
// there.
const char* KindOf(uint8_t type) {
  switch (type) {
    case ss::kRecordVbt: return "video BIOS table";
    case ss::kRecordPci: return "PCI resources";
    case ss::kRecordAperture: return "aperture restore";
    case ss::kRecordDisplay: return "display state";
    default: return "end";
  }
}

// Expects the caller to have checked that the payload holds kPciPayloadSize bytes. The range is a
// structure inside the payload, so its members' offsets are added to the range's own.
void DecodePci(const Reader& r, DecodedRecord& rec) {
  rec.fields.push_back(Hex("mmio_base", r.Le(ss::kPciMmioBaseAt, 8)));
  rec.fields.push_back(Hex("aperture_base", r.Le(ss::kPciApertureBaseAt, 8)));
  rec.fields.push_back(Hex("io_base", r.Le(ss::kPciIoBaseAt, 4)));
  const uint64_t count = r.Le(ss::kPciGttRangeAt + ss::kRangeCountAt, 2);
  const uint64_t base = r.Le(ss::kPciGttRangeAt + ss::kRangeBaseAt, 8);
  const uint64_t length = r.Le(ss::kPciGttRangeAt + ss::kRangeLengthAt, 8);
  rec.fields.push_back({"gtt_range", fmt::format("count {}, base {:#x}, length {:#x}", count, base, length),
                        {{"count", count}, {"base", base}, {"length", length}}});
}

// Lists the blocks without their data. `consumed` counts from the record's start and `at` from the
// payload's, and both move by the same step. In a record of 32 bytes, a block of 8 data bytes
// takes `consumed` from 8 to 24, and the 8 bytes left hold the end marker block. A record that is
// used up exactly without a marker also ends the loop, with no problem noted.
void DecodeAperture(const Reader& r, DecodedRecord& rec, std::vector<std::string>& problems,
                    const std::string& where) {
  uint32_t consumed = ss::kRecordPayloadAt;
  size_t at = 0;
  int index = 0;
  // Started as an array so that a record without blocks gives [] in JSON and not null.
  nlohmann::json blocks = nlohmann::json::array();
  std::string text;
  while (consumed < rec.length) {
    if (rec.length - consumed < ss::kApertureBlockHeader) {
      problems.push_back(fmt::format("{}.block[{}]: {} bytes left in the record, too few for a block header",
                                     where, index, rec.length - consumed));
      break;
    }
    const uint32_t dest = uint32_t(r.Le(at, 4));
    if (dest == ss::kApertureEndMarker) {
      text += fmt::format("{}end marker", text.empty() ? "" : "; ");
      break;
    }
    const uint32_t length = uint32_t(r.Le(at + 4, 4));
    // Compared by subtraction because adding a length near 4 GB to `consumed` would wrap in 32
    // bits and pass. The subtraction itself cannot wrap, as the check above left room for a block
    // header.
    if (length > rec.length - consumed - ss::kApertureBlockHeader) {
      problems.push_back(fmt::format("{}.block[{}]: {} bytes of data run past the record's end; not copied",
                                     where, index, length));
      break;
    }
    blocks.push_back({{"offset", dest}, {"length", length}});
    text += fmt::format("{}{:#x} + {} bytes", text.empty() ? "" : "; ", dest, length);
    consumed += length + ss::kApertureBlockHeader;
    at += length + ss::kApertureBlockHeader;
    ++index;
  }
  rec.fields.push_back({"blocks", text.empty() ? "none" : text, blocks});
}

// Expects a payload of at least kDisplayPayloadSize bytes. Blanks and sync widths are stored one
// less than their count: the text adds the one back, so a stored 159 reads as 160, while the JSON
// keeps the stored number under a name ending in minus_1.
void DecodeDisplay(const Reader& r, DecodedRecord& rec) {
  const uint64_t w = r.Le(ss::kDisplayWidthAt, 4), h = r.Le(ss::kDisplayHeightAt, 4), bpp = r.Le(ss::kDisplayBppAt, 4);
  rec.fields.push_back({"mode", fmt::format("{}x{} at {} bits per pixel", w, h, bpp),
                        {{"width", w}, {"height", h}, {"bpp", bpp}}});
  const uint64_t clock = r.Le(ss::kDisplayPixelClockAt, 4);
  nlohmann::json t = {
      {"pixel_clock_khz", clock},
      {"h_active", r.Le(ss::kDisplayHActiveAt, 4)},
      {"h_blank_minus_1", r.Le(ss::kDisplayHBlankAt, 4)},
      {"h_sync_offset", r.Le(ss::kDisplayHSyncOffsetAt, 4)},
      {"h_sync_width_minus_1", r.Le(ss::kDisplayHSyncWidthAt, 4)},
      {"v_active", r.Le(ss::kDisplayVActiveAt, 4)},
      {"v_blank_minus_1", r.Le(ss::kDisplayVBlankAt, 4)},
      {"v_sync_offset", r.Le(ss::kDisplayVSyncOffsetAt, 4)},
      {"v_sync_width_minus_1", r.Le(ss::kDisplayVSyncWidthAt, 4)},
      {"interlace", r.Le(ss::kDisplayInterlaceAt, 1)},
      {"h_sync_polarity", r.Le(ss::kDisplayHPolarityAt, 1)},
      {"v_sync_polarity", r.Le(ss::kDisplayVPolarityAt, 1)},
  };
  rec.fields.push_back(
      {"timing",
       fmt::format("{} kHz; h {} blank {} sync +{} w {}; v {} blank {} sync +{} w {}; interlace {}, "
                   "polarity h {} v {}",
                   clock, t["h_active"].get<uint64_t>(), t["h_blank_minus_1"].get<uint64_t>() + 1,
                   t["h_sync_offset"].get<uint64_t>(), t["h_sync_width_minus_1"].get<uint64_t>() + 1,
                   t["v_active"].get<uint64_t>(), t["v_blank_minus_1"].get<uint64_t>() + 1,
                   t["v_sync_offset"].get<uint64_t>(), t["v_sync_width_minus_1"].get<uint64_t>() + 1,
                   t["interlace"].get<uint64_t>(), t["h_sync_polarity"].get<uint64_t>(),
                   t["v_sync_polarity"].get<uint64_t>()),
       t});
  rec.fields.push_back(Dec("pixel_format", r.Le(ss::kDisplayPixelFormatAt, 4)));
  rec.fields.push_back(Hex("palette_flag", r.Le(ss::kDisplayPaletteFlagAt, 4)));
  rec.fields.push_back(Hex("scaling_mode", r.Le(ss::kDisplayScalingModeAt, 2)));
  rec.fields.push_back(Dec("pipe", r.Le(ss::kDisplayPipeAt, 2)));
  nlohmann::json palette = nlohmann::json::array();
  for (size_t i = 0; i < ss::kDisplayPaletteEntries; ++i) palette.push_back(r.Le(ss::kDisplayPaletteAt + 4 * i, 4));
  // The text reads entry 255, so the table must have 256 entries. The width of 8 includes the 0x:
  // 0xff is shown as 0x0000ff.
  rec.fields.push_back({"palette", fmt::format("[0] {:#08x} ... [255] {:#08x}", palette[0].get<uint64_t>(),
                                               palette[255].get<uint64_t>()),
                        palette});
  rec.fields.push_back(Hex("surface_address", r.Le(ss::kDisplaySurfaceAt, 4)));
  rec.fields.push_back(Hex("tiled_offset", r.Le(ss::kDisplayTiledOffsetAt, 4)));
}

}  // namespace

DecodedSaveState DecodeSaveState(const std::vector<uint8_t>& blob) {
  DecodedSaveState d;
  d.size = blob.size();
  // The header reads below are unchecked, so a blob shorter than the header has to leave here.
  if (blob.size() < ss::kRecordsAt) {
    d.problems.push_back(fmt::format("header: the blob has {} bytes; the header alone takes {}", blob.size(),
                                     ss::kRecordsAt));
    d.walkEnd = "no records";
    return d;
  }
  if (blob.size() > ss::kWalkReach) {
    d.problems.push_back(fmt::format("size: {} bytes; the module reads at most {} from the header",
                                     blob.size(), ss::kWalkReach));
  }
  const Reader h{blob, 0};
  const uint32_t signature = uint32_t(h.Le(ss::kSignatureAt, 4));
  const uint32_t options = uint32_t(h.Le(ss::kOptionsAt, 4));
  const uint32_t status = uint32_t(h.Le(ss::kStatusAt, 4));
  const uint64_t marker = h.Le(ss::kMarkerAt, 8);
  d.header.push_back({"signature", signature == ss::kSignature ? "\"DSSD\"" : fmt::format("{:#010x}", signature), signature});
  d.header.push_back({"state_mode", fmt::format("{}", options & ss::kStateModeMask), options & ss::kStateModeMask});
  d.header.push_back({"single_block", (options & ss::kSingleBlockFlag) ? "set" : "clear", (options & ss::kSingleBlockFlag) != 0});
  d.header.push_back(Hex("single_block_marker", marker));
  d.header.push_back({"valid", (status & ss::kStatusValid) ? "set" : "clear", (status & ss::kStatusValid) != 0});
  d.header.push_back({"display_lit", (status & ss::kStatusDisplayLit) ? "set" : "clear", (status & ss::kStatusDisplayLit) != 0});
  d.header.push_back(Hex("status_word", status));
  // A wrong signature or a clear valid flag is noted as a problem but does not stop the decoding,
  // so the records can still be inspected.
  if (signature != ss::kSignature) {
    d.problems.push_back(fmt::format("header.signature: {:#010x} is not \"DSSD\"; every walking service answers not found", signature));
  }
  if ((status & ss::kStatusValid) == 0) {
    d.problems.push_back("header.valid: the state-valid flag is clear; every walking service answers not found");
  }

  uint32_t offset = ss::kRecordsAt;
  // The loop has no condition of its own; each way out sets walkEnd before it breaks.
  for (uint32_t index = 0;; ++index) {
    const std::string where = fmt::format("record[{}] at {:#x}", index, offset);
    // Tested before the record is read, so the cap counts decoded records. The peek that follows
    // keeps an end record sitting just past the cap from being called a problem.
    if (index >= ss::kWalkRecords) {
      d.walkEnd = fmt::format("after {} records, the most a walk reads", ss::kWalkRecords);
      // Records past the cap are never seen by the module.
      if (size_t(offset) + ss::kRecordPayloadAt <= blob.size()) {
        const uint8_t type = blob[offset + ss::kRecordTypeAt];
        if (type != ss::kRecordEnd && type <= ss::kRecordDisplay) {
          d.problems.push_back(fmt::format("{}: lies past the {} records a walk reads; the module never "
                                           "sees it or any record after it",
                                           where, ss::kWalkRecords));
        }
      }
      break;
    }
    if (size_t(offset) + ss::kRecordPayloadAt > blob.size()) {
      d.walkEnd = fmt::format("{}: the blob ends without an end record", where);
      d.problems.push_back(d.walkEnd + "; the module reads what follows it in memory");
      break;
    }
    const Reader r{blob, offset};
    const uint8_t type = uint8_t(r.Le(ss::kRecordTypeAt, 1));
    const uint32_t length = uint32_t(r.Le(ss::kRecordLengthAt, 4));
    // The type is judged before the length, so an end record may carry any length.
    if (type == ss::kRecordEnd || type > ss::kRecordDisplay) {
      d.walkEnd = fmt::format("{}: end record (type {})", where, type);
      break;
    }
    // A length of 0 would leave the offset where it is and decode the same record again, and any
    // length below the framing would make payloadSize wrap to a huge number.
    if (length < ss::kRecordPayloadAt) {
      d.walkEnd = fmt::format("{}: length {} is below the 8 bytes of the framing; the walk ends here", where, length);
      d.problems.push_back(d.walkEnd);
      break;
    }
    // Summed in 64 bits: in 32 bits, offset 0x50 plus length 0xfffffff0 would wrap to 0x40 and
    // look harmless.
    if (uint64_t(offset) + length > ss::kWalkReach) {
      d.walkEnd = fmt::format("{}: length {} reaches past the {} bytes a walk may read; the walk ends here",
                              where, length, ss::kWalkReach);
      d.problems.push_back(d.walkEnd);
      break;
    }
    // From here on the whole record lies inside the blob, which the payload decoders rely on.
    if (size_t(offset) + length > blob.size()) {
      d.walkEnd = fmt::format("{}: length {} runs past the blob's {} bytes", where, length, blob.size());
      d.problems.push_back(d.walkEnd);
      break;
    }
    DecodedRecord rec;
    rec.offset = offset;
    rec.type = type;
    rec.length = length;
    rec.kind = KindOf(type);
    const Reader payload{blob, offset + ss::kRecordPayloadAt};
    const uint32_t payloadSize = length - ss::kRecordPayloadAt;
    if (type == ss::kRecordVbt) {
      rec.fields.push_back(Dec("image_bytes", payloadSize));
    } else if (type == ss::kRecordPci) {
      if (payloadSize < ss::kPciPayloadSize) {
        d.problems.push_back(fmt::format("{}: PCI resource payload of {} bytes is shorter than its {}; passed over",
                                         where, payloadSize, ss::kPciPayloadSize));
      } else {
        DecodePci(payload, rec);
      }
    } else if (type == ss::kRecordAperture) {
      DecodeAperture(payload, rec, d.problems, where);
    } else if (payloadSize < ss::kDisplayPayloadSize) {
      d.problems.push_back(fmt::format("{}: display state payload of {} bytes is shorter than its {}; passed over",
                                       where, payloadSize, ss::kDisplayPayloadSize));
    } else {
      DecodeDisplay(payload, rec);
    }
    // A record whose payload was too short is still listed, with no fields, and the walk goes on
    // after it.
    d.records.push_back(std::move(rec));
    offset += length;
  }
  return d;
}

std::string FormatSaveState(const DecodedSaveState& d) {
  std::string out = fmt::format("save state: {} bytes\nheader:\n", d.size);
  for (const DecodedField& f : d.header) out += fmt::format("  {:<20} {}\n", f.name, f.text);
  out += fmt::format("records: {}\n", d.records.size());
  for (const DecodedRecord& r : d.records) {
    out += fmt::format("  at {:#06x}: type {} ({}), {} bytes\n", r.offset, r.type, r.kind, r.length);
    for (const DecodedField& f : r.fields) out += fmt::format("    {:<18} {}\n", f.name, f.text);
  }
  out += fmt::format("walk ends: {}\n", d.walkEnd);
  for (const std::string& p : d.problems) out += "problem: " + p + "\n";
  return out;
}

// Field names become keys, so two fields of one record must not share a name. The "header" and
// "fields" keys appear when there is at least one field to put in them: a blob too short for its
// header gives JSON without "header".
nlohmann::json SaveStateJson(const DecodedSaveState& d) {
  nlohmann::json j;
  j["size"] = d.size;
  for (const DecodedField& f : d.header) j["header"][f.name] = f.value;
  j["records"] = nlohmann::json::array();
  for (const DecodedRecord& r : d.records) {
    nlohmann::json rec = {{"offset", r.offset}, {"type", r.type}, {"kind", r.kind}, {"length", r.length}};
    for (const DecodedField& f : r.fields) rec["fields"][f.name] = f.value;
    j["records"].push_back(rec);
  }
  j["walk_end"] = d.walkEnd;
  j["problems"] = d.problems;
  return j;
}

}  // namespace tools
