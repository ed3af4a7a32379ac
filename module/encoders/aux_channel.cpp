#include "aux_channel.h"

#include "../platform/hw_access.h"

UINT32 AuxChannelForPort(UINT32 portIndex) {
  switch (portIndex) {
    case PORT_A: return AUX_CTL_A;
    case PORT_B: return AUX_CTL_B;
    case PORT_C: return AUX_CTL_C;
    case PORT_D: return AUX_CTL_D;
    default: return 0;
  }
}

void AuxSetupCpuChannel(const DriverContext* context) {
  UINT32 value = (context->CdClockMhz >> 1) | AUX_CTL_PRECHARGE_CPU;
  if (context->Generation == 2) value |= AUX_CTL_TIMEOUT_TIMER_GEN2;
  GfxMmioWrite32(AUX_CTL_A, value);
}

void AuxSetupPchChannel(const DriverContext* context, UINT32 auxControl) {
  GfxMmioModify32(auxControl,
                  AUX_CTL_SEND_BUSY | AUX_CTL_PRECHARGE_PCH | (context->PchRawClockMhz >> 1),
                  AUX_CTL_PCH_SETUP_MASK);
}

// Polls the control register until (value & mask) == want; false when the
// bound passes. The last value read is left in *value.
static bool AuxWaitControl(UINT32 auxControl, UINT32 mask, UINT32 want, UINT32* value) {
  for (UINT32 poll = 0; poll < AUX_WAIT_POLL_LIMIT; ++poll) {
    *value = GfxMmioRead32(auxControl);
    if ((*value & mask) == want) return true;
  }
  return false;
}

// One transfer of the message in the data registers, up to three starts.
// 0 when a reply other than a DEFER came: *reply is then data register 1
// (the reply code in its top byte, data after it) and *received the size
// of the reply in bytes, its code included.
static EFI_STATUS AuxSend(UINT32 auxControl, UINT32 messageSize, UINT32* reply,
                          UINT32* received) {
  UINT32 value = GfxMmioRead32(auxControl);
  if ((value & AUX_CTL_ERRORS) != 0) GfxMmioWrite32(auxControl, value | AUX_CTL_ERRORS);

  // A reply lands in the data registers that held the request, so a
  // repeated start would send the reply back. Keep the message and put it
  // back before every repeat.
  UINT32 message[AUX_DATA_COUNT];
  UINT32 words = (messageSize + 3) / 4;
  if (words > AUX_DATA_COUNT) words = AUX_DATA_COUNT;
  for (UINT32 i = 0; i < words; ++i) message[i] = GfxMmioRead32(auxControl + AUX_DATA_1 + 4 * i);

  for (UINT32 attempt = 0; attempt < AUX_ATTEMPTS_PER_TRANSFER; ++attempt) {
    if (attempt > 0) {
      for (UINT32 i = 0; i < words; ++i) GfxMmioWrite32(auxControl + AUX_DATA_1 + 4 * i, message[i]);
    }
    if (!AuxWaitControl(auxControl, AUX_CTL_SEND_BUSY, 0, &value)) return EFI_DEVICE_ERROR;
    GfxMmioWrite32(auxControl, (value & ~AUX_CTL_MESSAGE_SIZE_FIELD) | AUX_CTL_SEND_BUSY |
                                   ((messageSize << AUX_CTL_MESSAGE_SIZE_SHIFT) &
                                    AUX_CTL_MESSAGE_SIZE_FIELD));
    if (!AuxWaitControl(auxControl, AUX_CTL_DONE, AUX_CTL_DONE, &value)) return EFI_DEVICE_ERROR;
    // A reply without even its code counts as not received.
    *received = (value & AUX_CTL_MESSAGE_SIZE_FIELD) >> AUX_CTL_MESSAGE_SIZE_SHIFT;
    if ((value & AUX_CTL_ERRORS) == 0 && *received != 0) {
      *reply = GfxMmioRead32(auxControl + AUX_DATA_1);
      if ((*reply & AUX_REPLY_DEFERS) == 0) return EFI_SUCCESS;
    }
    GfxMmioWrite32(auxControl, value | AUX_CTL_DONE_AND_ERRORS);
  }
  return EFI_DEVICE_ERROR;
}

EFI_STATUS AuxTransfer(UINT32 auxControl, UINT32 messageSize) {
  UINT32 reply = 0;
  UINT32 received = 0;
  const EFI_STATUS status = AuxSend(auxControl, messageSize, &reply, &received);
  if (EfiError(status)) return status;
  return (reply & AUX_REPLY_NACKS) != 0 ? EFI_DEVICE_ERROR : EFI_SUCCESS;
}

