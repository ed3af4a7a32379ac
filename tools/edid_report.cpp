/*
 * Decodes EDID bytes into an EdidReport and prints that report as text or JSON. DecodeEdid checks
 * size and header and stops if either fails; then it reads the base block and the extension blocks
 * that are both announced and present. Wrong checksums and counts that disagree are noted as
 * problems while decoding goes on. Detailed timings from the base block and from CEA extensions
 * share one vector in the report: descriptors refer to it by index, and the printing code finds an
 * extension's timings by block number.
 */
#include "tools/edid_report.h"

#include <fmt/format.h>

#include "module/display/detailed_timing.h"

namespace tools {

namespace {

constexpr size_t kBlock = 128;

// Adds the 128 bytes modulo 256. The last byte of a block is chosen so that the sum comes to 0;
// the sum itself is returned because the problem messages print it.
uint8_t BlockSum(const uint8_t* block) {
  uint8_t sum = 0;
  for (size_t i = 0; i < kBlock; ++i) sum = uint8_t(sum + block[i]);
  return sum;
}

bool BlockChecksumOk(const uint8_t* block) { return BlockSum(block) == 0; }

// The text takes up bytes 5 to 17 of the 18-byte descriptor and ends early at a line feed. Bytes
// outside printable ASCII become '.', so the result can be printed as it is, and the padding
// spaces at the end are cut.
std::string DescriptorText(const uint8_t* d) {
  std::string text;
  for (int i = 5; i < 18 && d[i] != 0x0A; ++i) text += (d[i] >= 0x20 && d[i] < 0x7F) ? char(d[i]) : '.';
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Bit 7 tells digital from analog input, and the meaning of the other bits depends on it. For a
// digital input it depends on the EDID version too, so the caller must have read version and
// revision already.
std::string VideoInputText(uint8_t input, uint8_t version, uint8_t revision) {
  if ((input & 0x80) == 0) {
    static const char* kLevels[4] = {"0.700/0.300", "0.714/0.286", "1.000/0.400", "0.700/0.000"};
    std::string text = fmt::format("analog, signal levels {} V", kLevels[(input >> 5) & 3]);
    if (input & 0x10) text += ", blank-to-black setup";
    if (input & 0x08) text += ", separate sync";
    if (input & 0x04) text += ", composite sync on horizontal";
    if (input & 0x02) text += ", sync on green";
    if (input & 0x01) text += ", serrated vertical sync";
    return text;
  }
  // From 1.4 on, bits 6-4 are the colour depth and bits 3-0 the interface: 0xA5 gives 8 bits per
  // colour over DisplayPort. In an older EDID the same byte is read by bit 0 alone and gives
  // "digital, DFP 1.x compatible".
  if (version == 1 && revision >= 4) {
    static const char* kDepth[8] = {"colour depth undefined", "6 bits per colour",
                                    "8 bits per colour",      "10 bits per colour",
                                    "12 bits per colour",     "14 bits per colour",
                                    "16 bits per colour",     "colour depth reserved"};
    static const char* kInterface[6] = {"interface undefined", "DVI",  "HDMI-a",
                                        "HDMI-b",              "MDDI", "DisplayPort"};
    // Four bits can reach 15 while the table has six names, hence the bound in the line below.
    const uint32_t iface = input & 0x0F;
    return fmt::format("digital, {}, {}", kDepth[(input >> 4) & 7],
                       iface < 6 ? kInterface[iface] : "interface reserved");
  }
  return (input & 0x01) ? "digital, DFP 1.x compatible" : "digital";
}

// The order follows the bits of bytes 0x23 to 0x25 from the highest down, and DecodeEdid finds a
// name by bit position, so entries must not be moved.
const char* kEstablished[17] = {
    "720x400@70",  "720x400@88",  "640x480@60",   "640x480@67",  "640x480@72",   "640x480@75",
    "800x600@56",  "800x600@60",  "800x600@72",   "800x600@75",  "832x624@75",   "1024x768i@87",
    "1024x768@60", "1024x768@70", "1024x768@75",  "1280x1024@75", "1152x870@75"};

void DecodeStandard(const uint8_t* pair, uint8_t version, uint8_t revision,
                    std::vector<StandardTiming>& out) {
  // The pair 01 01 marks an unused slot. It and a pair with a first byte of 0 add nothing to
  // `out`, so positions in `out` are not slot numbers.
  if ((pair[0] == 0x01 && pair[1] == 0x01) || pair[0] == 0x00) return;
  StandardTiming t;
  // The byte counts steps of 8 pixels from 248. The pair D1 C0 gives (209 + 31) * 8 = 1920 wide;
  // its top bits are 3, so 16:9 and a height of 1080; its low six bits are 0, so 60 Hz.
  t.width = (pair[0] + 31u) * 8u;
  static const uint32_t kAspect[4][2] = {{16, 10}, {4, 3}, {5, 4}, {16, 9}};
  uint32_t code = pair[1] >> 6;
  // Code 0 meant a square picture before EDID 1.3 and means 16:10 since. The pair B3 00 is
  // therefore 1680x1050 from 1.3 on and 1680x1680 before.
  if (code == 0 && !(version == 1 && revision >= 3)) {
    t.aspect = "1:1";
    t.height = t.width;
  } else {
    t.aspect = fmt::format("{}:{}", kAspect[code][0], kAspect[code][1]);
    t.height = t.width * kAspect[code][1] / kAspect[code][0];
  }
  t.refresh = (pair[1] & 0x3Fu) + 60u;
  out.push_back(t);
}

// `block` is 0 for the base block, and `offset` counts from the start of the whole EDID, not of
// the block. FormatEdidText relies on the block number to sort timings under their extension.
EdidDetailedTiming Dtd(const uint8_t* d, int block, uint32_t offset) {
  EdidDetailedTiming t;
  t.block = block;
  t.offset = offset;
  DecodeDetailedTiming(d, &t.timing);
  DetailedTimingSize(d, &t.width, &t.height);
  // Both bits must be set for separate digital sync. TimingText shows the polarities for that case
  // alone.
  t.digitalSeparateSync = (d[17] & 0x18) == 0x18;
  return t;
}

// The range limits; from EDID 1.4 on, flag bits of byte 4 add 255 to the
// maximum (code 2) or to both limits (code 3) of the vertical rate (bits
// 1-0) and of the horizontal rate (bits 3-2). Code 1 is reserved and adds
// nothing.
std::string RangeLimitsText(const uint8_t* d, uint8_t version, uint8_t revision) {
  // Held in 32 bits, so that adding 255 to a byte cannot wrap.
  uint32_t vMin = d[5], vMax = d[6], hMin = d[7], hMax = d[8];
  if (version == 1 && revision >= 4) {
    const uint32_t v = d[4] & 3, h = (d[4] >> 2) & 3;
    // A maximum byte of 45 with code 2 means 45 + 255 = 300 Hz. Code 3 passes this test as well
    // and also raises the minimum in the next line. Before 1.4 byte 4 is not looked at.
    if (v >= 2) vMax += 255;
    if (v == 3) vMin += 255;
    if (h >= 2) hMax += 255;
    if (h == 3) hMin += 255;
  }
  // The clock is stored in steps of 10 MHz: a byte of 17 gives 170 MHz.
  return fmt::format("vertical {}-{} Hz, horizontal {}-{} kHz, pixel clock up to {} MHz", vMin, vMax,
                     hMin, hMax, d[9] * 10);
}

// An 18-byte slot holds either a detailed timing or a tagged descriptor, and a nonzero pixel clock
// field decides for the timing. Tags without a text decoder here get a kind and an empty text.
// report.version and report.revision must be set before the call, since the range limits depend on
// them.
EdidDescriptor DecodeDescriptor(const uint8_t* d, uint32_t offset, EdidReport& report) {
  EdidDescriptor desc;
  desc.offset = offset;
  if (DtdPixelClockField(d) != 0) {
    desc.kind = "detailed timing";
    // The size before the push is the index the new timing will get, so these two statements must
    // stay in this order.
    desc.timing = report.detailedTimings.size();
    report.detailedTimings.push_back(Dtd(d, 0, offset));
    return desc;
  }
  const uint8_t tag = d[3];
  switch (tag) {
    case 0xFF: desc.kind = "serial number"; desc.text = DescriptorText(d); break;
    case 0xFE: desc.kind = "text"; desc.text = DescriptorText(d); break;
    case 0xFC: desc.kind = "monitor name"; desc.text = DescriptorText(d); break;
    case 0xFD:
      desc.kind = "range limits";
      desc.text = RangeLimitsText(d, report.version, report.revision);
      break;
    case 0xFB: desc.kind = "colour point"; break;
    case 0xFA: desc.kind = "standard timings"; break;
    case 0xF9: desc.kind = "colour management"; break;
    case 0xF8: desc.kind = "CVT timing codes"; break;
    case 0xF7: desc.kind = "established timings III"; break;
    case 0x10: desc.kind = "dummy"; break;
    default:
      desc.kind = tag <= 0x0F ? fmt::format("manufacturer-specific {:#04x}", tag)
                              : fmt::format("reserved tag {:#04x}", tag);
      break;
  }
  return desc;
}

std::string ExtensionKind(uint8_t tag) {
  switch (tag) {
    case 0x02: return "CEA-861 extension";
    case 0x10: return "video timing block";
    case 0x40: return "display information";
    case 0x50: return "localised string";
    case 0x60: return "digital packet video link";
    case 0x70: return "DisplayID";
    case 0xF0: return "block map";
    case 0xFF: return "manufacturer extension";
    default: return fmt::format("unknown extension {:#04x}", tag);
  }
}

// The header byte holds the tag in its top three bits and the payload length in the low five.
// `length` leaves out the header, and the caller must have checked that this many bytes follow it.
CeaDataBlock DecodeDataBlock(const uint8_t* b, uint32_t length) {
  CeaDataBlock block;
  block.length = length;
  const uint32_t tag = b[0] >> 5;
  const uint8_t* p = b + 1;
  switch (tag) {
    case 1:
      block.kind = "audio";
      // A short audio descriptor has three bytes, so a length of 9 counts as 3.
      block.text = fmt::format("{} short audio descriptors", length / 3);
      break;
    case 2: {
      block.kind = "video";
      for (uint32_t i = 0; i < length; ++i) {
        // From 129 to 192 the top bit is a flag and the low seven bits are the code: 144 is VIC
        // 16, native. Values from 193 up are codes of their own and are kept whole.
        const bool native = p[i] >= 129 && p[i] <= 192;
        const uint32_t vic = native ? p[i] & 0x7F : p[i];
        block.text += fmt::format("{}VIC {}{}", i ? ", " : "", vic, native ? " (native)" : "");
      }
      break;
    }
    case 3: {
      block.kind = "vendor-specific";
      if (length >= 3) {
        // The identifier is stored lowest byte first: 03 0C 00 gives 0x000C03.
        const uint32_t oui = p[0] | (p[1] << 8) | (p[2] << 16);
        // The physical address takes two more bytes, one digit in each half: 10 00 reads as
        // 1.0.0.0. A block with this identifier but fewer than 5 bytes falls through to the plain
        // OUI text.
        if (oui == 0x000C03 && length >= 5) {
          block.text = fmt::format("HDMI, physical address {}.{}.{}.{}", p[3] >> 4, p[3] & 0xF,
                                   p[4] >> 4, p[4] & 0xF);
        } else if (oui == 0xC45DD8) {
          block.text = "HDMI Forum";
        } else {
          block.text = fmt::format("OUI {:06X}", oui);
        }
      }
      break;
    }
    case 4: block.kind = "speaker allocation"; break;
    case 5: block.kind = "VESA display transfer characteristic"; break;
    case 7: {
      static const char* kExtended[16] = {
          "video capability", "vendor-specific video", "VESA display device", "VESA video timing",
          "reserved 4", "colorimetry", "HDR static metadata", "HDR dynamic metadata",
          "reserved 8", "reserved 9", "reserved 10", "reserved 11", "reserved 12",
          "video format preference", "YCbCr 4:2:0 video", "YCbCr 4:2:0 capability map"};
      // The extended tag is the first payload byte, so an empty block has none and must be caught
      // before p[0] is read.
      if (length == 0) {
        block.kind = "extended (no tag)";
      } else if (p[0] < 16) {
        block.kind = kExtended[p[0]];
      } else {
        block.kind = fmt::format("extended tag {}", p[0]);
      }
      break;
    }
    default: block.kind = fmt::format("reserved tag {}", tag); break;
  }
  return block;
}

// Byte 2 is the offset in the block where the detailed timings start. The data blocks fill the
// space from byte 4 up to it, so an offset of 4 means that there are none.
void DecodeCea(const uint8_t* b, int index, EdidExtension& ext, EdidReport& report) {
  ext.revision = b[1];
  const uint32_t d = b[2];
  if (d == 0) return;  // no data blocks and no detailed timings
  // Below 4 the offset would point into the header, and above 127 past the block. Returning here
  // keeps both loops inside the 128 bytes.
  if (d < 4 || d > 127) {
    ext.problems.push_back(fmt::format("detailed-timing offset {} lies outside the block", d));
    return;
  }
  uint32_t pos = 4;
  while (pos < d) {
    const uint32_t length = b[pos] & 0x1F;
    // The block has to end at or before d. This check is what lets DecodeDataBlock read its
    // payload without tests of its own. After a failure the position of the next block is unknown,
    // so the loop stops, but the timings at d are still read.
    if (pos + 1 + length > d) {
      ext.problems.push_back(
          fmt::format("data block at {} runs past the data-block area (ends at {})", pos, d));
      break;
    }
    ext.dataBlocks.push_back(DecodeDataBlock(b + pos, length));
    // The added 1 is the header byte, so the loop moves on even for a block of length 0.
    pos += 1 + length;
  }
  // Byte 127 is the checksum, so a timing has to end before it. A zero pixel clock marks the start
  // of the padding and ends the list.
  for (pos = d; pos + 18 <= 127 && DtdPixelClockField(b + pos) != 0; pos += 18) {
    // For block 1 and position 4 the stored offset is 128 + 4 = 132.
    report.detailedTimings.push_back(Dtd(b + pos, index, uint32_t(index * kBlock + pos)));
  }
}

const char* PolaritySign(uint32_t code) { return code == 2 ? "+" : code == 1 ? "-" : "?"; }

std::string TimingText(const EdidDetailedTiming& t) {
  const DeviceTiming& d = t.timing;
  std::string sync = t.digitalSeparateSync
                         ? fmt::format("hsync {}, vsync {}", PolaritySign(d.HPolarity),
                                       PolaritySign(d.VPolarity))
                         : "analog or composite sync";
  return fmt::format(
      "{}x{}{}, {} kHz; horizontal active {} blank {} sync offset {} width {}; vertical active {} "
      "blank {} sync offset {} width {}; {}",
      t.width, t.height, d.Interlace ? "i" : "", d.PixelClockKhz, d.HActive, d.HBlank,
      d.HSyncOffset, d.HSyncWidth, d.VActive, d.VBlank, d.VSyncOffset, d.VSyncWidth, sync);
}

}  // namespace

// A wrong checksum counts as damage too, since DecodeEdid records it as a problem of the base
// block or of the extension.
bool EdidReport::Damaged() const {
  if (!isEdid || !problems.empty()) return true;
  for (const EdidExtension& e : extensions) {
    if (!e.problems.empty()) return true;
  }
  return false;
}

EdidReport DecodeEdid(const std::vector<uint8_t>& bytes) {
  EdidReport r;
  r.size = bytes.size();
  static const uint8_t kHeader[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  // Too short to read the base block. The header is still compared if its 8 bytes are there, so
  // the report can tell a cut-off EDID from other data.
  if (bytes.size() < kBlock) {
    r.verdict = fmt::format("not an EDID: {} bytes, an EDID base block has 128", bytes.size());
    r.headerOk = bytes.size() >= 8 && std::equal(kHeader, kHeader + 8, bytes.begin());
    return r;
  }
  const uint8_t* b = bytes.data();
  r.headerOk = std::equal(kHeader, kHeader + 8, b);
  r.checksumOk = BlockChecksumOk(b);
  if (!r.headerOk) {
    r.verdict = "not an EDID: the first 8 bytes are not the header 00 FF FF FF FF FF FF 00";
    return r;
  }
  r.isEdid = true;
  // The manufacturer id is stored high byte first, unlike the product and serial numbers below.
  const uint16_t id = uint16_t((b[8] << 8) | b[9]);
  // Three letters of five bits each, with 1 for A: 0x0421 gives "AAA". Values outside 1 to 26
  // become '?', so the result has three characters in any case.
  for (int shift : {10, 5, 0}) {
    const uint32_t letter = (id >> shift) & 0x1F;
    r.manufacturer += (letter >= 1 && letter <= 26) ? char('A' + letter - 1) : '?';
  }
  r.product = uint16_t(b[10] | (b[11] << 8));
  // Widened before the shift, because a byte promoted to int could overflow when shifted by 24.
  r.serial = uint32_t(b[12]) | (uint32_t(b[13]) << 8) | (uint32_t(b[14]) << 16) |
             (uint32_t(b[15]) << 24);
  r.week = b[16];
  r.year = 1990u + b[17];
  // Version and revision have to be set before the video input, the standard timings and the
  // descriptors, whose decoding depends on them.
  r.version = b[0x12];
  r.revision = b[0x13];
  r.videoInput = b[0x14];
  r.videoInputText = VideoInputText(r.videoInput, r.version, r.revision);
  // Byte 0x23 lands in bits 23-16, so entry i of the table belongs to bit 23 - i: a first byte of
  // 0x20 sets bit 21 and gives entry 2, 640x480@60.
  const uint32_t established = (uint32_t(b[0x23]) << 16) | (uint32_t(b[0x24]) << 8) | b[0x25];
  for (int i = 0; i < 17; ++i) {
    if (established & (1u << (23 - i))) r.established.push_back(kEstablished[i]);
  }
  for (uint32_t off = 0x26; off < 0x36; off += 2) DecodeStandard(b + off, r.version, r.revision, r.standard);
  // Four slots of 18 bytes fill 0x36 to 0x7D. Their timings enter the shared vector before those
  // of the extensions.
  for (uint32_t off = 0x36; off < 0x7E; off += 18) r.descriptors.push_back(DecodeDescriptor(b + off, off, r));

  if (!r.checksumOk) {
    r.problems.push_back(fmt::format("base block: the checksum is wrong (the bytes sum to {:#04x}, not 0); "
                                     "the module rejects this EDID",
                                     BlockSum(b)));
  }
  r.extensionCount = b[0x7E];
  // Whole blocks after the base block: 300 bytes give (300 - 128) / 128 = 1, and the remaining 44
  // bytes are reported as ignored.
  const size_t present = (bytes.size() - kBlock) / kBlock;
  if (r.extensionCount > present) {
    r.problems.push_back(fmt::format("the base block announces {} extension blocks, the file holds {}",
                                     r.extensionCount, present));
  }
  if (bytes.size() % kBlock != 0) {
    r.problems.push_back(fmt::format("{} bytes after the last whole block are ignored",
                                     bytes.size() % kBlock));
  }
  // Taking the smaller number keeps the loop within the bytes that exist and leaves blocks that
  // were not announced undecoded.
  const size_t blocks = std::min<size_t>(r.extensionCount, present);
  for (size_t i = 1; i <= blocks; ++i) {
    const uint8_t* e = b + i * kBlock;
    EdidExtension ext;
    ext.block = int(i);
    ext.tag = e[0];
    ext.kind = ExtensionKind(e[0]);
    ext.checksumOk = BlockChecksumOk(e);
    if (!ext.checksumOk) {
      ext.problems.push_back(
          fmt::format("the checksum is wrong (the bytes sum to {:#04x}, not 0)", BlockSum(e)));
    }
    // Decoded even with a wrong checksum. DecodeCea adds to ext.problems, so the extension is
    // moved into the report after this call.
    if (e[0] == 0x02) DecodeCea(e, int(i), ext, r);
    r.extensions.push_back(std::move(ext));
  }
  return r;
}

std::string FormatEdidText(const EdidReport& r) {
  std::string out;
  if (!r.isEdid) return r.verdict + "\n";
  out += fmt::format("EDID of {} bytes\n", r.size);
  out += fmt::format("  header: ok\n  checksum: {}\n", r.checksumOk ? "ok" : "wrong");
  out += fmt::format("  manufacturer {}, product {:#06x}, serial {}, week {} of {}\n", r.manufacturer,
                     r.product, r.serial, r.week, r.year);
  out += fmt::format("  version {}.{}\n", r.version, r.revision);
  out += fmt::format("  video input {:#04x}: {}\n", r.videoInput, r.videoInputText);
  std::string est;
  for (const std::string& e : r.established) est += (est.empty() ? "" : ", ") + e;
  out += fmt::format("  established timings: {}\n", est.empty() ? "none" : est);
  // This variable shares its name with the namespace. The std:: names further down still resolve,
  // since lookup in front of :: passes over variables.
  std::string std;
  for (const StandardTiming& s : r.standard) {
    std += fmt::format("{}{}x{}@{} ({})", std.empty() ? "" : ", ", s.width, s.height, s.refresh, s.aspect);
  }
  out += fmt::format("  standard timings: {}\n", std.empty() ? "none" : std);
  for (size_t i = 0; i < r.descriptors.size(); ++i) {
    const EdidDescriptor& d = r.descriptors[i];
    out += fmt::format("  descriptor {} at {:#04x}: {}", i + 1, d.offset, d.kind);
    if (d.timing) {
      out += "\n    " + TimingText(r.detailedTimings[*d.timing]);
    } else if (!d.text.empty()) {
      out += ": " + d.text;
    }
    out += "\n";
  }
  // This is the announced number; the loop below lists the blocks that were decoded, which can be
  // fewer.
  out += fmt::format("  extension blocks: {}\n", r.extensionCount);
  for (const EdidExtension& e : r.extensions) {
    out += fmt::format("block {}: {}, checksum {}", e.block, e.kind, e.checksumOk ? "ok" : "wrong");
    if (e.tag == 0x02) out += fmt::format(", revision {}", e.revision);
    out += "\n";
    for (const CeaDataBlock& d : e.dataBlocks) {
      out += fmt::format("  data block: {}, {} bytes{}{}\n", d.kind, d.length,
                         d.text.empty() ? "" : ": ", d.text);
    }
    // Picks this extension's timings out of the shared vector. Base block timings have block 0
    // while extensions count from 1, so they are not printed twice.
    for (const EdidDetailedTiming& t : r.detailedTimings) {
      if (t.block == e.block) out += fmt::format("  detailed timing at {:#05x}: {}\n", t.offset, TimingText(t));
    }
    for (const std::string& p : e.problems) out += "  problem: " + p + "\n";
  }
  for (const std::string& p : r.problems) out += "problem: " + p + "\n";
  return out;
}

nlohmann::json EdidToJson(const EdidReport& r) {
  nlohmann::json j;
  j["size"] = r.size;
  j["is_edid"] = r.isEdid;
  j["header_ok"] = r.headerOk;
  j["checksum_ok"] = r.checksumOk;
  // Input that is not an EDID ends with the four keys above and the verdict, so a reader should
  // test is_edid before using other keys.
  if (!r.isEdid) {
    j["verdict"] = r.verdict;
    return j;
  }
  j["manufacturer"] = r.manufacturer;
  j["product"] = r.product;
  j["serial"] = r.serial;
  j["week"] = r.week;
  j["year"] = r.year;
  j["version"] = r.version;
  j["revision"] = r.revision;
  j["video_input"] = {{"byte", r.videoInput}, {"text", r.videoInputText}};
  j["established_timings"] = r.established;
  nlohmann::json standard = nlohmann::json::array();
  for (const StandardTiming& s : r.standard) {
    standard.push_back({{"width", s.width}, {"height", s.height}, {"refresh", s.refresh},
                        {"aspect", s.aspect}});
  }
  j["standard_timings"] = standard;
  nlohmann::json descriptors = nlohmann::json::array();
  for (const EdidDescriptor& d : r.descriptors) {
    nlohmann::json o = {{"offset", d.offset}, {"kind", d.kind}};
    if (!d.text.empty()) o["text"] = d.text;
    // An index into the "detailed_timings" array below, which is written in vector order to keep
    // it valid.
    if (d.timing) o["detailed_timing"] = *d.timing;
    descriptors.push_back(o);
  }
  j["descriptors"] = descriptors;
  nlohmann::json timings = nlohmann::json::array();
  for (const EdidDetailedTiming& t : r.detailedTimings) {
    const DeviceTiming& d = t.timing;
    timings.push_back({{"pixel_clock_khz", d.PixelClockKhz}, {"h_active", d.HActive},
                       {"h_blank", d.HBlank}, {"h_sync_offset", d.HSyncOffset},
                       {"h_sync_width", d.HSyncWidth}, {"v_active", d.VActive},
                       {"v_blank", d.VBlank}, {"v_sync_offset", d.VSyncOffset},
                       {"v_sync_width", d.VSyncWidth}, {"interlaced", d.Interlace},
                       {"h_polarity", d.HPolarity}, {"v_polarity", d.VPolarity}});
  }
  j["detailed_timings"] = timings;
  j["extension_count"] = r.extensionCount;
  nlohmann::json extensions = nlohmann::json::array();
  for (const EdidExtension& e : r.extensions) {
    nlohmann::json o = {{"block", e.block}, {"tag", e.tag}, {"kind", e.kind},
                        {"checksum_ok", e.checksumOk}};
    if (e.tag == 0x02) {
      o["revision"] = e.revision;
      nlohmann::json blocks = nlohmann::json::array();
      for (const CeaDataBlock& d : e.dataBlocks) {
        blocks.push_back({{"kind", d.kind}, {"length", d.length}, {"text", d.text}});
      }
      o["data_blocks"] = blocks;
    }
    // The key is left out when there is nothing to report, both here and for the base block, so
    // its presence alone signals damage.
    if (!e.problems.empty()) o["problems"] = e.problems;
    extensions.push_back(o);
  }
  j["extensions"] = extensions;
  if (!r.problems.empty()) j["problems"] = r.problems;
  return j;
}

}  // namespace tools
