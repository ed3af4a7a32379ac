// The PCH transcoder that times the analog output: its timings, and the
// stop at a disable.
#ifndef FIRSTLIGHT_PCH_TRANSCODER_H
#define FIRSTLIGHT_PCH_TRANSCODER_H

#include "../include/driver_context.h"

// The six timing registers from a device timing. An interlaced timing
// gives field values: the vertical active, blank and sync offset are
// doubled, the vertical sync width is not.
void ProgramPchTranscoderTimings(const DeviceTiming* timing);
// Chicken bit, then the enable.
void EnablePchTranscoder();
// Writes the configuration 0 and waits for the state bit to clear: up to
// 42 reads, 500 us apart. 0 once stopped, 0x80000007 (device error) when
// it still runs after the last read.
EFI_STATUS DisablePchTranscoder(const DriverContext* context);

#endif
