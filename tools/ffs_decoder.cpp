/*
 * Turns the bytes of one firmware file into a DecodedFfs and prints that record as text. DecodeFfs
 * reads the 24-byte header, tests both checksums, then walks the sections up to the size the
 * header states, handing PE32 and PEI dependency bodies to their own readers. Those readers add to
 * the decoder's own problems list, so findings stand in the order they were met. Damage to the
 * file is recorded there rather than thrown, and what was read before it is kept.
 */
#include "tools/ffs_decoder.h"

#include <fmt/format.h>

#include "sim/cpu/pe_image.h"

namespace tools {

namespace {

// The FFS file header: name GUID, the two checksums, type, attributes, a
// 24-bit size and the state byte.
constexpr uint32_t kHeaderSize = 24;
// Offsets from the start of the file; the GUID fills bytes 0 to 15.
constexpr uint32_t kChecksumHeader = 16;
constexpr uint32_t kChecksumData = 17;
constexpr uint32_t kType = 18;
constexpr uint32_t kAttributes = 19;
constexpr uint32_t kSize = 20;
constexpr uint32_t kState = 23;
constexpr uint8_t kAttribLargeFile = 0x01;
constexpr uint8_t kAttribChecksum = 0x40;
constexpr uint8_t kNoDataChecksum = 0xAA;
// Indexed by bits 3 to 5 of the attributes: 0x18 gives index 3, an alignment of 512.
constexpr uint32_t kAlignments[8] = {1, 16, 128, 512, 1024, 4096, 32768, 65536};

// Low byte first: 34 12 00 reads as 0x1234. The result is at most 0xFFFFFF, so adding an offset to
// a size cannot overflow 32 bits here.
uint32_t Le24(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16; }

// The first three fields are stored low byte first, so 78 56 34 12 prints as 12345678; the last
// eight bytes print as stored. The fourth byte is made unsigned before its shift, since 0x80 or
// more shifted by 24 does not fit a signed int. The caller must have 16 bytes at p.
std::string Guid(const uint8_t* p) {
  return fmt::format("{:08X}-{:04X}-{:04X}-{:02X}{:02X}-{:02X}{:02X}{:02X}{:02X}{:02X}{:02X}",
                     uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24),
                     p[4] | p[5] << 8, p[6] | p[7] << 8, p[8], p[9], p[10], p[11], p[12], p[13],
                     p[14], p[15]);
}

// An unlisted type is not a problem: it is shown by its number and decoding goes on.
std::string FileTypeName(uint8_t type) {
  switch (type) {
    case 0x01: return "raw";
    case 0x02: return "freeform";
    case 0x03: return "SEC core";
    case 0x04: return "PEI core";
    case 0x05: return "DXE core";
    case 0x06: return "PEIM";
    case 0x07: return "driver";
    case 0x08: return "combined PEIM driver";
    case 0x09: return "application";
    case 0x0B: return "firmware volume image";
    case 0xF0: return "pad";
    default: return fmt::format("type {:#04x}", type);
  }
}

std::string SectionName(uint8_t type) {
  switch (type) {
    case 0x01: return "compression";
    case 0x02: return "GUID defined";
    case 0x10: return "PE32";
    case 0x11: return "PIC";
    case 0x12: return "TE";
    case 0x13: return "DXE dependency";
    case 0x14: return "version";
    case 0x15: return "user interface";
    case 0x17: return "firmware volume image";
    case 0x18: return "freeform subtype GUID";
    case 0x19: return "raw";
    case 0x1B: return "PEI dependency";
    default: return fmt::format("type {:#04x}", type);
  }
}

// A dependency expression in words, and whether it reads to its END.
std::string Depex(const uint8_t* p, uint32_t size, std::vector<std::string>& problems) {
  std::string out;
  for (uint32_t at = 0; at < size; ++at) {
    const uint8_t op = p[at];
    if (!out.empty()) out += " ";
    switch (op) {
      case 0x00: case 0x01: case 0x02:
        // Opcode and GUID take 17 bytes. In an expression of 18 bytes with PUSH at 0 the operand
        // fits and END is read at 17.
        if (at + 17 > size) {
          problems.push_back("the dependency expression ends inside a GUID operand");
          return out + "?";
        }
        out += fmt::format("{} {}", op == 0 ? "BEFORE" : op == 1 ? "AFTER" : "PUSH",
                           Guid(p + at + 1));
        // Skips the GUID; the loop's increment skips the opcode.
        at += 16;
        break;
      case 0x03: out += "AND"; break;
      case 0x04: out += "OR"; break;
      case 0x05: out += "NOT"; break;
      case 0x06: out += "TRUE"; break;
      case 0x07: out += "FALSE"; break;
      case 0x08:
        if (at + 1 != size) problems.push_back("bytes follow the dependency expression's END");
        // At this point out equals "TRUE " only if TRUE was the sole opcode before END, so longer
        // expressions do not get the note.
        return out + "END" + (out == "TRUE " ? " (always dispatches)" : "");
      case 0x09: out += "SOR"; break;
      default:
        // Reading stops, because the length of an unknown opcode's operand is not known.
        problems.push_back(fmt::format("dependency opcode {:#04x} is not one PEI defines", op));
        return out + "?";
    }
  }
  problems.push_back("the dependency expression has no END");
  return out;
}

// Parses a copy of the section body. An ImageError becomes a problem and a placeholder summary, so
// one bad image does not end the section walk.
std::string Pe32Summary(const uint8_t* p, uint32_t size, std::vector<std::string>& problems) {
  try {
    const sim::PeImage image = sim::ParsePe32(std::vector<uint8_t>(p, p + size));
    return fmt::format("image of {} bytes, linked at {:#010x}, entry at {:#x}, {} sections, "
                       "subsystem {}",
                       image.sizeOfImage, image.imageBase, image.entryPoint, image.sections.size(),
                       image.subsystem);
  } catch (const sim::ImageError& e) {
    problems.push_back(fmt::format("the PE32 section holds no loadable image: {}", e.what()));
    return "not a PE32 image";
  }
}

}  // namespace

