// The program's reading of each record beside the module's own struct: the
// one place the two meet, so that the layout tests can hold the reader's
// offsets to the module's in both builds (the host build's offsetof, and
// the firmware build's through the layout probe image). R(reader record,
// module struct, field list). Only macros: the probe includes this file.
#ifndef FIRSTLIGHT_TESTS_MODULE_RECORDS_H
#define FIRSTLIGHT_TESTS_MODULE_RECORDS_H

#include "tools/records/record_fields.h"

#define FIRSTLIGHT_MODULE_RECORDS(R)                                                          \
  R(ListEntryRecord, ListEntry, FIRSTLIGHT_LIST_ENTRY_FIELDS)                                 \
  R(DriverContextRecord, DriverContext, FIRSTLIGHT_DRIVER_CONTEXT_FIELDS)                     \
  R(DeviceTimingRecord, DeviceTiming, FIRSTLIGHT_DEVICE_TIMING_FIELDS)                        \
  R(DisplayDeviceRecord, DisplayDevice, FIRSTLIGHT_DISPLAY_DEVICE_FIELDS)                     \
  R(OutputConfigHeaderRecord, OutputConfigHeader, FIRSTLIGHT_OUTPUT_CONFIG_HEADER_FIELDS)     \
  R(AnalogConfigRecord, AnalogConfig, FIRSTLIGHT_ANALOG_CONFIG_FIELDS)                        \
  R(ExternalConfigRecord, ExternalConfig, FIRSTLIGHT_EXTERNAL_CONFIG_FIELDS)                  \
  R(PanelConfigRecord, PanelConfig, FIRSTLIGHT_PANEL_CONFIG_FIELDS)                           \
  R(GraphicsOutputInstanceRecord, GraphicsOutputInstance,                                     \
    FIRSTLIGHT_GRAPHICS_OUTPUT_INSTANCE_FIELDS)                                               \
  R(ControllerNameEntryRecord, ControllerNameEntry, FIRSTLIGHT_CONTROLLER_NAME_ENTRY_FIELDS)  \
  R(OutputCombinationRecord, OutputCombination, FIRSTLIGHT_OUTPUT_COMBINATION_FIELDS)          \
  R(ModeRecord, ModeRecord, FIRSTLIGHT_MODE_RECORD_FIELDS)                              \
  R(ModeArrayEntryRecord, ModeArrayEntry, FIRSTLIGHT_MODE_ARRAY_ENTRY_FIELDS)                 \
  R(GraphicsOutputModeInfoRecord, GraphicsOutputModeInfo,                                     \
    FIRSTLIGHT_GRAPHICS_OUTPUT_MODE_INFO_FIELDS)                                              \
  R(GraphicsOutputModeRecord, GraphicsOutputModeRecord, FIRSTLIGHT_GRAPHICS_OUTPUT_MODE_FIELDS)

// Words of a layout table, record by record: the struct's size, then for
// each field its offset and its size. The probe's table and the host
// test's are made by these same expansions.
#define FIRSTLIGHT_LAYOUT_FIELD(S, name, type, count) \
  (UINT32) offsetof(S, name), (UINT32)sizeof(S::name),
#define FIRSTLIGHT_LAYOUT_RECORD(Reader, S, FIELDS) (UINT32) sizeof(S), FIELDS(FIRSTLIGHT_LAYOUT_FIELD, S)

#endif
