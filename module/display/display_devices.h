// Display device records from the video BIOS table, their probed copies on
// the detected device list, and the output combination records.
#ifndef FIRSTLIGHT_DISPLAY_DEVICES_H
#define FIRSTLIGHT_DISPLAY_DEVICES_H

#include "../include/driver_context.h"

EFI_STATUS EnumerateDisplayDevices(DriverContext* context);
void BuildDisplayDevices(DriverContext* context);
UINT32 PortFromVbtPort(UINT8 vbtPort);
void InitChildDeviceRecord(DisplayDevice* record, const UINT8* childEntry);
void DetectDisplayDevices(DriverContext* context);
DisplayDevice* CopyDisplayDevice(DriverContext* context, const DisplayDevice* record);
EFI_STATUS FindDetectedDevice(DriverContext* context, UINT8 handle, DisplayDevice** found);
void BuildOutputCombinations(DriverContext* context);

// The record that holds a list link.
inline DisplayDevice* DisplayDeviceFromLink(ListEntry* link) {
  return (DisplayDevice*)((UINT8*)link - offsetof(DisplayDevice, Link));
}
inline OutputCombination* OutputCombinationFromLink(ListEntry* link) {
  return (OutputCombination*)((UINT8*)link - offsetof(OutputCombination, Link));
}

// The device handle of a record (0x01, 0x08, 0x04 / 0x40 / 0x20), or 0 for a
// record that no handle names.
UINT8 DeviceHandleOf(const DisplayDevice* record);

#endif