// Returns early when the header cannot be relied on for the rest. Fields not reached keep their
// defaults, so a validity flag that is false may also mean the sum was never taken.
DecodedFfs DecodeFfs(const std::vector<uint8_t>& file) {
  DecodedFfs d;
  if (file.size() < kHeaderSize) {
    d.problems.push_back(fmt::format("{} bytes are too few for a file header (24)", file.size()));
    return d;
  }
  const uint8_t* h = file.data();
  d.name = Guid(h);
  d.type = h[kType];
  d.typeName = FileTypeName(d.type);
  d.attributes = h[kAttributes];
  d.size = Le24(h + kSize);
  d.state = h[kState];
  d.headerChecksum = h[kChecksumHeader];
  d.dataChecksum = h[kChecksumData];
  d.dataAlignment = kAlignments[(d.attributes >> 3) & 7];
  if ((d.attributes & kAttribLargeFile) != 0) {
    d.problems.push_back("the large-file header is not read here");
    return d;
  }
  // The header sums to zero with the data checksum and the state taken as 0.
  uint8_t sum = 0;
  for (uint32_t k = 0; k < kHeaderSize; ++k) {
    if (k != kChecksumData && k != kState) sum = uint8_t(sum + h[k]);
  }
  d.headerChecksumValid = sum == 0;
  if (!d.headerChecksumValid) {
    d.problems.push_back(fmt::format("header checksum {:#04x} does not make the header sum to 0 "
                                     "(it sums to {:#04x})",
                                     d.headerChecksum, sum));
  }
  // Everything below indexes the file up to d.size, so this test is what keeps those reads in
  // bounds.
  if (d.size < kHeaderSize || d.size > file.size()) {
    d.problems.push_back(fmt::format("the file size field says {} bytes; the file has {}", d.size,
                                     file.size()));
    return d;
  }
  if (d.size < file.size()) {
    d.problems.push_back(fmt::format("{} bytes follow the file", file.size() - d.size));
  }
  d.dataChecksummed = (d.attributes & kAttribChecksum) != 0;
  if (d.dataChecksummed) {
    // Starting from the stored checksum makes an intact file sum to 0 modulo 256: data adding up
    // to 0xF0 needs a checksum of 0x10.
    uint8_t data = d.dataChecksum;
    for (uint32_t k = kHeaderSize; k < d.size; ++k) data = uint8_t(data + file[k]);
    d.dataChecksumValid = data == 0;
    if (!d.dataChecksumValid) {
      d.problems.push_back(fmt::format("data checksum {:#04x} does not make the data sum to 0",
                                       d.dataChecksum));
    }
  } else {
    d.dataChecksumValid = d.dataChecksum == kNoDataChecksum;
    if (!d.dataChecksumValid) {
      d.problems.push_back(fmt::format("without the checksum attribute the data checksum must be "
                                       "0xAA; it is {:#04x}",
                                       d.dataChecksum));
    }
  }
  bool hasImage = false;
  bool hasDepex = false;
  // Fewer than four bytes left cannot hold a section header and end the walk without a problem.
  for (uint32_t at = kHeaderSize; at + 4 <= d.size;) {
    FfsSection s;
    s.offset = at;
    s.size = Le24(file.data() + at);
    s.type = file[at + 3];
    s.kind = SectionName(s.type);
    // Tested before the range check, which this value would always fail with a less exact message.
    // Without a usable size the next section cannot be found.
    if (s.size == 0xFFFFFF) {
      d.problems.push_back(fmt::format("section at {:#x} has the extended size, not read here", at));
      break;
    }
    // A size below 4 would make the body length wrap around, and a size of 0 would keep the walk
    // in place forever.
    if (s.size < 4 || at + s.size > d.size) {
      d.problems.push_back(fmt::format("section at {:#x} of size {} runs past the file", at, s.size));
      break;
    }
    const uint8_t* body = file.data() + at + 4;
    const uint32_t length = s.size - 4;
    if (s.type == 0x10) {
      s.summary = Pe32Summary(body, length, d.problems);
      hasImage = true;
      // Measured from the end of the file header. A PE32 section at 52 has its image at 56, 32
      // bytes into the data, and passes; one at 24 has it 4 bytes in and does not.
      if ((at + 4 - kHeaderSize) % 32 != 0) {
        d.problems.push_back("the PE32 image is not 32-byte aligned in the file data, so its "
                             "sections are not aligned where it executes in place");
      }
    } else if (s.type == 0x1B) {
      s.summary = Depex(body, length, d.problems);
      hasDepex = true;
    } else if (s.type == 0x15) {
      // The text is 16-bit characters, low byte first, up to a zero character or the end of the
      // body. Anything outside printable ASCII shows as a question mark.
      for (uint32_t k = 0; k + 1 < length && (body[k] | body[k + 1]) != 0; k += 2) {
        const uint16_t c = uint16_t(body[k] | body[k + 1] << 8);
        s.summary += c >= 0x20 && c < 0x7F ? char(c) : '?';
      }
      s.summary = "\"" + s.summary + "\"";
    } else {
      s.summary = fmt::format("{} bytes", length);
    }
    d.sections.push_back(s);
    // Sections start on multiples of 4: one of 30 bytes moves the walk on by 32. The first starts
    // at 24, so rounding the size alone keeps the offsets aligned.
    at += (s.size + 3) & ~3u;
  }
  if (d.type == 0x06 && !hasImage) d.problems.push_back("a PEIM file without a PE32 or TE section");
  if (d.type == 0x06 && !hasDepex) {
    d.problems.push_back("a PEIM file without a PEI dependency section is dispatched only by a "
                         "core that runs files without one");
  }
  return d;
}

