/*
 * Trains a DisplayPort link through the sink's DPCD and the port's own registers. TrainDpLink
 * gives the sink its link rate and lane count, runs clock recovery and, only if that succeeds,
 * channel equalisation. Both phases select a pattern at the source and then the sink before
 * TrainLoop polls the lane status and follows the sink's drive requests. AUX results are dropped
 * throughout, so the outcome rests on the lane status bits.
 */
#include "link_training.h"

#include "../engine/port_registers.h"
#include "../platform/hw_access.h"
#include "aux_channel.h"
#include "ddi_buffers.h"
#include "ddi_regs.h"
#include "dpcd.h"

namespace {
// The registers of the port being trained; 0 where it has none.
struct LinkRegisters {
  UINT32 Aux;
  UINT32 Buffer;
  UINT32 Transport;
};

LinkRegisters LinkRegistersOf(const DisplayDevice* record) {
  return {AuxChannelForPort(record->PortIndex), DdiBufferControlRegister(record->PortIndex),
          DpTransportControlRegister(record->PortIndex)};
}

bool Usable(const LinkRegisters& regs) {
  // Callers check this before their first write, because a 0 would turn a register access into one
  // at offset 0.
  return regs.Aux != 0 && regs.Buffer != 0 && regs.Transport != 0;
}

UINT8 ReadDpcdByte(UINT32 aux, UINT32 address) {
  // Zeroed first because the read's status is dropped: a failure that stores nothing then reads as
  // 0, meaning no capability.
  UINT8 value = 0;
  (void)AuxRead(aux, address, AUX_NATIVE_WRITE, 1, &value);
  return value;
}

void WriteDpcdByte(UINT32 aux, UINT32 address, UINT32 value) {
  (void)AuxWrite(aux, address, AUX_NATIVE_WRITE, 1, value & 0xFF);
}

UINT32 ReadLaneStatus(UINT32 aux) {
  UINT8 status[2] = {0, 0};
  (void)AuxRead(aux, DPCD_LANE0_1_STATUS, AUX_NATIVE_WRITE, 2, status);
  // One nibble per lane, lane 0 lowest, which is the layout DoneMask builds.
  return UINT32(status[0]) | (UINT32(status[1]) << 8);
}

// The status bits every lane in use must show: `nibble` repeated for 1, 2
// or 4 lanes. Any other lane count has nothing to wait for (0).
UINT32 DoneMask(UINT32 laneCount, UINT32 nibble) {
  // A nibble of 7 gives 0x7 for one lane, 0x77 for two and 0x7777 for four.
  switch (laneCount) {
    case 1: return nibble;
    case 2: return nibble | (nibble << 4);
    case 4: return nibble | (nibble << 4) | (nibble << 8) | (nibble << 12);
    default: return 0;
  }
}

void SetTrainingPattern(UINT32 aux, UINT32 pattern) {
  // Read first so that the bits outside the pattern field keep their values.
  const UINT8 t = ReadDpcdByte(aux, DPCD_TRAINING_PATTERN_SET);
  WriteDpcdByte(aux, DPCD_TRAINING_PATTERN_SET, (t & ~DPCD_TRAINING_PATTERN_MASK & 0xFF) | pattern);
}

// The loop both phases share: poll the lane status until `done` shows,
// following the sink's adjust requests; device error on the repeat rule or
// after `maxAdjustments` adjustments.
EFI_STATUS TrainLoop(const DriverContext* context, const DisplayDevice* record,
                     const LinkRegisters& regs, UINT32 done, UINT32 maxAdjustments) {
  // Matches the level 0 that clock recovery sets beforehand, so a sink whose first request is 0
  // already counts as repeating itself.
  UINT32 previous = 0;
  UINT32 repeats = 0;
  for (UINT32 poll = 1;; ++poll) {
    Stall(context, TRAINING_STATUS_WAIT_US);
    if ((ReadLaneStatus(regs.Aux) & done) == done) return EFI_SUCCESS;
    const UINT32 request = ReadAdjustRequest(regs.Aux);
    if (request == previous) {
      // Only consecutive equal requests count; a different one starts the count again.
      if (++repeats > TRAINING_MAX_REPEATS) return EFI_DEVICE_ERROR;
    } else {
      repeats = 0;
    }
    // Tested after the status check, so the last adjustment still gets its own poll. With a limit
    // of 5, polls 1 to 5 may each adjust and a failing sixth gives up.
    if (poll > maxAdjustments) return EFI_DEVICE_ERROR;
    SetSourceDriveLevel(context, record, regs.Buffer, request);
    SetSinkLaneDrive(regs.Aux, request);
    previous = request;
  }
}
}  // namespace

