// DisplayPort link training: clock recovery and channel equalisation over
// the port's AUX channel, driving the source side through the port's DDI
// buffer control and DP transport control registers.
#ifndef FIRSTLIGHT_LINK_TRAINING_H
#define FIRSTLIGHT_LINK_TRAINING_H

#include "../include/driver_context.h"

// Wait before each read of the lane status, in microseconds.
inline constexpr UINT32 TRAINING_STATUS_WAIT_US = 400;
// Time the transport spends idle between training and normal operation.
inline constexpr UINT32 TRAINING_IDLE_US = 17000;
// A phase ends with device error when the sink asks for the same drive
// more than this many times in a row...
inline constexpr UINT32 TRAINING_MAX_REPEATS = 5;
// ...and in any case once it has adjusted the drive this many times
// without success: the DisplayPort standard's loop limits, 10 for clock
// recovery and 5 for channel equalisation. Clock recovery thus reads the
// lane status at most 11 times, equalisation at most 6.
inline constexpr UINT32 CLOCK_RECOVERY_MAX_ADJUSTMENTS = 10;
inline constexpr UINT32 EQUALISATION_MAX_ADJUSTMENTS = 5;

// The whole training at a link-rate code (0x06, 0x0A, 0x14), on a port
// whose buffer and transport already run with training pattern 1. Leaves
// the transport in its normal state whatever the result: 0, or device
// error when a phase fails (or the record's port has no DP registers).
EFI_STATUS TrainDpLink(const DriverContext* context, const DisplayDevice* record,
                       UINT32 linkRateCode);
EFI_STATUS TrainClockRecovery(const DriverContext* context, const DisplayDevice* record,
                              UINT32 laneCount);
// pattern: 2 or 3.
EFI_STATUS TrainChannelEqualisation(const DriverContext* context, const DisplayDevice* record,
                                    UINT32 laneCount, UINT32 pattern);

#endif
