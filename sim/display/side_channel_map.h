// The machine's own map of the side-channel registers: the four AUX
// controllers and the GMBUS controller. Written from the hardware's register
// tables, apart from the module's constants, so that a wrong offset or bit
// on either side shows up as a failing test.
#pragma once

#include <array>
#include <cstdint>

namespace sim::regs {

// AUX channels: control register, then five data registers at +4..+0x14.
inline constexpr std::array<uint32_t, 4> kAuxControl = {0x64010, 0xE4110, 0xE4210, 0xE4310};
inline constexpr std::array<char, 4> kAuxPortName = {'A', 'B', 'C', 'D'};
inline constexpr uint32_t kAuxDataCount = 5;

inline constexpr uint32_t kAuxSendBusy = 1u << 31;
inline constexpr uint32_t kAuxDone = 1u << 30;
inline constexpr uint32_t kAuxInterruptOnDone = 1u << 29;
inline constexpr uint32_t kAuxTimeoutError = 1u << 28;
inline constexpr uint32_t kAuxTimerSelectShift = 26;  // 2 bits
inline constexpr uint32_t kAuxReceiveError = 1u << 25;
inline constexpr uint32_t kAuxSizeShift = 20;  // 5 bits
inline constexpr uint32_t kAuxSizeMask = 0x1Fu << kAuxSizeShift;
inline constexpr uint32_t kAuxPrechargeShift = 16;  // 4 bits
inline constexpr uint32_t kAuxDividerMask = 0x7FFu;
// Bits cleared by writing 1.
inline constexpr uint32_t kAuxWriteOneToClear = kAuxDone | kAuxTimeoutError | kAuxReceiveError;

// GMBUS
inline constexpr uint32_t kGmbus0 = 0xC5100;  // pin pair select, rate
inline constexpr uint32_t kGmbus1 = 0xC5104;  // command
inline constexpr uint32_t kGmbus2 = 0xC5108;  // status
inline constexpr uint32_t kGmbus3 = 0xC510C;  // data
inline constexpr uint32_t kGmbus4 = 0xC5110;  // interrupt mask
inline constexpr uint32_t kGmbus5 = 0xC5120;  // two-byte index
// GMBUS5: bit 31 sends bits 15:0 (high byte first) as the index of an
// index cycle in place of the index byte of GMBUS1.
inline constexpr uint32_t kGmbusTwoByteIndexEnable = 1u << 31;
inline constexpr uint32_t kGmbusTwoByteIndexMask = 0xFFFFu;

inline constexpr uint32_t kGmbusPinPairMask = 0x7;
inline constexpr uint32_t kGmbusRateShift = 8;  // 3 bits: 0 = 100 kHz

inline constexpr uint32_t kGmbusSoftwareClear = 1u << 31;
inline constexpr uint32_t kGmbusSoftwareReady = 1u << 30;
inline constexpr uint32_t kGmbusEnableTimeout = 1u << 29;
inline constexpr uint32_t kGmbusCycleStop = 1u << 27;
inline constexpr uint32_t kGmbusCycleIndex = 1u << 26;
inline constexpr uint32_t kGmbusCycleWait = 1u << 25;
inline constexpr uint32_t kGmbusCountShift = 16;  // 9 bits
inline constexpr uint32_t kGmbusIndexShift = 8;   // 8 bits
inline constexpr uint32_t kGmbusDirectionRead = 1u << 0;

inline constexpr uint32_t kGmbusInUse = 1u << 15;
inline constexpr uint32_t kGmbusWaitPhase = 1u << 14;
inline constexpr uint32_t kGmbusStall = 1u << 13;
inline constexpr uint32_t kGmbusHardwareReady = 1u << 11;
inline constexpr uint32_t kGmbusNoAck = 1u << 10;
inline constexpr uint32_t kGmbusActive = 1u << 9;

}  // namespace sim::regs
