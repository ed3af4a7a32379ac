// DisplayPort configuration data (DPCD) registers and fields that the
// module reads and writes over the AUX channel, by their standard names.
#ifndef FIRSTLIGHT_DPCD_H
#define FIRSTLIGHT_DPCD_H

#include "../include/uefi_types.h"

inline constexpr UINT32 DPCD_REVISION = 0x000;
inline constexpr UINT32 DPCD_MAX_LINK_RATE = 0x001;
inline constexpr UINT32 DPCD_MAX_LANE_COUNT = 0x002;
inline constexpr UINT32 DPCD_LANE_COUNT_MASK = 0x1F;
inline constexpr UINT32 DPCD_TPS3_SUPPORTED = 1u << 6;
inline constexpr UINT32 DPCD_ENHANCED_FRAMING = 1u << 7;
// MAX_DOWNSPREAD bit 0: the sink takes a 0.5 % down-spread link clock.
inline constexpr UINT32 DPCD_MAX_DOWNSPREAD = 0x003;
inline constexpr UINT32 DPCD_DOWNSPREAD_0_5 = 1u << 0;
// DOWNSTREAMPORT_PRESENT: bit 0 a branch device, bits 2:1 its port type
inline constexpr UINT32 DPCD_DOWNSTREAMPORT_PRESENT = 0x005;
inline constexpr UINT32 DPCD_BRANCH_PRESENT = 1u << 0;
inline constexpr UINT32 DPCD_DOWNSTREAM_TYPE_MASK = 0x6;
inline constexpr UINT32 DPCD_DOWNSTREAM_TYPE_VGA = 0x2;  // 01: analog VGA
// DPCD_REVISION of a DisplayPort 1.2 receiver
inline constexpr UINT32 DPCD_REVISION_1_2 = 0x12;

inline constexpr UINT32 DPCD_LINK_BW_SET = 0x100;
inline constexpr UINT32 DPCD_LANE_COUNT_SET = 0x101;
inline constexpr UINT32 DPCD_TRAINING_PATTERN_SET = 0x102;
inline constexpr UINT32 DPCD_TRAINING_PATTERN_MASK = 0x3;
// What is kept of TRAINING_PATTERN_SET when training ends: the pattern
// field and bit 5 cleared.
inline constexpr UINT32 DPCD_TRAINING_PATTERN_OFF_KEEP = 0xDC;
inline constexpr UINT32 DPCD_TRAINING_LANE0_SET = 0x103;
inline constexpr UINT32 DPCD_MSTM_CTRL = 0x111;
inline constexpr UINT32 DPCD_LANE0_1_STATUS = 0x202;
inline constexpr UINT32 DPCD_ADJUST_REQUEST_LANE0_1 = 0x206;
// SET_POWER: 1 puts the receiver in normal operation (D0)
inline constexpr UINT32 DPCD_SET_POWER = 0x600;
inline constexpr UINT32 DPCD_SET_POWER_D0 = 1;

// Link-rate codes of LINK_BW_SET
inline constexpr UINT32 DPCD_LINK_RATE_162 = 0x06;
inline constexpr UINT32 DPCD_LINK_RATE_270 = 0x0A;
inline constexpr UINT32 DPCD_LINK_RATE_540 = 0x14;

// Lane status nibbles: clock recovery done, channel equalisation done,
// symbol locked
inline constexpr UINT32 DPCD_LANE_CR_DONE = 0x1;
inline constexpr UINT32 DPCD_LANE_EQ_DONE = 0x7;

// TRAINING_LANEx_SET: swing in bits 1:0, pre-emphasis in bits 4:3
inline constexpr UINT32 DPCD_LANE_SET_SWING = 0x3;
inline constexpr UINT32 DPCD_LANE_SET_PRE_EMPHASIS_SHIFT = 1;  // request bits 3:2 -> 4:3

#endif
