/*
 * Gives names to DPCD addresses by searching one constant table of address ranges. DpcdName
 * resolves a single address, adding the byte's offset when it lies inside a field of several
 * bytes. DpcdRangeName calls it for the first and the last byte of a transfer and joins the two
 * results, so its output depends on the exact form of DpcdName's suffix.
 */
#include "tools/dpcd_names.h"

#include <fmt/format.h>

#include <array>

namespace tools {

namespace {

// One entry covers the addresses from `first` up to, but not including, first + count. The ranges
// in the table do not overlap, so the order of the entries has no effect on a lookup; a new entry
// must keep it so, or the earlier one wins.
struct DpcdField {
  uint32_t first;
  uint32_t count;  // bytes; a field of several bytes is named with "+n"
  const char* name;
};

// From the DisplayPort standard (receiver capability, link configuration,
// link and sink status, source and sink identification, power) and the
// eDP standard (its capability and control registers).
constexpr std::array kFields = {
    DpcdField{0x00000, 1, "DPCD_REV"},
    DpcdField{0x00001, 1, "MAX_LINK_RATE"},
    DpcdField{0x00002, 1, "MAX_LANE_COUNT"},
    DpcdField{0x00003, 1, "MAX_DOWNSPREAD"},
    DpcdField{0x00004, 1, "NORP"},
    DpcdField{0x00005, 1, "DOWNSTREAMPORT_PRESENT"},
    DpcdField{0x00006, 1, "MAIN_LINK_CHANNEL_CODING"},
    DpcdField{0x00007, 1, "DOWN_STREAM_PORT_COUNT"},
    DpcdField{0x00008, 1, "RECEIVE_PORT0_CAP_0"},
    DpcdField{0x00009, 1, "RECEIVE_PORT0_CAP_1"},
    DpcdField{0x0000A, 1, "RECEIVE_PORT1_CAP_0"},
    DpcdField{0x0000B, 1, "RECEIVE_PORT1_CAP_1"},
    DpcdField{0x0000C, 1, "I2C_SPEED_CONTROL_CAPABILITIES"},
    DpcdField{0x0000D, 1, "EDP_CONFIGURATION_CAP"},
    DpcdField{0x0000E, 1, "TRAINING_AUX_RD_INTERVAL"},
    DpcdField{0x0000F, 1, "ADAPTER_CAP"},
    DpcdField{0x00010, 16, "SUPPORTED_LINK_RATES"},
    DpcdField{0x00020, 1, "FAUX_CAP"},
    DpcdField{0x00021, 1, "MSTM_CAP"},
    DpcdField{0x00022, 1, "NUMBER_OF_AUDIO_ENDPOINTS"},
    DpcdField{0x00030, 16, "GUID"},
    DpcdField{0x00080, 16, "DOWNSTREAM_PORT_CAPS"},
    DpcdField{0x00100, 1, "LINK_BW_SET"},
    DpcdField{0x00101, 1, "LANE_COUNT_SET"},
    DpcdField{0x00102, 1, "TRAINING_PATTERN_SET"},
    DpcdField{0x00103, 1, "TRAINING_LANE0_SET"},
    DpcdField{0x00104, 1, "TRAINING_LANE1_SET"},
    DpcdField{0x00105, 1, "TRAINING_LANE2_SET"},
    DpcdField{0x00106, 1, "TRAINING_LANE3_SET"},
    DpcdField{0x00107, 1, "DOWNSPREAD_CTRL"},
    DpcdField{0x00108, 1, "MAIN_LINK_CHANNEL_CODING_SET"},
    DpcdField{0x00109, 1, "I2C_SPEED_CONTROL_STATUS"},
    DpcdField{0x0010A, 1, "EDP_CONFIGURATION_SET"},
    DpcdField{0x0010B, 1, "LINK_QUAL_LANE0_SET"},
    DpcdField{0x0010C, 1, "LINK_QUAL_LANE1_SET"},
    DpcdField{0x0010D, 1, "LINK_QUAL_LANE2_SET"},
    DpcdField{0x0010E, 1, "LINK_QUAL_LANE3_SET"},
    DpcdField{0x0010F, 1, "TRAINING_LANE0_1_SET2"},
    DpcdField{0x00110, 1, "TRAINING_LANE2_3_SET2"},
    DpcdField{0x00111, 1, "MSTM_CTRL"},
    DpcdField{0x00115, 1, "LINK_RATE_SET"},
    DpcdField{0x00200, 1, "SINK_COUNT"},
    DpcdField{0x00201, 1, "DEVICE_SERVICE_IRQ_VECTOR"},
    DpcdField{0x00202, 1, "LANE0_1_STATUS"},
    DpcdField{0x00203, 1, "LANE2_3_STATUS"},
    DpcdField{0x00204, 1, "LANE_ALIGN_STATUS_UPDATED"},
    DpcdField{0x00205, 1, "SINK_STATUS"},
    DpcdField{0x00206, 1, "ADJUST_REQUEST_LANE0_1"},
    DpcdField{0x00207, 1, "ADJUST_REQUEST_LANE2_3"},
    DpcdField{0x00208, 1, "TRAINING_SCORE_LANE0"},
    DpcdField{0x00209, 1, "TRAINING_SCORE_LANE1"},
    DpcdField{0x0020A, 1, "TRAINING_SCORE_LANE2"},
    DpcdField{0x0020B, 1, "TRAINING_SCORE_LANE3"},
    DpcdField{0x0020C, 1, "ADJUST_REQUEST_POST_CURSOR2"},
    DpcdField{0x00210, 8, "SYMBOL_ERROR_COUNT"},
    DpcdField{0x00218, 1, "TEST_REQUEST"},
    DpcdField{0x00219, 1, "TEST_LINK_RATE"},
    DpcdField{0x00220, 1, "TEST_LANE_COUNT"},
    DpcdField{0x00260, 1, "TEST_RESPONSE"},
    DpcdField{0x00270, 1, "TEST_SINK"},
    DpcdField{0x00300, 3, "SOURCE_IEEE_OUI"},
    DpcdField{0x00400, 3, "SINK_IEEE_OUI"},
    DpcdField{0x00403, 6, "SINK_DEVICE_ID_STRING"},
    DpcdField{0x00409, 1, "SINK_HARDWARE_REVISION"},
    DpcdField{0x0040A, 2, "SINK_FIRMWARE_REVISION"},
    DpcdField{0x00500, 3, "BRANCH_IEEE_OUI"},
    DpcdField{0x00503, 6, "BRANCH_DEVICE_ID_STRING"},
    DpcdField{0x00600, 1, "SET_POWER"},
    DpcdField{0x00700, 1, "EDP_DPCD_REV"},
    DpcdField{0x00701, 1, "EDP_GENERAL_CAP_1"},
    DpcdField{0x00702, 1, "EDP_BACKLIGHT_ADJUSTMENT_CAP"},
    DpcdField{0x00703, 1, "EDP_GENERAL_CAP_2"},
    DpcdField{0x00720, 1, "EDP_DISPLAY_CONTROL"},
    DpcdField{0x00721, 1, "EDP_BACKLIGHT_MODE_SET"},
    DpcdField{0x00722, 1, "EDP_BACKLIGHT_BRIGHTNESS_MSB"},
    DpcdField{0x00723, 1, "EDP_BACKLIGHT_BRIGHTNESS_LSB"},
    DpcdField{0x02002, 1, "SINK_COUNT_ESI"},
    DpcdField{0x02003, 1, "DEVICE_SERVICE_IRQ_VECTOR_ESI0"},
    DpcdField{0x0200C, 1, "LANE0_1_STATUS_ESI"},
    DpcdField{0x0200D, 1, "LANE2_3_STATUS_ESI"},
    DpcdField{0x0200E, 1, "LANE_ALIGN_STATUS_UPDATED_ESI"},
    DpcdField{0x0200F, 1, "SINK_STATUS_ESI"},
    DpcdField{0x02200, 16, "EXTENDED_RECEIVER_CAPABILITY"},
};

}  // namespace

// A linear search that returns at the first range holding the address. An address in a gap of the
// table, such as 0x00112, falls out of the loop and gives an empty string, which DpcdRangeName
// takes as "no name".
std::string DpcdName(uint32_t address) {
  for (const DpcdField& f : kFields) {
    // The first comparison has to come first: it keeps the unsigned subtraction from wrapping for
    // an address below the field. Comparing the difference with the count also avoids computing
    // the end of the range.
    if (address >= f.first && address - f.first < f.count) {
      // The first byte of a longer field has the plain name and the others get their offset:
      // 0x00400 gives SINK_IEEE_OUI and 0x00402 gives "SINK_IEEE_OUI +2".
      return f.count == 1 || address == f.first ? f.name
                                                : fmt::format("{} +{}", f.name, address - f.first);
    }
  }
  return {};
}

// Looks up the two ends of the transfer and nothing between them. Two bytes from 0x00100 give
// "LINK_BW_SET .. LANE_COUNT_SET".
std::string DpcdRangeName(uint32_t address, uint32_t length) {
  const std::string first = DpcdName(address);
  // Also takes a length of 0, for which address + length - 1 below would lie before the start.
  if (length <= 1) return first;
  const std::string last = DpcdName(address + length - 1);
  // The test after this one drops the second name when the transfer starts at a field's first byte
  // and ends in that field: three bytes from 0x00400 give SINK_IEEE_OUI. A start inside the field
  // keeps both ends, as in "SINK_IEEE_OUI +1 .. SINK_IEEE_OUI +2".
  if (first.empty() && last.empty()) return {};
  // A field of several bytes read whole is named once.
  if (!first.empty() && last.rfind(first + " +", 0) == 0) return first;
  // At least one end has a name here. The other is shown as a number with five hex digits if it
  // has none: two bytes from 0x00111 give "MSTM_CTRL .. 0x00112".
  return fmt::format("{} .. {}", first.empty() ? fmt::format("{:#07x}", address) : first,
                     last.empty() ? fmt::format("{:#07x}", address + length - 1) : last);
}

}  // namespace tools
