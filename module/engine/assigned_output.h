// The parts of an output's configuration record that the engine's clock,
// pipe and transcoder code reads: the words the display configuration
// fills when it assigns the output, and the flags the probes leave. Each
// view is null when the record has no configuration of that kind, or one
// too small to hold it.
#ifndef FIRSTLIGHT_ASSIGNED_OUTPUT_H
#define FIRSTLIGHT_ASSIGNED_OUTPUT_H

#include "../include/display_records.h"

inline const OutputConfigHeader* AssignedOutput(const DisplayDevice* record) {
  if (record == nullptr || record->OutputConfig == nullptr ||
      record->OutputConfigSize < sizeof(OutputConfigHeader)) {
    return nullptr;
  }
  return (const OutputConfigHeader*)record->OutputConfig;
}

inline const AnalogConfig* AnalogConfigOf(const DisplayDevice* record) {
  if (AssignedOutput(record) == nullptr || record->DeviceClass != DEVICE_CLASS_ANALOG ||
      record->OutputConfigSize < sizeof(AnalogConfig)) {
    return nullptr;
  }
  return (const AnalogConfig*)record->OutputConfig;
}

inline const ExternalConfig* ExternalConfigOf(const DisplayDevice* record) {
  if (AssignedOutput(record) == nullptr || record->DeviceClass != DEVICE_CLASS_EXTERNAL ||
      record->OutputConfigSize < sizeof(ExternalConfig)) {
    return nullptr;
  }
  return (const ExternalConfig*)record->OutputConfig;
}

inline const PanelConfig* PanelConfigOf(const DisplayDevice* record) {
  if (AssignedOutput(record) == nullptr || record->DeviceClass != DEVICE_CLASS_INTERNAL_PANEL ||
      record->OutputConfigSize < sizeof(PanelConfig)) {
    return nullptr;
  }
  return (const PanelConfig*)record->OutputConfig;
}

// 0 (none available) for a record without a configuration.
inline UINT32 ClockSourceOf(const DisplayDevice* record) {
  const OutputConfigHeader* assigned = AssignedOutput(record);
  return assigned != nullptr ? assigned->ClockSource : 0;
}

// The downspread-in-use flag of an external connector or the internal
// panel; 0 for every other record.
inline UINT8 DownspreadInUse(const DisplayDevice* record) {
  if (const ExternalConfig* external = ExternalConfigOf(record)) return external->DownspreadInUse;
  if (const PanelConfig* panel = PanelConfigOf(record)) return panel->DownspreadInUse;
  return 0;
}

#endif
