// The machine's own map of the analog output's registers: the PCH DAC and
// the south display bits around it, the FDI link (the transmitter's
// status on DDI port E and the PCH's receiver) and the PCH transcoder,
// written from the register tables (offsets into the graphics MMIO
// window), apart from the module's constants. Port E's buffer and
// transport control are the DDI ports' (ddi_registers.h).
#pragma once

#include <cstdint>

namespace sim::dacmap {

// DAC control: bit 31 enable, bits 25:24 monitor detected (read only),
// bits 23:22 hot-plug detection (both set: on), bit 16 force detect (1
// starts one; it reads 1 until the detection is done), bit 4 vertical and
// bit 3 horizontal sync active high.
inline constexpr uint32_t kControl = 0xE1100;
inline constexpr uint32_t kEnable = 1u << 31;
inline constexpr uint32_t kDetectedShift = 24;
inline constexpr uint32_t kDetectedMask = 3u << kDetectedShift;
inline constexpr uint32_t kHotPlugDetection = 3u << 22;
inline constexpr uint32_t kForceDetect = 1u << 16;
inline constexpr uint32_t kVsyncHigh = 1u << 4;
inline constexpr uint32_t kHsyncHigh = 1u << 3;

// South fuse strap: bit 6 the analog output fused off.
inline constexpr uint32_t kSouthFuseStrap = 0xC2014;
inline constexpr uint32_t kAnalogFusedOff = 1u << 6;

// South display interrupts: bit 19 the analog hot-plug event in the mask
// (1 masked), identity (set by the event, cleared by writing 1) and enable
// registers.
inline constexpr uint32_t kSouthInterruptMask = 0xC4004;
inline constexpr uint32_t kSouthInterruptIdentity = 0xC4008;
inline constexpr uint32_t kSouthInterruptEnable = 0xC400C;
inline constexpr uint32_t kAnalogHotPlug = 1u << 19;

}  // namespace sim::dacmap

namespace sim::fdimap {

inline constexpr uint32_t kPortE = 4;

// DP transport control of port E written whole with 0x80048000 starts
// FDI training: enable (31), bits 18 and 15, link pattern 1 (bits 10:8 0).
inline constexpr uint32_t kTransportTrainingMask = 0x80048700u;
inline constexpr uint32_t kTransportTraining = 0x80048000u;
// DP transport status of port E: bit 12 FDI training done.
inline constexpr uint32_t kTransportStatus = 0x64444;
inline constexpr uint32_t kTrainingDone = 1u << 12;

// FDI receiver control: bit 31 enable, bits 21:19 lanes - 1, bit 16
// polarity inverted, bit 13 receiver PLL enable, bit 10 set with the
// enable, bit 4 PCD clock select.
inline constexpr uint32_t kRxControl = 0xF000C;
inline constexpr uint32_t kRxEnable = 1u << 31;
inline constexpr uint32_t kRxLanesShift = 19;  // 3 bits
inline constexpr uint32_t kRxPolarityInverted = 1u << 16;
inline constexpr uint32_t kRxPllEnable = 1u << 13;
inline constexpr uint32_t kRxEnableCompanion = 1u << 10;
inline constexpr uint32_t kRxPcdClock = 1u << 4;

// FDI receiver misc: bits 27:24 0xA while idle, 0 while training or
// passing pixels.
inline constexpr uint32_t kRxMisc = 0xF0010;
inline constexpr uint32_t kRxIdleShift = 24;  // 4 bits
inline constexpr uint32_t kRxIdleValue = 0xA;

// The FDI link rate, and what a lane carries: 8 bits per link symbol.
inline constexpr uint64_t kLinkKhz = 270000;

}  // namespace sim::fdimap

namespace sim::pchmap {

// PCH transcoder configuration: bit 31 enable, bit 30 state (1 while
// running, read only).
inline constexpr uint32_t kConfiguration = 0xF0008;
inline constexpr uint32_t kEnable = 1u << 31;
inline constexpr uint32_t kState = 1u << 30;

// PCH transcoder timings: HTOTAL, HBLANK, HSYNC, VTOTAL, VBLANK, VSYNC at
// 0xE0000 to 0xE0014, each (end - 1) << 16 | (start - 1).
inline constexpr uint32_t kHTotal = 0xE0000, kHBlank = 0xE0004, kHSync = 0xE0008;
inline constexpr uint32_t kVTotal = 0xE000C, kVBlank = 0xE0010, kVSync = 0xE0014;

// The analog pixel clock divisor word behind the sideband (clock block
// register 0x0600): bit 0 valid, bits 7:1 divisor select (integer part -
// 2), bits 14:8 phase; the clock is 2700000 kHz x 64 / (integer x 64 +
// phase).
inline constexpr uint32_t kSidebandAnalogDivisor = 0x0600;
inline constexpr double kDivisorNumeratorKhz = 172800000.0;

}  // namespace sim::pchmap