// One request of a read or a write: its one or two message words written
// and sent, the whole repeated up to 10 times while the transfer fails. A
// NACK refuses the request: it is not repeated. On 0 *received is the size
// of the ACK reply.
static EFI_STATUS AuxRequest(UINT32 auxControl, UINT32 messageSize, UINT32 header, UINT32 data,
                             UINT32* received) {
  UINT32 reply = 0;
  EFI_STATUS status = EFI_DEVICE_ERROR;
  for (UINT32 request = 0; request < AUX_REQUESTS_PER_CHUNK; ++request) {
    GfxMmioWrite32(auxControl + AUX_DATA_1, header);
    if (messageSize > 4) GfxMmioWrite32(auxControl + AUX_DATA_1 + 4, data);
    status = AuxSend(auxControl, messageSize, &reply, received);
    if (!EfiError(status)) break;
  }
  if (EfiError(status)) return status;
  return (reply & AUX_REPLY_NACKS) != 0 ? EFI_DEVICE_ERROR : EFI_SUCCESS;
}

static constexpr UINT32 AuxHeader(UINT32 command, UINT32 address) {
  return (command << 28) | ((address & 0xFFFF) << 8);
}

EFI_STATUS AuxWrite(UINT32 auxControl, UINT32 address, UINT32 command, UINT32 count, UINT32 data) {
  if (count == 0) return EFI_SUCCESS;
  if (count > AUX_MAX_WRITE) return EFI_DEVICE_ERROR;
  // A port without an AUX channel (a VBT that names one): nothing to drive.
  if (auxControl == 0) return EFI_DEVICE_ERROR;
  // The least significant byte goes first on the wire, and the first
  // message byte is the top byte of a data register.
  const UINT32 reversed = (data << 24) | ((data << 8) & 0x00FF0000u) |
                          ((data >> 8) & 0x0000FF00u) | (data >> 24);
  UINT32 received = 0;
  return AuxRequest(auxControl, count + 4, AuxHeader(command, address) | (count - 1), reversed,
                    &received);
}

EFI_STATUS AuxRead(UINT32 auxControl, UINT32 address, UINT32 command, UINT32 length,
                   UINT8* buffer) {
  if (length > 0 && auxControl == 0) return EFI_DEVICE_ERROR;
  while (length > 0) {
    const UINT32 chunk = length >= AUX_MAX_CHUNK ? AUX_MAX_CHUNK : length;
    UINT32 received = 0;
    const EFI_STATUS status = AuxRequest(
        auxControl, 4, AuxHeader(command | AUX_COMMAND_READ, address) | (chunk - 1), 0, &received);
    if (EfiError(status)) return status;

    // The reply code is the first byte of data register 1; the data
    // follows it, most significant byte first in every register. Only the
    // bytes the reply carried are taken.
    const UINT32 given = received - 1;
    const UINT32 take = given < chunk ? given : chunk;
    UINT32 word = 0;
    for (UINT32 i = 0; i < take; ++i) {
      const UINT32 at = i + 1;  // message byte
      if (i == 0 || at % 4 == 0) word = GfxMmioRead32(auxControl + AUX_DATA_1 + (at / 4) * 4);
      buffer[i] = (UINT8)(word >> (24 - 8 * (at % 4)));
    }
    // A short reply: what came is kept, and the read has failed. It is not
    // repeated: a repeated I2C read would go on from where the device's
    // offset now stands, not from these bytes.
    if (take < chunk) return EFI_DEVICE_ERROR;
    // A DPCD read goes on at the next address; an I2C read names the
    // device, whose own offset has moved on.
    if ((command & AUX_NATIVE_WRITE) != 0) address += chunk;
    length -= chunk;
    buffer += chunk;
  }
  return EFI_SUCCESS;
}

EFI_STATUS AuxReadEdid(UINT32 auxControl, UINT8* buffer, UINT32 length) {
  if (length == 0) return EFI_INVALID_PARAMETER;
  EFI_STATUS status = AuxWrite(auxControl, AUX_EDID_I2C_ADDRESS, AUX_I2C_WRITE_MOT, 1, 0);
  if (EfiError(status)) return status;
  (void)AuxRead(auxControl, AUX_EDID_I2C_ADDRESS, AUX_I2C_WRITE_MOT, length - 1, buffer);
  UINT8 last = 0;
  status = AuxRead(auxControl, AUX_EDID_I2C_ADDRESS, AUX_I2C_WRITE, 1, &last);
  buffer[length - 1] = last;
  return status;
}
