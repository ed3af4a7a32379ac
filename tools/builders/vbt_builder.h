// Building video BIOS table images: from a description of the platform's
// outputs and panels, or block by block for images out of the ordinary.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tools {

// Block IDs the image carries.
inline constexpr uint8_t kVbtGeneralFeatures = 1;
inline constexpr uint8_t kVbtGeneralDefinitions = 2;
inline constexpr uint8_t kVbtDriverFeatures = 12;
inline constexpr uint8_t kVbtEdp = 27;
inline constexpr uint8_t kVbtPanelOptions = 40;
inline constexpr uint8_t kVbtPanelData = 42;
inline constexpr uint8_t kVbtBacklight = 43;
inline constexpr uint8_t kVbtCombinations = 253;

inline constexpr size_t kVbtChildSlots = 8;
inline constexpr size_t kVbtChildEntrySize = 33;
inline constexpr size_t kVbtPanels = 16;
inline constexpr size_t kVbtHeadersSize = 0x46;

struct VbtChildDevice {
  uint16_t handle = 0;      // 0x04 / 0x40 / 0x20 external connectors, 0x08 the panel
  uint16_t deviceType = 0;  // 0 = empty slot
  uint8_t port = 0;         // VBT port code
  uint8_t ddcPin = 0;       // GMBUS pin pair
  uint8_t onBoardRedriver = 0;  // bit 6 present, bits 0-5 setting
  uint8_t onDockRedriver = 0;
  bool dockRouting = false;
};

// A panel's detailed timing, in the fields of an EDID detailed timing.
struct VbtPanelTiming {
  uint32_t pixelClockKhz = 0;  // stored in 10 kHz units
  uint16_t hActive = 0, hBlank = 0, hSyncOffset = 0, hSyncWidth = 0;
  uint16_t vActive = 0, vBlank = 0, vSyncOffset = 0, vSyncWidth = 0;
  uint16_t widthMm = 0, heightMm = 0;
  bool hSyncPositive = false, vSyncPositive = false;
};

struct VbtPanelIdentification {
  std::string manufacturer = "AAA";  // three letters A-Z
  uint16_t product = 0;
  uint32_t serial = 0;
  uint8_t week = 0;
  uint16_t year = 1990;
};

struct VbtPanel {
  // Panel power delays, in 100 us units
  uint16_t powerUp = 0, powerOnToBacklight = 0, backlightOffToPowerDown = 0, powerDown = 0,
           powerCycle = 0;
  uint8_t colourDepthCode = 0;  // 0 18 bpp, 1 24, 2 30, 3 none
  bool waitHotPlug = false;
  bool clockSpread = false;
  uint8_t backlightType = 0;    // 2 = PWM through the PCH
  bool backlightInverted = false;
  uint16_t pwmFrequencyHz = 0;
  uint8_t initialBacklightLevel = 0;
  VbtPanelTiming timing;
  VbtPanelIdentification identification;
};

struct VbtDescription {
  uint16_t bdbVersion = 198;
  // general features
  bool analogPresent = false;
  bool crtHotPlug = false;
  bool fdiRxPolarityInverted = false;
  bool dpSpread = false;
  bool dpSpreadDongle = false;
  // general definitions
  uint8_t crtDdcPin = 0;
  std::array<VbtChildDevice, kVbtChildSlots> children{};
  // driver features: the internal panel kind, 0 for none (bits 11-12)
  uint8_t internalPanelKind = 0;
  // panel options
  uint8_t panelIndex = 0;
  bool panelEdid = false;
  std::array<VbtPanel, kVbtPanels> panels{};
  // combination table: first and second device handles
  std::vector<std::pair<uint8_t, uint8_t>> combinations;
  std::optional<uint16_t> combinationCount;  // the count field, when not the entries'
  // Blocks left out of the image.
  std::set<uint8_t> omitBlocks;
};

struct VbtBlock {
  uint8_t id = 0;
  std::vector<uint8_t> data;
};

std::array<uint8_t, 18> EncodeDetailedTiming(const VbtPanelTiming& timing);
std::array<uint8_t, 10> EncodePanelIdentification(const VbtPanelIdentification& id);

// The blocks of a description, in image order.
std::vector<VbtBlock> VbtBlocks(const VbtDescription& description);
// A whole image: the headers, then the blocks as given (a block ID may
// repeat), with the image size and checksum filled in.
std::vector<uint8_t> AssembleVbt(uint16_t bdbVersion, const std::vector<VbtBlock>& blocks);
std::vector<uint8_t> BuildVbt(const VbtDescription& description);

// A VBT as read back from an image.
struct VbtBlockInfo {
  uint8_t id = 0;
  uint32_t offset = 0;  // of the block's ID byte
  uint16_t size = 0;    // data bytes
};
struct DecodedVbt {
  std::string signature;
  uint16_t imageSize = 0;
  uint16_t bdbVersion = 0;
  std::vector<VbtBlockInfo> blocks;
  std::vector<std::string> problems;
};
DecodedVbt WalkVbt(const std::vector<uint8_t>& image);
// A readable account of an image: blocks found, child devices, panel tables.
std::string DescribeVbt(const std::vector<uint8_t>& image);

}  // namespace tools
