// The machine's own map of the pipe, transcoder, plane and panel fitter
// registers, written from the register tables (offsets into the graphics
// MMIO window), apart from the module's constants. Per-pipe tables hold
// pipes A, B, C; per-transcoder tables transcoders A, B, C and eDP.
#pragma once

#include <array>
#include <cstdint>

namespace sim::pipemap {

inline constexpr uint32_t kPipes = 3;
inline constexpr uint32_t kTranscoders = 4;
inline constexpr uint32_t kEdpTranscoder = 3;

// Primary planes. Control, linear offset, stride and tiled offset are
// armed by their writes and take effect when the surface address is
// written (the flush).
inline constexpr std::array<uint32_t, kPipes> kPlaneControl = {0x70180, 0x71180, 0x72180};
inline constexpr std::array<uint32_t, kPipes> kPlaneLinearOffset = {0x70184, 0x71184, 0x72184};
inline constexpr std::array<uint32_t, kPipes> kPlaneStride = {0x70188, 0x71188, 0x72188};
inline constexpr std::array<uint32_t, kPipes> kPlaneSurface = {0x7019C, 0x7119C, 0x7219C};
inline constexpr std::array<uint32_t, kPipes> kPlaneTiledOffset = {0x701A4, 0x711A4, 0x721A4};
inline constexpr uint32_t kPlaneEnable = 0x80000000u;
inline constexpr uint32_t kPlaneGamma = 0x40000000u;
inline constexpr uint32_t kPlaneFormatShift = 26;  // bits 29:26

// Pipes: source size ((width - 1) << 16 | (height - 1)), misc, palette.
inline constexpr std::array<uint32_t, kPipes> kPipeSourceSize = {0x6001C, 0x6101C, 0x6201C};
inline constexpr std::array<uint32_t, kPipes> kPipeMisc = {0x70030, 0x71030, 0x72030};
inline constexpr std::array<uint32_t, kPipes> kLegacyPalette = {0x4A000, 0x4A800, 0x4B000};
inline constexpr uint32_t kPaletteEntries = 256;

// Transcoders: timings at the base (HTOTAL, HBLANK, HSYNC, VTOTAL, VBLANK,
// VSYNC at +0 to +0x14, each (end - 1) << 16 | (start - 1), the totals'
// start being the active size), the vertical sync shift at +0x28, M/N at
// +0x30 to +0x44.
inline constexpr std::array<uint32_t, kTranscoders> kTimingBase = {0x60000, 0x61000, 0x62000,
                                                                   0x6F000};
inline constexpr uint32_t kHTotal = 0x00, kHBlank = 0x04, kHSync = 0x08;
inline constexpr uint32_t kVTotal = 0x0C, kVBlank = 0x10, kVSync = 0x14;
inline constexpr uint32_t kVSyncShift = 0x28;
inline constexpr uint32_t kDataM = 0x30;  // bits 30:25 transfer unit - 1, 24:0 data M
inline constexpr uint32_t kDataN = 0x34;
inline constexpr uint32_t kLinkM = 0x40;
inline constexpr uint32_t kLinkN = 0x44;
inline constexpr uint32_t kDataMMask = 0x01FFFFFF;

// Transcoder configuration: bit 31 enable, bit 30 state (1 while running,
// read only), bits 22:21 interlace (0 progressive, 1 interlaced), bit 4
// dither enable, bits 3:2 dither type.
inline constexpr std::array<uint32_t, kTranscoders> kConfiguration = {0x70008, 0x71008, 0x72008,
                                                                      0x7F008};
inline constexpr uint32_t kTranscoderEnable = 0x80000000u;
inline constexpr uint32_t kTranscoderState = 0x40000000u;
inline constexpr uint32_t kInterlaceShift = 21;

// Transcoder DDI function control: bit 31 enable, bits 30:28 port (1 to 4
// for ports B to E), 26:24 mode, 22:20 bits per colour, bit 17 vertical
// and bit 16 horizontal sync active high, 14:12 eDP input select (eDP
// transcoder: 0 always on from pipe A, 4 pipe A, 5 pipe B, 6 pipe C),
// 3:1 port width.
inline constexpr std::array<uint32_t, kTranscoders> kDdiFunction = {0x60400, 0x61400, 0x62400,
                                                                    0x6F400};
inline constexpr uint32_t kDdiEnable = 0x80000000u;
inline constexpr uint32_t kDdiPortShift = 28;
inline constexpr uint32_t kDdiModeShift = 24;
inline constexpr uint32_t kDdiModeHdmi = 0, kDdiModeDvi = 1, kDdiModeDp = 2, kDdiModeFdi = 4;
inline constexpr uint32_t kEdpInputShift = 12;

// Transcoder MSA misc
inline constexpr std::array<uint32_t, kTranscoders> kMsaMisc = {0x60410, 0x61410, 0x62410,
                                                                0x6F410};

// Panel fitters, per pipe: window position and size (horizontal in bits
// 31:16, vertical in 15:0), control (bit 31 enable, bit 23 set with it,
// bits 30:29 the pipe it scales).
inline constexpr std::array<uint32_t, kPipes> kFitterPosition = {0x68070, 0x68870, 0x69070};
inline constexpr std::array<uint32_t, kPipes> kFitterSize = {0x68074, 0x68874, 0x69074};
inline constexpr std::array<uint32_t, kPipes> kFitterControl = {0x68080, 0x68880, 0x69080};
inline constexpr uint32_t kFitterEnable = 0x80000000u;
inline constexpr uint32_t kFitterEnableCompanion = 0x00800000u;
inline constexpr uint32_t kFitterPipeShift = 29;

// VGA control: bit 31 disables the VGA display, 100 us or more after the
// VGA screen has gone off.
inline constexpr uint32_t kVgaControl = 0x41000;
inline constexpr uint32_t kVgaDisplayDisable = 0x80000000u;
inline constexpr uint64_t kVgaScreenOffSettleNs = 100000;

inline constexpr std::array<const char*, kTranscoders> kTranscoderName = {"A", "B", "C", "eDP"};
inline constexpr std::array<char, kPipes> kPipeName = {'A', 'B', 'C'};

}  // namespace sim::pipemap