std::string FormatFfs(const DecodedFfs& d) {
  std::string out;
  out += fmt::format("file {}\n", d.name);
  out += fmt::format("  type {:#04x} ({}), attributes {:#04x} (data aligned to {}{}), {} bytes, "
                     "state {:#04x}\n",
                     d.type, d.typeName, d.attributes, d.dataAlignment,
                     d.dataChecksummed ? ", data checksummed" : "", d.size, d.state);
  out += fmt::format("  header checksum {:#04x}: {}\n", d.headerChecksum,
                     d.headerChecksumValid ? "verifies" : "WRONG");
  // A valid checksum without the attribute can only be the fixed 0xAA, hence the separate wording.
  out += fmt::format("  data checksum {:#04x}: {}\n", d.dataChecksum,
                     d.dataChecksumValid ? (d.dataChecksummed ? "verifies" : "not used (0xAA)")
                                         : "WRONG");
  out += fmt::format("sections: {}\n", d.sections.size());
  for (const FfsSection& s : d.sections) {
    out += fmt::format("  at {:#06x}, {} bytes: {} ({:#04x}): {}\n", s.offset, s.size, s.kind,
                       s.type, s.summary);
  }
  for (const std::string& p : d.problems) out += "problem: " + p + "\n";
  return out;
}

}  // namespace tools
