// Building save-state blobs: a description of the pieces (the scenario
// file's [save_state] section reads into it) and a record-level builder for
// tests that need chains the description cannot say (records out of order,
// end records, damaged lengths).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tools {

struct RangeListValue {
  uint16_t count = 0;
  uint64_t base = 0;
  uint64_t length = 0;
};

struct PciResourcesDescription {
  uint64_t mmioBase = 0xE0000000u;
  uint64_t apertureBase = 0xC0000000u;
  uint32_t ioBase = 0x3000;
  RangeListValue gttRange;
};

struct ApertureBlockDescription {
  uint32_t offset = 0;
  std::vector<uint8_t> data;
};

// Natural values; the builder stores the "minus 1" fields as the record
// holds them.
struct TimingDescription {
  uint32_t pixelClockKhz = 0;
  uint32_t hActive = 0, hBlank = 0, hSyncOffset = 0, hSyncWidth = 0;
  uint32_t vActive = 0, vBlank = 0, vSyncOffset = 0, vSyncWidth = 0;
  uint8_t interlace = 0;       // the record's interlace byte
  uint8_t hSyncPolarity = 1;   // the record's polarity bytes: 1, or anything else
  uint8_t vSyncPolarity = 1;
};

struct DisplayStateDescription {
  TimingDescription timing;
  uint32_t width = 0, height = 0, bitsPerPixel = 32;
  uint32_t pixelFormat = 0;
  bool loadPalette = false;
  uint16_t scalingMode = 0;
  uint16_t pipe = 0;
  std::array<uint32_t, 256> palette{};
  uint32_t surfaceAddress = 0;
  uint32_t tiledOffset = 0;
};

struct SaveStateDescription {
  uint32_t stateMode = 1;
  bool singleBlock = false;
  uint64_t singleBlockMarker = 0;
  bool valid = true;
  bool displayLit = false;  // the status word's bit 1 as the writer left it
  // The type-1 record's payload: a video BIOS table image. Filled by the
  // scenario's [vbt] section (or a VBT file); absent: no type-1 record.
  std::optional<std::vector<uint8_t>> vbtImage;
  std::optional<PciResourcesDescription> pci;
  // Present (even empty): a type-3 record.
  std::optional<std::vector<ApertureBlockDescription>> aperture;
  std::vector<DisplayStateDescription> displays;
};

class SaveStateBuilder {
 public:
  SaveStateBuilder& Header(uint32_t stateMode, bool singleBlock = false, uint64_t marker = 0,
                           bool valid = true);
  SaveStateBuilder& Signature(uint32_t signature);
  SaveStateBuilder& StatusWord(uint32_t status);
  SaveStateBuilder& Vbt(const std::vector<uint8_t>& image);
  SaveStateBuilder& PciResources(const PciResourcesDescription& pci);
  // Blocks, then the end marker when `terminate`.
  SaveStateBuilder& Aperture(const std::vector<ApertureBlockDescription>& blocks,
                             bool terminate = true);
  SaveStateBuilder& DisplayState(const DisplayStateDescription& display);
  // Any record: type and payload; the length field is 8 + payload size
  // unless `lengthField` says otherwise.
  SaveStateBuilder& Raw(uint8_t type, const std::vector<uint8_t>& payload,
                        std::optional<uint32_t> lengthField = std::nullopt);
  SaveStateBuilder& End();
  // Offset of the most recent record from the header.
  uint32_t LastRecordOffset() const { return lastRecord_; }
  std::vector<uint8_t> Build() const;

 private:
  std::vector<uint8_t> bytes_ = std::vector<uint8_t>(0x50, 0);
  uint32_t lastRecord_ = 0;
  bool headerSet_ = false;
};

std::vector<uint8_t> PciResourcesPayload(const PciResourcesDescription& pci);
std::vector<uint8_t> DisplayStatePayload(const DisplayStateDescription& display);
// The standard chain: VBT, PCI resources, aperture, display states, end.
std::vector<uint8_t> BuildSaveState(const SaveStateDescription& description);

}  // namespace tools
