/*
 * Turns a VbtDescription into the bytes of a video BIOS table and reads such bytes back. BuildVbt
 * has VbtBlocks encode the description into zero-filled blocks, and AssembleVbt puts the headers
 * in front and fills in sizes and checksum. In the other direction WalkVbt follows the block
 * chain, noting damage as problem strings, and DescribeVbt prints what the walk found. Writer and
 * reader share the byte offsets by repeating them, so a field moved in VbtBlocks must move in
 * DescribeVbt too.
 */
#include "tools/builders/vbt_builder.h"

#include "tools/builders/le_bytes.h"
#include "tools/printable.h"

#include <algorithm>
#include <map>
#include <stdexcept>

#include <fmt/format.h>

namespace tools {

namespace {

// Block sizes: each holds every field the module reads.
constexpr size_t kGeneralFeaturesSize = 10;
// Five leading bytes, then eight child entries of 33 bytes: 5 + 33 * 8 = 269.
constexpr size_t kGeneralDefinitionsSize = 5 + kVbtChildEntrySize * kVbtChildSlots;
constexpr size_t kDriverFeaturesSize = 16;
// Ends with the 32-bit hot-plug mask at 0xCC, so 0xCC + 4.
constexpr size_t kEdpSize = 0xD0;
constexpr size_t kPanelOptionsSize = 16;
constexpr size_t kPanelDataSize = 66 * kVbtPanels;
// One entry-size byte and sixteen 6-byte entries make 97; one initial level byte per panel
// follows, 113 in total.
constexpr size_t kBacklightSize = 97 + kVbtPanels;
constexpr size_t kCombinationsSize = 0x32;
// The fifteenth entry puts its two handles at bytes 43 and 44, ahead of the count field at 0x30.
constexpr size_t kMaxCombinations = 15;

}  // namespace

// Packs the timing into the 18-byte EDID layout: low bytes on their own, high bits gathered in
// shared bytes. Bits beyond a field's width are dropped without an error, so callers must keep
// active, blank and size values below 4096, horizontal sync values below 1024 and vertical sync
// values below 64.
std::array<uint8_t, 18> EncodeDetailedTiming(const VbtPanelTiming& t) {
  std::array<uint8_t, 18> d{};
  // Division drops any remainder under 10 kHz. 148500 kHz becomes 14850, or 0x3A02, stored as 0x02
  // then 0x3A; the two bytes reach up to 655350 kHz.
  const uint32_t clock = t.pixelClockKhz / 10;
  d[0] = uint8_t(clock);
  d[1] = uint8_t(clock >> 8);
  d[2] = uint8_t(t.hActive);
  d[3] = uint8_t(t.hBlank);
  d[4] = uint8_t(((t.hActive >> 8) & 0xF) << 4 | ((t.hBlank >> 8) & 0xF));
  // High nibbles of active and blank share a byte: active 1920 (0x780) and blank 280 (0x118) give
  // d[2] = 0x80, d[3] = 0x18 and d[4] = 0x71.
  d[5] = uint8_t(t.vActive);
  d[6] = uint8_t(t.vBlank);
  d[7] = uint8_t(((t.vActive >> 8) & 0xF) << 4 | ((t.vBlank >> 8) & 0xF));
  d[8] = uint8_t(t.hSyncOffset);
  d[9] = uint8_t(t.hSyncWidth);
  // Vertical sync values keep only their low four bits here, offset in the upper nibble: offset 4
  // and width 5 give 0x45. Their next two bits go into d[11], below those of the horizontal sync.
  d[10] = uint8_t((t.vSyncOffset & 0xF) << 4 | (t.vSyncWidth & 0xF));
  d[11] = uint8_t(((t.hSyncOffset >> 8) & 3) << 6 | ((t.hSyncWidth >> 8) & 3) << 4 |
                  ((t.vSyncOffset >> 4) & 3) << 2 | ((t.vSyncWidth >> 4) & 3));
  d[12] = uint8_t(t.widthMm);
  d[13] = uint8_t(t.heightMm);
  d[14] = uint8_t(((t.widthMm >> 8) & 0xF) << 4 | ((t.heightMm >> 8) & 0xF));
  // Bits 3 and 4 are set whatever the timing; only the polarity bits vary, so two positive syncs
  // give 0x1E. Bytes 15 and 16 keep the zero they were initialised with.
  d[17] = uint8_t(0x18 | (t.vSyncPositive ? 0x04 : 0) | (t.hSyncPositive ? 0x02 : 0));
  return d;
}

// Packs the three letters into 15 bits, five per letter, and throws on input the format cannot
// hold. VbtBlocks encodes the identification of unused panels as well, so a bad one there also
// stops the build.
std::array<uint8_t, 10> EncodePanelIdentification(const VbtPanelIdentification& id) {
  if (id.manufacturer.size() != 3) {
    throw std::invalid_argument("panel manufacturer must be three letters");
  }
  uint16_t code = 0;
  for (char c : id.manufacturer) {
    if (c < 'A' || c > 'Z') throw std::invalid_argument("panel manufacturer must be letters A-Z");
    // A is 1 and Z is 26, the first letter ending up highest: "AAA" gives 0x0421, stored as 0x04
    // then 0x21.
    code = uint16_t(code << 5 | (c - 'A' + 1));
  }
  // The year is kept as a one-byte distance from 1990, hence the upper limit of 255 years.
  if (id.year < 1990 || id.year > 1990 + 255) {
    throw std::invalid_argument("panel year must be 1990 to 2245");
  }
  std::array<uint8_t, 10> d{};
  d[0] = uint8_t(code >> 8);  // the EDID manufacturer ID is big-endian
  d[1] = uint8_t(code);
  d[2] = uint8_t(id.product);
  d[3] = uint8_t(id.product >> 8);
  for (int i = 0; i < 4; ++i) d[4 + i] = uint8_t(id.serial >> (8 * i));
  d[8] = id.week;
  d[9] = uint8_t(id.year - 1990);
  return d;
}

// Encodes the description block by block. Bytes without a description field stay zero, and the
// order of the add calls is the order in the image.
std::vector<VbtBlock> VbtBlocks(const VbtDescription& v) {
  std::vector<VbtBlock> blocks;
  // Returns the new block's data, or null for an omitted ID, which skips the code that fills it.
  // The pointer leads into the blocks vector, and the next push_back may move its elements, so
  // finish with one block before adding another.
  auto add = [&](uint8_t id, size_t size) -> std::vector<uint8_t>* {
    if (v.omitBlocks.count(id) != 0) return nullptr;
    blocks.push_back(VbtBlock{id, std::vector<uint8_t>(size, 0)});
    return &blocks.back().data;
  };

  if (auto* b = add(kVbtGeneralFeatures, kGeneralFeaturesSize)) {
    (*b)[1] = v.crtHotPlug ? 0x80 : 0;
    (*b)[2] = v.fdiRxPolarityInverted ? 0x08 : 0;
    (*b)[4] = uint8_t((v.analogPresent ? 0x01 : 0) | (v.dpSpread ? 0x08 : 0) |
                      (v.dpSpreadDongle ? 0x20 : 0));
  }
  if (auto* b = add(kVbtGeneralDefinitions, kGeneralDefinitionsSize)) {
    (*b)[0] = v.crtDdcPin;
    (*b)[4] = uint8_t(kVbtChildEntrySize);
    // Empty slots are written too, as the reader finds a child by position: slot 2 starts at 5 +
    // 33 * 2 = 71.
    for (size_t s = 0; s < kVbtChildSlots; ++s) {
      const VbtChildDevice& c = v.children[s];
      const size_t at = 5 + kVbtChildEntrySize * s;
      Put16(*b, at + 0x00, c.handle);
      Put16(*b, at + 0x02, c.deviceType);
      (*b)[at + 0x05] = c.onBoardRedriver;
      (*b)[at + 0x06] = c.onDockRedriver;
      (*b)[at + 0x10] = c.port;
      (*b)[at + 0x13] = c.ddcPin;
      (*b)[at + 0x17] = c.dockRouting ? 1 : 0;
    }
  }
  if (auto* b = add(kVbtDriverFeatures, kDriverFeaturesSize)) {
    // The kind sits in bits 11 and 12 of the word at byte 7, so kind 3 gives 0x1800 and lands in
    // byte 8 as 0x18. The mask keeps larger values out of the neighbouring bits.
    Put16(*b, 7, uint16_t((v.internalPanelKind & 3u) << 11));
  }
  if (auto* b = add(kVbtEdp, kEdpSize)) {
    uint32_t depth = 0, waitHotPlug = 0;
    for (size_t p = 0; p < kVbtPanels; ++p) {
      const VbtPanel& panel = v.panels[p];
      const size_t at = 10 * p;
      Put16(*b, at + 0, panel.powerUp);
      Put16(*b, at + 2, panel.powerOnToBacklight);
      Put16(*b, at + 4, panel.backlightOffToPowerDown);
      Put16(*b, at + 6, panel.powerDown);
      Put16(*b, at + 8, panel.powerCycle);
      // Two bits per panel, so sixteen panels fill the 32-bit word exactly. Code 2 for panel 3
      // adds 2 << 6, or 0x80.
      depth |= uint32_t(panel.colourDepthCode & 3) << (2 * p);
      if (panel.waitHotPlug) waitHotPlug |= 1u << p;
    }
    Put32(*b, 0xA0, depth);
    Put32(*b, 0xCC, waitHotPlug);
  }
  if (auto* b = add(kVbtPanelOptions, kPanelOptionsSize)) {
    (*b)[0] = v.panelIndex;
    (*b)[2] = v.panelEdid ? 0x40 : 0;
    uint16_t spread = 0;
    for (size_t p = 0; p < kVbtPanels; ++p) {
      if (v.panels[p].clockSpread) spread = uint16_t(spread | (1u << p));
    }
    Put16(*b, 8, spread);
  }
  if (auto* b = add(kVbtPanelData, kPanelDataSize)) {
    for (size_t p = 0; p < kVbtPanels; ++p) {
      // In a 66-byte panel entry the timing takes bytes 38 to 55 and the identification bytes 56
      // to 65, which ends the entry. Growing either array would overwrite what follows it.
      const auto dtd = EncodeDetailedTiming(v.panels[p].timing);
      const auto id = EncodePanelIdentification(v.panels[p].identification);
      std::copy(dtd.begin(), dtd.end(), b->begin() + 66 * p + 38);
      std::copy(id.begin(), id.end(), b->begin() + 66 * p + 56);
    }
  }
  if (auto* b = add(kVbtBacklight, kBacklightSize)) {
    (*b)[0] = 6;  // entry size
    for (size_t p = 0; p < kVbtPanels; ++p) {
      const VbtPanel& panel = v.panels[p];
      (*b)[1 + 6 * p] = uint8_t((panel.backlightType & 3) | (panel.backlightInverted ? 4 : 0));
      Put16(*b, 2 + 6 * p, panel.pwmFrequencyHz);
      (*b)[97 + p] = panel.initialBacklightLevel;
    }
  }
  if (auto* b = add(kVbtCombinations, kCombinationsSize)) {
    // Checked before the loop, because further entries would run into the count field and then
    // past the block.
    if (v.combinations.size() > kMaxCombinations) {
      throw std::invalid_argument(
          fmt::format("the combination table holds at most {} entries", kMaxCombinations));
    }
    for (size_t i = 0; i < v.combinations.size(); ++i) {
      (*b)[1 + 3 * i] = v.combinations[i].first;
      (*b)[2 + 3 * i] = v.combinations[i].second;
    }
    // An explicit count wins over the number of entries, which lets a test store a count that
    // disagrees with the table; CheckVbtContents reports one above fifteen.
    Put16(*b, 0x30, v.combinationCount.value_or(uint16_t(v.combinations.size())));
  }
  return blocks;
}

// Lays out two headers and then the blocks, each framed by its ID and a 16-bit size. Block
// contents and repeated IDs are not examined; only sizes too large for their 16-bit fields throw.
std::vector<uint8_t> AssembleVbt(uint16_t bdbVersion, const std::vector<VbtBlock>& blocks) {
  std::vector<uint8_t> image(kVbtHeadersSize, 0);
  const char vbtSignature[] = "$VBT FIRSTLIGHT     ";
  // Twenty characters, leaving out the literal's terminating zero, which would otherwise spill
  // into the version field at 0x14.
  std::copy(vbtSignature, vbtSignature + 20, image.begin());
  Put16(image, 0x14, 100);   // header version
  Put16(image, 0x16, 0x30);  // header size
  Put32(image, 0x1C, 0x30);  // data-block header offset
  const char bdbSignature[] = "BIOS_DATA_BLOCK ";
  std::copy(bdbSignature, bdbSignature + 16, image.begin() + 0x30);
  Put16(image, 0x40, bdbVersion);
  // This header's own size: 0x30 + 0x16 = 0x46, the kVbtHeadersSize at which the first block
  // starts.
  Put16(image, 0x42, 0x16);
  for (const VbtBlock& block : blocks) {
    if (block.data.size() > 0xFFFF) throw std::invalid_argument("a VBT block holds at most 65535 bytes");
    image.push_back(block.id);
    image.push_back(uint8_t(block.data.size()));
    image.push_back(uint8_t(block.data.size() >> 8));
    image.insert(image.end(), block.data.begin(), block.data.end());
  }
  if (image.size() > 0xFFFF) throw std::invalid_argument("a VBT image holds at most 65535 bytes");
  // The sizes are known only once the blocks are in, and they must be stored before the sum below,
  // which covers them. The second one counts from the data-block header at 0x30 rather than from
  // the image start.
  Put16(image, 0x18, uint16_t(image.size()));
  Put16(image, 0x44, uint16_t(image.size() - 0x30));
  uint8_t sum = 0;
  for (uint8_t byte : image) sum = uint8_t(sum + byte);
  // The checksum byte was still zero while summing, so storing the complement makes the whole
  // image add up to 0 modulo 256. A sum of 0x35 gives 0xCB, and a sum of 0 wraps back to 0.
  image[0x1A] = uint8_t(0x100 - sum);
  return image;
}

std::vector<uint8_t> BuildVbt(const VbtDescription& description) {
  return AssembleVbt(description.bdbVersion, VbtBlocks(description));
}

namespace {

// What the module would read wrongly or not at all, beyond the walk of the
// blocks: repeated blocks (the module takes the last), a panel index past
// the sixteen panel entries, a combination count past what block 253 holds.
void CheckVbtContents(const std::vector<uint8_t>& image, DecodedVbt& d) {
  // Keyed by ID, so repeated blocks are reported in ID order, with their offsets in image order.
  std::map<uint8_t, std::vector<uint32_t>> where;
  for (const VbtBlockInfo& b : d.blocks) where[b.id].push_back(b.offset);
  for (const auto& [id, offsets] : where) {
    if (offsets.size() < 2) continue;
    std::string list;
    for (uint32_t o : offsets) list += fmt::format("{}{:#x}", list.empty() ? "" : ", ", o);
    d.problems.push_back(fmt::format("block {} appears {} times (at {}); the module reads only the last",
                                     id, offsets.size(), list));
  }
  // Runs to the end of the list without stopping at a match, so a later block replaces an earlier
  // one, in line with the rule that the last one counts.
  auto last = [&](uint8_t id) -> const VbtBlockInfo* {
    const VbtBlockInfo* found = nullptr;
    for (const VbtBlockInfo& b : d.blocks) {
      if (b.id == id) found = &b;
    }
    return found;
  };
  if (const VbtBlockInfo* options = last(kVbtPanelOptions); options != nullptr && options->size >= 1) {
    // Skips the block's ID and two size bytes. The read stays inside the image because WalkVbt
    // lists a block only when its data fits, and the size test above rules out an empty block.
    const uint8_t index = image[options->offset + 3];
    if (index >= kVbtPanels) {
      d.problems.push_back(fmt::format("block 40: panel index {} selects none of the {} panel entries; "
                                       "the panel gets no timing, delays or backlight settings",
                                       index, kVbtPanels));
    }
  }
  if (const VbtBlockInfo* table = last(kVbtCombinations)) {
    constexpr uint32_t kCountAt = 0x30, kEntries = 15;
    if (table->size < kCountAt + 2) {
      d.problems.push_back(fmt::format("block 253: {} bytes leave no room for the entry count at {:#x}; "
                                       "no combination is read",
                                       table->size, kCountAt));
    } else {
      const uint32_t count = Get16(image, table->offset + 3 + kCountAt);
      if (count > kEntries) {
        d.problems.push_back(fmt::format("block 253: combination count {} is more than the {} entries the "
                                         "block holds before its count field",
                                         count, kEntries));
      }
    }
  }
}

}  // namespace

// Reads the headers and steps through the blocks. Damage is added to problems instead of being
// thrown, and the blocks found before it stay listed, so a caller should look at problems as well
// as blocks.
DecodedVbt WalkVbt(const std::vector<uint8_t>& image) {
  DecodedVbt d;
  // Must come first: the reads below use fixed header offsets without a length check of their own.
  if (image.size() < kVbtHeadersSize) {
    d.problems.push_back(fmt::format("image of {} bytes is shorter than its headers ({} bytes)",
                                     image.size(), kVbtHeadersSize));
    return d;
  }
  d.signature = std::string(image.begin(), image.begin() + 20);
  while (!d.signature.empty() && (d.signature.back() == ' ' || d.signature.back() == 0)) {
    d.signature.pop_back();
  }
  d.imageSize = Get16(image, 0x18);
  d.bdbVersion = Get16(image, 0x40);
  // A wrong signature is only noted; the walk still goes on, so the blocks of such an image can be
  // listed.
  if (!std::equal(image.begin(), image.begin() + 4, "$VBT")) {
    d.problems.push_back(fmt::format("signature \"{}\" does not begin with \"$VBT\"",
                                     EscapeText(std::string(image.begin(), image.begin() + 4))));
  }
  if (d.imageSize < kVbtHeadersSize) {
    d.problems.push_back(fmt::format("image size field {} is smaller than the headers ({} bytes); "
                                     "the table holds no blocks",
                                     d.imageSize, kVbtHeadersSize));
  }
  // The walk stops at the smaller of the size field and the bytes present. Bytes after the
  // declared size are not looked at, and a size below the headers leaves the loop nothing to do.
  size_t end = d.imageSize;
  if (end > image.size()) {
    d.problems.push_back(fmt::format("image size field {} is beyond the {} bytes present",
                                     d.imageSize, image.size()));
    end = image.size();
  }
  size_t p = kVbtHeadersSize;
  while (p < end) {
    // A block needs three bytes of framing. Testing this first also keeps the unsigned end - p - 3
    // below from wrapping around.
    if (end - p < 3) {
      d.problems.push_back(fmt::format("{} stray bytes at offset {:#x}", end - p, p));
      break;
    }
    const uint16_t size = Get16(image, p + 1);
    // A block that ends exactly at the end is accepted. One that overruns is left out and ends the
    // walk, since the position of a following block cannot be known.
    if (end - p - 3 < size) {
      d.problems.push_back(fmt::format("block {} at offset {:#x} holds {} bytes, past the end",
                                       image[p], p, size));
      break;
    }
    d.blocks.push_back(VbtBlockInfo{image[p], uint32_t(p), size});
    // Framing plus data: a 10-byte block at 0x46 puts the next one at 0x46 + 13 = 0x53.
    p += 3 + size;
  }
  CheckVbtContents(image, d);
  return d;
}

namespace {

// The data of the last block of an ID, or null.
const VbtBlockInfo* LastBlock(const DecodedVbt& d, uint8_t id) {
  const VbtBlockInfo* found = nullptr;
  for (const VbtBlockInfo& b : d.blocks) {
    if (b.id == id) found = &b;
  }
  return found;
}

// Supplies a label for the listing only; types not named here, including 0, print as "other".
std::string DeviceTypeName(uint16_t type) {
  switch (type) {
    case 0x60D2: return "HDMI/DVI";
    case 0x60D6: return "DP/HDMI/DVI";
    case 0x68C6: return "DP";
    case 0x68D2: return "DVI";
    case 0x68D6: return "DP/DVI";
    default: return "other";
  }
}

std::string Manufacturer(uint8_t hi, uint8_t lo) {
  const uint16_t code = uint16_t(hi << 8 | lo);
  std::string s;
  for (int shift : {10, 5, 0}) {
    const int letter = (code >> shift) & 0x1F;
    s += (letter >= 1 && letter <= 26) ? char('A' + letter - 1) : '?';
  }
  return s;
}

}  // namespace

// Prints the problems first and then whatever can still be decoded, so damaged images get a
// listing too. A section whose block is absent or too short is left out.
std::string DescribeVbt(const std::vector<uint8_t>& image) {
  const DecodedVbt d = WalkVbt(image);
  std::string out;
  out += fmt::format("VBT \"{}\", image size {} bytes, data-block version {}\n", EscapeText(d.signature),
                     d.imageSize, d.bdbVersion);
  for (const std::string& problem : d.problems) out += fmt::format("  problem: {}\n", problem);
  out += "blocks:\n";
  for (const VbtBlockInfo& b : d.blocks) {
    out += fmt::format("  block {:3} at {:#06x}, {} bytes\n", b.id, b.offset, b.size);
  }
  // Gives the data of the last block with this ID, past its framing, or null when it holds fewer
  // than `need` bytes. Callers pass one more than the highest index they read, so raise `need`
  // when printing a later field.
  auto data = [&](uint8_t id, size_t need) -> const uint8_t* {
    const VbtBlockInfo* b = LastBlock(d, id);
    if (b == nullptr || b->size < need) return nullptr;
    return image.data() + b->offset + 3;
  };
  if (const uint8_t* f = data(kVbtGeneralFeatures, 5)) {
    out += fmt::format("general features: analog {}, CRT hot plug {}, FDI polarity inverted {}, "
                       "DP spread {}, DP spread behind dongle {}\n",
                       f[4] & 1, (f[1] >> 7) & 1, (f[2] >> 3) & 1, (f[4] >> 3) & 1,
                       (f[4] >> 5) & 1);
  }
  if (const uint8_t* f = data(kVbtDriverFeatures, 9)) {
    out += fmt::format("driver features: internal panel kind {}\n", ((f[7] | f[8] << 8) >> 11) & 3);
  }
  if (const uint8_t* g = data(kVbtGeneralDefinitions, 5)) {
    const VbtBlockInfo* b = LastBlock(d, kVbtGeneralDefinitions);
    out += fmt::format("general definitions: CRT DDC pin pair {}\n", g[0]);
    for (size_t s = 0; s < kVbtChildSlots; ++s) {
      const size_t at = 5 + kVbtChildEntrySize * s;
      // The check above covered only the five leading bytes, so each child entry is measured here.
      // A 100-byte block shows children 0 and 1, as child 2 would need 71 + 33 = 104 bytes.
      if (at + kVbtChildEntrySize > b->size) break;
      const uint8_t* c = g + at;
      const uint16_t type = uint16_t(c[2] | c[3] << 8);
      // A slot counts as empty only when type and handle are both zero; a handle without a type is
      // still shown.
      if (type == 0 && c[0] == 0 && c[1] == 0) continue;
      out += fmt::format("  child {}: handle {:#06x}, type {:#06x} ({}), port code {}, DDC pin "
                         "pair {}, redrivers on-board {:#04x} on-dock {:#04x}, dock routing {}\n",
                         s, c[0] | c[1] << 8, type, DeviceTypeName(type), c[0x10], c[0x13], c[5],
                         c[6], c[0x17] & 1);
    }
  }
  const uint8_t* options = data(kVbtPanelOptions, 10);
  if (options != nullptr) {
    out += fmt::format("panel options: panel index {}, panel EDID {}, clock spread mask {:#06x}\n",
                       options[0], (options[2] >> 6) & 1, options[8] | options[9] << 8);
  }
  // These three are independent: a missing one drops its part of the panel lines and leaves the
  // others.
  const uint8_t* edp = data(kVbtEdp, 0xD0);
  const uint8_t* panels = data(kVbtPanelData, 66 * kVbtPanels);
  const uint8_t* backlight = data(kVbtBacklight, 97 + kVbtPanels);
  if (edp != nullptr || panels != nullptr || backlight != nullptr) out += "panel tables:\n";
  for (size_t p = 0; p < kVbtPanels; ++p) {
    const bool selected = options != nullptr && options[0] == p;
    std::string line;
    if (edp != nullptr) {
      const uint8_t* e = edp + 10 * p;
      const uint32_t depth = Le32(edp + 0xA0);
      const uint32_t wait = Le32(edp + 0xCC);
      line += fmt::format(" delays (100 us) up {} on-to-backlight {} backlight-off {} down {} "
                          "cycle {}; colour code {}; wait hot plug {};",
                          e[0] | e[1] << 8, e[2] | e[3] << 8, e[4] | e[5] << 8, e[6] | e[7] << 8,
                          e[8] | e[9] << 8, (depth >> (2 * p)) & 3, (wait >> p) & 1);
    }
    if (backlight != nullptr) {
      const uint8_t* l = backlight + 1 + 6 * p;
      line += fmt::format(" backlight type {} polarity {} PWM {} Hz level {};", l[0] & 3,
                          (l[0] >> 2) & 1, l[1] | l[2] << 8, backlight[97 + p]);
    }
    // Starts true so that, without panel data, only the selected panel gets a line.
    bool timingEmpty = true;
    if (panels != nullptr) {
      const uint8_t* t = panels + 66 * p + 38;
      const uint8_t* id = panels + 66 * p + 56;
      timingEmpty = t[0] == 0 && t[1] == 0;  // no pixel clock: an unused entry
      const unsigned clock = unsigned(t[0] | t[1] << 8) * 10;
      // Rejoins the low bytes with the nibbles split off by EncodeDetailedTiming: 0x80 with the
      // upper nibble of 0x71 gives 0x780, or 1920.
      const unsigned ha = t[2] | (t[4] >> 4) << 8, hb = t[3] | (t[4] & 0xF) << 8;
      const unsigned va = t[5] | (t[7] >> 4) << 8, vb = t[6] | (t[7] & 0xF) << 8;
      line += fmt::format(" timing {}x{} blank {}/{} at {} kHz; panel {} product {:#06x} year {}",
                          ha, va, hb, vb, clock, Manufacturer(id[0], id[1]), id[2] | id[3] << 8,
                          1990 + id[9]);
    }
    if (!selected && timingEmpty) continue;  // unused entries are left out
    out += fmt::format("  panel {:2}{}:{}\n", p, selected ? " (selected)" : "", line);
  }
  // Looks the block up directly instead of through data(), so one too short for its count field
  // still gets a line, with count 0.
  if (const VbtBlockInfo* b = LastBlock(d, kVbtCombinations)) {
    const uint8_t* c = image.data() + b->offset + 3;
    const unsigned count = b->size >= 0x32 ? unsigned(c[0x30] | c[0x31] << 8) : 0;
    out += fmt::format("combination table: count {}\n", count);
    // The count comes from the image and may be too large, so the loop also stops at fifteen
    // entries and at the block's end; the highest index read is 3 * i + 2.
    for (unsigned i = 0; i < count && i < 15 && 3 * i + 3 <= b->size; ++i) {
      out += fmt::format("  entry {}: {:#04x} {:#04x}\n", i, c[1 + 3 * i], c[2 + 3 * i]);
    }
  }
  return out;
}

}  // namespace tools
