/*
 * Brings up the link between port E and the PCH receiver by trying one drive setting after
 * another. Each attempt in TrainFdiLink starts the transmitter, then the receiver, pauses after
 * both, takes the receiver out of idle and looks once at the transmitter's training status. The
 * first attempt that shows training done ends the loop with its setting left in place.
 */
#include "fdi_link.h"

#include "../engine/port_registers.h"
#include "../platform/hw_access.h"
#include "ddi_regs.h"
#include "fdi_regs.h"

const UINT32 FDI_DRIVE_STEPS[FDI_TRAINING_ATTEMPTS] = {
    0u << 24, 1u << 24, 2u << 24, 3u << 24, 4u << 24, 5u << 24, 6u << 24, 7u << 24, 8u << 24,
};

UINT32 FdiLanesFor(UINT32 pixelClockKhz) {
  if (pixelClockKhz == 0) return 1;
  // Rounds up: 90000 kHz gives 89999 / 90000 + 1 = 1 lane, 90001 kHz gives 2. A clock of 0 would
  // wrap in the subtraction, hence the early return.
  return (pixelClockKhz - 1) / FDI_KHZ_PER_LANE + 1;
}

void SetFdiReceiverIdle() { GfxMmioModify32(FDI_RX_MISC, FDI_RX_MISC_IDLE, FDI_RX_MISC_IDLE_MASK); }

EFI_STATUS TrainFdiLink(DriverContext* context) {
  const UINT32 buffer = DdiBufferControlRegister(PORT_E);
  const UINT32 transport = DpTransportControlRegister(PORT_E);
  EFI_STATUS status = EFI_DEVICE_ERROR;
  for (UINT32 attempt = 0; attempt < FDI_TRAINING_ATTEMPTS; ++attempt) {
    // A retry starts from both ends switched off and the receiver idle again.
    if (attempt != 0) {
      GfxMmioModify32(buffer, 0, DDI_BUFFER_ENABLE);
      GfxMmioModify32(transport, 0, FDI_TRANSPORT_ENABLE);
      GfxMmioModify32(FDI_RX_CONTROL, 0, FDI_RX_ENABLE);
      SetFdiReceiverIdle();
    }
    GfxMmioWrite32(transport, FDI_TRANSPORT_TRAINING);
    GfxMmioModify32(buffer, DDI_BUFFER_ENABLE | FDI_DRIVE_STEPS[attempt],
                    FDI_BUFFER_ENABLE_AND_SELECT);
    Stall(context, FDI_TRAINING_SETTLE_US);
    GfxMmioModify32(FDI_RX_CONTROL, FDI_RX_ENABLE | FDI_RX_ENABLE_COMPANION,
                    FDI_RX_ENABLE | FDI_RX_ENABLE_COMPANION);
    Stall(context, FDI_TRAINING_SETTLE_US);
    GfxMmioModify32(FDI_RX_MISC, 0, FDI_RX_MISC_IDLE_MASK);
    if ((GfxMmioRead32(FDI_TRANSPORT_STATUS) & FDI_TRAINING_DONE) != 0) {
      status = EFI_SUCCESS;
      break;
    }
  }
  // The receiver's status is read once, as the sequence has it; the values
  // are not looked at.
  (void)GfxMmioRead32(FDI_RX_STATUS_1);
  (void)GfxMmioRead32(FDI_RX_STATUS_2);
  return status;
}
