// The machine's own map of the panel power sequencer and backlight PWM
// registers of the PCH and the CPU, written from the register tables
// (offsets into the graphics MMIO window).
#pragma once

#include <cstdint>

namespace sim::panel_reg {

inline constexpr uint32_t kStatus = 0xC7200;
inline constexpr uint32_t kStatusOn = 1u << 31;
inline constexpr uint32_t kStatusSequenceShift = 28;  // 2 bits: 1 powering up, 2 powering down
inline constexpr uint32_t kStatusCycleDelay = 1u << 27;

inline constexpr uint32_t kControl = 0xC7204;
inline constexpr uint32_t kControlPowerOn = 1u << 0;
inline constexpr uint32_t kControlResetDown = 1u << 1;
inline constexpr uint32_t kControlBacklight = 1u << 2;
inline constexpr uint32_t kControlVddForce = 1u << 3;

inline constexpr uint32_t kOnDelays = 0xC7208;   // power-up 28:16, to backlight 12:0
inline constexpr uint32_t kOffDelays = 0xC720C;  // power-down 28:16, backlight off 12:0
inline constexpr uint32_t kDelayField = 0x1FFF;
inline constexpr uint32_t kDelayHighShift = 16;
inline constexpr uint32_t kDivisor = 0xC7210;  // reference divider 31:8, power cycle 4:0
inline constexpr uint32_t kDividerShift = 8;
inline constexpr uint32_t kPowerCycleField = 0x1F;

inline constexpr uint32_t kCpuPwmControl = 0x48250;
inline constexpr uint32_t kCpuPwmEnable = 1u << 31;
inline constexpr uint32_t kCpuPwmPipeShift = 29;  // 2 bits: A, B, C, eDP transcoder
inline constexpr uint32_t kCpuPwmDuty = 0x48254;
inline constexpr uint32_t kPchPwmControl = 0xC8250;
inline constexpr uint32_t kPchPwmEnable = 1u << 31;
inline constexpr uint32_t kPchPwmPolarityInverted = 1u << 29;
inline constexpr uint32_t kPchPwmPeriodDuty = 0xC8254;
inline constexpr uint32_t kPwmPeriodShift = 16;
inline constexpr uint32_t kPwmDutyMask = 0xFFFF;

}  // namespace sim::panel_reg
