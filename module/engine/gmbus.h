// The GMBUS engine: the display engine's I2C master on the DDC wires.
// The module only reads through it: an indexed read of a slave on a pin
// pair, with the engine's semaphore taken and released around it.
#ifndef FIRSTLIGHT_GMBUS_H
#define FIRSTLIGHT_GMBUS_H

#include "../include/uefi_types.h"

inline constexpr UINT32 GMBUS0 = 0xC5100;  // pin pair and rate
inline constexpr UINT32 GMBUS1 = 0xC5104;  // command
inline constexpr UINT32 GMBUS2 = 0xC5108;  // status
inline constexpr UINT32 GMBUS3 = 0xC510C;  // data
inline constexpr UINT32 GMBUS_INDEX = 0xC5120;

inline constexpr UINT32 GMBUS0_PIN_PAIR = 0x7;

inline constexpr UINT32 GMBUS1_SOFTWARE_CLEAR = 1u << 31;
inline constexpr UINT32 GMBUS1_SOFTWARE_READY = 1u << 30;
inline constexpr UINT32 GMBUS1_CYCLE_STOP = 1u << 27;
inline constexpr UINT32 GMBUS1_CYCLE_INDEX = 1u << 26;
inline constexpr UINT32 GMBUS1_CYCLE_WAIT = 1u << 25;
inline constexpr UINT32 GMBUS1_COUNT_SHIFT = 16;
inline constexpr UINT32 GMBUS1_INDEX_SHIFT = 8;
inline constexpr UINT32 GMBUS1_READ = 1u << 0;
inline constexpr UINT32 GMBUS1_MAX_COUNT = 508;

inline constexpr UINT32 GMBUS2_IN_USE = 1u << 15;
inline constexpr UINT32 GMBUS2_WAIT_PHASE = 1u << 14;
inline constexpr UINT32 GMBUS2_HARDWARE_READY = 1u << 11;
inline constexpr UINT32 GMBUS2_NO_ACKNOWLEDGE = 1u << 10;
inline constexpr UINT32 GMBUS2_ACTIVE = 1u << 9;

// Reads of GMBUS2 in every wait.
inline constexpr UINT32 GMBUS_WAIT_POLL_LIMIT = 3840;
inline constexpr UINT32 GMBUS_PIN_PAIR_WITH_EMPTY_CYCLE = 2;

inline constexpr UINT8 EDID_SLAVE_ADDRESS = 0xA0;
inline constexpr UINT8 DUAL_MODE_ADAPTOR_SLAVE_ADDRESS = 0x80;

// Reads count bytes from offset of the slave whose address byte is given
// (bit 0 clear) on the pin pair (its low three bits). 0, or 0x80000007
// when the slave stopped acknowledging, a data group never became ready
// (one command carries at most 508 bytes, so a longer read fails after
// them), or the engine's semaphore could not be taken.
EFI_STATUS GmbusRead(UINT8 pinPair, UINT8 slaveAddress, UINT32 count, UINT8 offset,
                     UINT8* buffer);

inline constexpr UINT32 EDID_HEADER_SIZE = 8;
// 0 when the eight bytes are the EDID header, else 0x80000007.
EFI_STATUS CheckEdidHeader(const UINT8* bytes);

#endif