EFI_STATUS TrainClockRecovery(const DriverContext* context, const DisplayDevice* record,
                              UINT32 laneCount) {
  const LinkRegisters regs = LinkRegistersOf(record);
  if (!Usable(regs)) return EFI_DEVICE_ERROR;
  // The source is already sending the pattern when the sink is told to look for it, and both ends
  // start at drive level 0.
  GfxMmioModify32(regs.Transport, DP_TRANSPORT_PATTERN_1, DP_TRANSPORT_PATTERN_MASK);
  SetSourceDriveLevel(context, record, regs.Buffer, 0);
  SetTrainingPattern(regs.Aux, 1);
  SetSinkLaneDrive(regs.Aux, 0);
  return TrainLoop(context, record, regs, DoneMask(laneCount, DPCD_LANE_CR_DONE),
                   CLOCK_RECOVERY_MAX_ADJUSTMENTS);
}

EFI_STATUS TrainChannelEqualisation(const DriverContext* context, const DisplayDevice* record,
                                    UINT32 laneCount, UINT32 pattern) {
  const LinkRegisters regs = LinkRegistersOf(record);
  if (!Usable(regs)) return EFI_DEVICE_ERROR;
  GfxMmioModify32(regs.Transport, pattern == 3 ? DP_TRANSPORT_PATTERN_3 : DP_TRANSPORT_PATTERN_2,
                  DP_TRANSPORT_PATTERN_MASK);
  SetTrainingPattern(regs.Aux, pattern == 3 ? 3 : 2);
  SetSinkLaneDrive(regs.Aux, ReadAdjustRequest(regs.Aux));
  return TrainLoop(context, record, regs, DoneMask(laneCount, DPCD_LANE_EQ_DONE),
                   EQUALISATION_MAX_ADJUSTMENTS);
}

EFI_STATUS TrainDpLink(const DriverContext* context, const DisplayDevice* record,
                       UINT32 linkRateCode) {
  const LinkRegisters regs = LinkRegistersOf(record);
  if (!Usable(regs)) return EFI_DEVICE_ERROR;
  WriteDpcdByte(regs.Aux, DPCD_LINK_BW_SET, linkRateCode);
  (void)ReadDpcdByte(regs.Aux, DPCD_REVISION);
  const UINT8 caps = ReadDpcdByte(regs.Aux, DPCD_MAX_LANE_COUNT);
  const UINT32 sinkLanes = caps & DPCD_LANE_COUNT_MASK;
  const bool pattern3 = context->ReducedClockDevice == 0 && (caps & DPCD_TPS3_SUPPORTED) != 0;
  // The lane count comes from the port's buffer control, so its width must be programmed before
  // training. The field holds the count less one: 3 means four lanes.
  const UINT32 portLanes =
      ((GfxMmioRead32(regs.Buffer) & DDI_BUFFER_PORT_WIDTH_MASK) >> DDI_BUFFER_PORT_WIDTH_SHIFT) + 1;
  WriteDpcdByte(regs.Aux, DPCD_LANE_COUNT_SET,
                portLanes | (portLanes <= sinkLanes && (caps & DPCD_ENHANCED_FRAMING) != 0
                                 ? DPCD_ENHANCED_FRAMING
                                 : 0));

  EFI_STATUS status = TrainClockRecovery(context, record, portLanes);
  if (!EfiError(status)) {
    // Pattern 3 needs three things together: a sink that supports it, a device without the reduced
    // clock, and the 5.4 Gbit/s rate code. Anything else trains with pattern 2.
    status = TrainChannelEqualisation(context, record, portLanes,
                                      pattern3 && linkRateCode == DPCD_LINK_RATE_540 ? 3 : 2);
  }
  // Success and failure both pass through here, so a failed link also ends up on the normal
  // pattern and the caller must act on the returned status. The sink leaves training first, then
  // the source idles for a while before it sends normal data.
  const UINT8 t = ReadDpcdByte(regs.Aux, DPCD_TRAINING_PATTERN_SET);
  WriteDpcdByte(regs.Aux, DPCD_TRAINING_PATTERN_SET, t & DPCD_TRAINING_PATTERN_OFF_KEEP);
  GfxMmioModify32(regs.Transport, DP_TRANSPORT_PATTERN_IDLE, DP_TRANSPORT_PATTERN_MASK);
  Stall(context, TRAINING_IDLE_US);
  GfxMmioModify32(regs.Transport, DP_TRANSPORT_PATTERN_NORMAL, DP_TRANSPORT_PATTERN_MASK);
  return status;
}
