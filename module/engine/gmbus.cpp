#include "gmbus.h"

#include "../platform/hw_access.h"

static bool GmbusWaitSet(UINT32 mask) {
  for (UINT32 poll = 0; poll < GMBUS_WAIT_POLL_LIMIT; ++poll) {
    if ((GfxMmioRead32(GMBUS2) & mask) != 0) return true;
  }
  return false;
}

static bool GmbusWaitClear(UINT32 mask) {
  for (UINT32 poll = 0; poll < GMBUS_WAIT_POLL_LIMIT; ++poll) {
    if ((GfxMmioRead32(GMBUS2) & mask) == 0) return true;
  }
  return false;
}

static void GmbusClear() {
  GfxMmioWrite32(GMBUS1, GMBUS1_SOFTWARE_CLEAR);
  GfxMmioWrite32(GMBUS1, 0);
  (void)GmbusWaitClear(GMBUS2_ACTIVE);
}

static bool GmbusNoAcknowledge() { return (GfxMmioRead32(GMBUS2) & GMBUS2_NO_ACKNOWLEDGE) != 0; }

EFI_STATUS GmbusRead(UINT8 pinPair, UINT8 slaveAddress, UINT32 count, UINT8 offset,
                     UINT8* buffer) {
  const UINT32 address = slaveAddress;
  // Reading the in-use bit as 0 hands the engine to this reader. Another
  // agent that holds it beyond the bound owns the engine: leave it alone,
  // and do not release a semaphore that is not ours.
  if (!GmbusWaitClear(GMBUS2_IN_USE)) return EFI_DEVICE_ERROR;
  const UINT32 pins = pinPair & GMBUS0_PIN_PAIR;
  GfxMmioWrite32(GMBUS0, pins);
  if (GmbusNoAcknowledge()) GmbusClear();

  if (pins == GMBUS_PIN_PAIR_WITH_EMPTY_CYCLE) {
    GfxMmioWrite32(GMBUS1, GMBUS1_SOFTWARE_READY | GMBUS1_CYCLE_STOP | GMBUS1_CYCLE_WAIT | address);
    (void)GmbusWaitSet(GMBUS2_HARDWARE_READY);
    if (GmbusNoAcknowledge()) GmbusClear();
  }

  // Index cycle: offset 0 written, the bus held in the wait phase.
  GfxMmioWrite32(GMBUS_INDEX, 0);
  GfxMmioWrite32(GMBUS1, GMBUS1_SOFTWARE_READY | GMBUS1_CYCLE_INDEX | GMBUS1_CYCLE_WAIT | address);
  (void)GmbusWaitSet(GMBUS2_HARDWARE_READY);
  if (!GmbusNoAcknowledge()) (void)GmbusWaitSet(GMBUS2_WAIT_PHASE);

  // Data phase. The count field holds at most 508; a longer read runs
  // without STOP and the loop still expects every byte.
  UINT32 command = GMBUS1_SOFTWARE_READY | GMBUS1_CYCLE_INDEX | GMBUS1_CYCLE_WAIT |
                   ((UINT32)offset << GMBUS1_INDEX_SHIFT) | address | GMBUS1_READ;
  if (count <= GMBUS1_MAX_COUNT) {
    command |= GMBUS1_CYCLE_STOP | (count << GMBUS1_COUNT_SHIFT);
  } else {
    command |= GMBUS1_MAX_COUNT << GMBUS1_COUNT_SHIFT;
  }
  GfxMmioWrite32(GMBUS_INDEX, 0);
  GfxMmioWrite32(GMBUS1, command);

  // A group that never becomes ready never came: GMBUS3 would only give
  // its last word again, so the read ends there as failed.
  UINT32 remaining = count;
  while (remaining > 0) {
    if (!GmbusWaitSet(GMBUS2_HARDWARE_READY)) break;
    if (GmbusNoAcknowledge()) break;
    const UINT32 data = GfxMmioRead32(GMBUS3);
    const UINT32 take = remaining < 4 ? remaining : 4;
    for (UINT32 i = 0; i < take; ++i) *buffer++ = (UINT8)(data >> (8 * i));
    remaining -= take;
  }

  EFI_STATUS status = EFI_SUCCESS;
  if (remaining == 0) {
    (void)GmbusWaitClear(GMBUS2_ACTIVE);
  } else {
    GmbusClear();
    status = EFI_DEVICE_ERROR;
  }

  GfxMmioWrite32(GMBUS1, GMBUS1_SOFTWARE_READY | GMBUS1_CYCLE_STOP | address);
  (void)GmbusWaitClear(GMBUS2_ACTIVE);
  GfxMmioWrite32(GMBUS0, 0);
  GfxMmioWrite32(GMBUS2, GMBUS2_IN_USE);
  return status;
}

EFI_STATUS CheckEdidHeader(const UINT8* bytes) {
  static constexpr UINT8 kHeader[EDID_HEADER_SIZE] = {0x00, 0xFF, 0xFF, 0xFF,
                                                      0xFF, 0xFF, 0xFF, 0x00};
  for (UINT32 i = 0; i < EDID_HEADER_SIZE; ++i) {
    if (bytes[i] != kHeader[i]) return EFI_DEVICE_ERROR;
  }
  return EFI_SUCCESS;
}
