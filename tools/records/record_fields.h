// The records a bring-up leaves in pool memory, as the program reads them:
// every field of each record in its order, one line each,
//
//   F(X, Name, Type, Count)
//
// with Type U8, U16, U32, U64, Pointer (a pointer or UINTN: 4 bytes in the
// firmware image, 8 in the host build) or a record listed above it, and
// Count the elements of an array (1 for a plain field). The offsets follow
// from the order at natural alignment (tools/records/record_reader.h), the
// layout both builds give these records. Adding a field to the reader is
// adding its line here, in its place; a field the module's record gains
// without its line here fails the layout tests, which hold every record to
// both builds (tests/tools/record_layout_test.cpp).
//
// Only macros, and no includes: the layout probe of the firmware build
// compiles this file for i686 beside the module's own records.
#ifndef FIRSTLIGHT_TOOLS_RECORD_FIELDS_H
#define FIRSTLIGHT_TOOLS_RECORD_FIELDS_H

// List links: forward, then back.
#define FIRSTLIGHT_LIST_ENTRY_FIELDS(F, X) \
  F(X, Forward, Pointer, 1)                \
  F(X, Back, Pointer, 1)

// The driver context: what identification and the bring-up found, the
// display slots and the list heads; the image allocates it 224 bytes.
#define FIRSTLIGHT_DRIVER_CONTEXT_FIELDS(F, X)   \
  F(X, PeiServices, Pointer, 1)                  \
  F(X, StallPpi, Pointer, 1)                     \
  F(X, VbtAddress, U64, 1)                       \
  F(X, VbtBlock, Pointer, 10)                    \
  F(X, StolenMemoryBase, U32, 1)                 \
  F(X, StolenMemorySizeMb, U32, 1)               \
  F(X, CurrentPipe, U32, 1)                      \
  F(X, CurrentTranscoder, U32, 1)                \
  F(X, EdpMaxLinkRate, U32, 1)                   \
  F(X, EdpMaxLaneCount, U32, 1)                  \
  F(X, CurrentSlot, Pointer, 2)                  \
  F(X, RequestedSlot, Pointer, 2)                \
  F(X, PanelPresent, U32, 1)                     \
  F(X, InternalPanelPresentDefault, U8, 1)       \
  F(X, DpSwingOverride, U32, 1)                  \
  F(X, CrtPresent, U8, 1)                        \
  F(X, CrtDdcPinPair, U32, 1)                    \
  F(X, Generation, U32, 1)                       \
  F(X, GfxDeviceId, U16, 1)                      \
  F(X, GfxRevisionId, U8, 1)                     \
  F(X, RestrictedPackage, U8, 1)                 \
  F(X, CdClockMhz, U32, 1)                       \
  F(X, PchVariant, U32, 1)                       \
  F(X, PchDeviceId, U16, 1)                      \
  F(X, PchRevisionId, U8, 1)                     \
  F(X, PchRawClockMhz, U32, 1)                   \
  F(X, GraphicsOutputMode, Pointer, 1)           \
  F(X, ModeList, ListEntryRecord, 1)             \
  F(X, DisplayDeviceList, ListEntryRecord, 1)    \
  F(X, DetectedDeviceList, ListEntryRecord, 1)   \
  F(X, OutputCombinationList, ListEntryRecord, 1) \
  F(X, SaveStateHeader, Pointer, 1)              \
  F(X, DisplayState, Pointer, 1)                 \
  F(X, ReducedClockDevice, U8, 1)                \
  F(X, VbtRecordSize, U32, 1)                    \
  F(X, ApertureBlocksSkipped, U32, 1)            \
  F(X, BltRowBuffer, Pointer, 1)                 \
  F(X, BltRowPixels, U32, 1)

// The twelve words of a display timing.
#define FIRSTLIGHT_DEVICE_TIMING_FIELDS(F, X) \
  F(X, PixelClockKhz, U32, 1)                 \
  F(X, HActive, U32, 1)                       \
  F(X, HBlank, U32, 1)                        \
  F(X, HSyncOffset, U32, 1)                   \
  F(X, HSyncWidth, U32, 1)                    \
  F(X, VActive, U32, 1)                       \
  F(X, VBlank, U32, 1)                        \
  F(X, VSyncOffset, U32, 1)                   \
  F(X, VSyncWidth, U32, 1)                    \
  F(X, Interlace, U32, 1)                     \
  F(X, HPolarity, U32, 1)                     \
  F(X, VPolarity, U32, 1)

// Display device record ("DDEV").
#define FIRSTLIGHT_DISPLAY_DEVICE_FIELDS(F, X) \
  F(X, Signature, U32, 1)                      \
  F(X, Link, ListEntryRecord, 1)               \
  F(X, DeviceClass, U32, 1)                    \
  F(X, OutputType, U32, 1)                     \
  F(X, PortIndex, U32, 1)                      \
  F(X, ExternalConnectorIndex, U32, 1)         \
  F(X, Edid, Pointer, 1)                       \
  F(X, EdidSize, U32, 1)                       \
  F(X, EdidValid, U32, 1)                      \
  F(X, Timing, DeviceTimingRecord, 1)          \
  F(X, Connected, U8, 1)                       \
  F(X, OutputConfig, Pointer, 1)               \
  F(X, OutputConfigSize, U32, 1)

// The three leading words of every output configuration.
#define FIRSTLIGHT_OUTPUT_CONFIG_HEADER_FIELDS(F, X) \
  F(X, Transcoder, U32, 1)                           \
  F(X, ClockSource, U32, 1)                          \
  F(X, Pipe, U32, 1)

// Analog output configuration (device class 1).
#define FIRSTLIGHT_ANALOG_CONFIG_FIELDS(F, X)  \
  F(X, Assigned, OutputConfigHeaderRecord, 1)  \
  F(X, DdcPinPair, U8, 1)                      \
  F(X, HotPlugDetection, U8, 1)                \
  F(X, FdiRxPolarityInverted, U8, 1)

// External connector configuration (device class 3).
#define FIRSTLIGHT_EXTERNAL_CONFIG_FIELDS(F, X) \
  F(X, Assigned, OutputConfigHeaderRecord, 1)   \
  F(X, DdcPinPair, U8, 1)                       \
  F(X, DpSpreadAllowed, U8, 1)                  \
  F(X, DpSpreadAllowedDongle, U8, 1)            \
  F(X, DownspreadInUse, U8, 1)                  \
  F(X, HotPlugInterruptEnable, U8, 1)           \
  F(X, DockRouting, U8, 1)                      \
  F(X, OnDockRedriverPresent, U8, 1)            \
  F(X, OnBoardRedriverPresent, U8, 1)           \
  F(X, OnDockRedriverSetting, U8, 1)            \
  F(X, OnBoardRedriverSetting, U8, 1)           \
  F(X, DualModeHdmi, U8, 1)

// Internal panel configuration (device class 4).
#define FIRSTLIGHT_PANEL_CONFIG_FIELDS(F, X)  \
  F(X, Assigned, OutputConfigHeaderRecord, 1) \
  F(X, BacklightControlType, U8, 1)           \
  F(X, BacklightPolarity, U8, 1)              \
  F(X, PwmFrequencyHz, U32, 1)                \
  F(X, InitialBacklightLevel, U8, 1)          \
  F(X, MaxLaneCount, U32, 1)                  \
  F(X, ClockSpreadAllowed, U8, 1)             \
  F(X, DownspreadInUse, U8, 1)                \
  F(X, ColourDepth, U32, 1)                   \
  F(X, PanelEdidAvailable, U8, 1)             \
  F(X, WaitHotPlugAtPowerUp, U8, 1)           \
  F(X, PanelTiming, U8, 18)                   \
  F(X, PanelIdentification, U8, 10)           \
  F(X, PowerUpDelay, U32, 1)                  \
  F(X, PowerOnToBacklightDelay, U32, 1)       \
  F(X, PowerDownDelay, U32, 1)                \
  F(X, BacklightOffToPowerDownDelay, U32, 1)  \
  F(X, PowerCycleDelay, U32, 1)               \
  F(X, CurrentBacklightLevel, U32, 1)

// Graphics-output instance: QueryMode, SetMode, Blt, then the Mode record.
#define FIRSTLIGHT_GRAPHICS_OUTPUT_INSTANCE_FIELDS(F, X) \
  F(X, QueryMode, Pointer, 1)                            \
  F(X, SetMode, Pointer, 1)                              \
  F(X, Blt, Pointer, 1)                                  \
  F(X, Mode, Pointer, 1)

// Controller-name table entry: language (ASCII), name (UTF-16).
#define FIRSTLIGHT_CONTROLLER_NAME_ENTRY_FIELDS(F, X) \
  F(X, Language, Pointer, 1)                          \
  F(X, Name, Pointer, 1)

// Output combination record ("GFXD").
#define FIRSTLIGHT_OUTPUT_COMBINATION_FIELDS(F, X)        \
  F(X, Signature, U32, 1)                                 \
  F(X, GraphicsOutput, GraphicsOutputInstanceRecord, 1)   \
  F(X, EdidSize, U32, 1)                                  \
  F(X, Edid, Pointer, 1)                                  \
  F(X, DevicePath, Pointer, 1)                            \
  F(X, Dual, U32, 1)                                      \
  F(X, First, Pointer, 1)                                 \
  F(X, Second, Pointer, 1)                                \
  F(X, ModeArray, Pointer, 1)                             \
  F(X, ModeCount, U32, 1)                                 \
  F(X, NameTable, Pointer, 1)                             \
  F(X, Link, ListEntryRecord, 1)

// Mode record ("MODE"): a mode of the list being built.
#define FIRSTLIGHT_MODE_RECORD_FIELDS(F, X) \
  F(X, Signature, U32, 1)                   \
  F(X, Link, ListEntryRecord, 1)            \
  F(X, Width, U32, 1)                       \
  F(X, Height, U32, 1)                      \
  F(X, BitsPerPixel, U32, 1)

// An entry of a combination's mode array, in mode-number order.
#define FIRSTLIGHT_MODE_ARRAY_ENTRY_FIELDS(F, X) \
  F(X, Width, U32, 1)                            \
  F(X, Height, U32, 1)                           \
  F(X, BitsPerPixel, U32, 1)

// Graphics-output Info record (EFI_GRAPHICS_OUTPUT_MODE_INFORMATION, its
// pixel bit masks in place).
#define FIRSTLIGHT_GRAPHICS_OUTPUT_MODE_INFO_FIELDS(F, X) \
  F(X, Version, U32, 1)                                   \
  F(X, HorizontalResolution, U32, 1)                      \
  F(X, VerticalResolution, U32, 1)                        \
  F(X, PixelFormat, U32, 1)                               \
  F(X, RedMask, U32, 1)                                   \
  F(X, GreenMask, U32, 1)                                 \
  F(X, BlueMask, U32, 1)                                  \
  F(X, ReservedMask, U32, 1)                              \
  F(X, PixelsPerScanLine, U32, 1)

// Graphics-output Mode record (EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE): the
// size of Info and of the framebuffer are UINTN, its base 64 bits.
#define FIRSTLIGHT_GRAPHICS_OUTPUT_MODE_FIELDS(F, X) \
  F(X, MaxMode, U32, 1)                              \
  F(X, Mode, U32, 1)                                 \
  F(X, Info, Pointer, 1)                             \
  F(X, SizeOfInfo, Pointer, 1)                       \
  F(X, FrameBufferBase, U64, 1)                      \
  F(X, FrameBufferSize, Pointer, 1)

// Every record above, a record after the ones it holds: R(Record, FIELDS).
#define FIRSTLIGHT_RECORDS(R)                                                    \
  R(ListEntryRecord, FIRSTLIGHT_LIST_ENTRY_FIELDS)                               \
  R(DriverContextRecord, FIRSTLIGHT_DRIVER_CONTEXT_FIELDS)                       \
  R(DeviceTimingRecord, FIRSTLIGHT_DEVICE_TIMING_FIELDS)                         \
  R(DisplayDeviceRecord, FIRSTLIGHT_DISPLAY_DEVICE_FIELDS)                       \
  R(OutputConfigHeaderRecord, FIRSTLIGHT_OUTPUT_CONFIG_HEADER_FIELDS)            \
  R(AnalogConfigRecord, FIRSTLIGHT_ANALOG_CONFIG_FIELDS)                         \
  R(ExternalConfigRecord, FIRSTLIGHT_EXTERNAL_CONFIG_FIELDS)                     \
  R(PanelConfigRecord, FIRSTLIGHT_PANEL_CONFIG_FIELDS)                           \
  R(GraphicsOutputInstanceRecord, FIRSTLIGHT_GRAPHICS_OUTPUT_INSTANCE_FIELDS)    \
  R(ControllerNameEntryRecord, FIRSTLIGHT_CONTROLLER_NAME_ENTRY_FIELDS)          \
  R(OutputCombinationRecord, FIRSTLIGHT_OUTPUT_COMBINATION_FIELDS)                     \
  R(ModeRecord, FIRSTLIGHT_MODE_RECORD_FIELDS)                                     \
  R(ModeArrayEntryRecord, FIRSTLIGHT_MODE_ARRAY_ENTRY_FIELDS)                            \
  R(GraphicsOutputModeInfoRecord, FIRSTLIGHT_GRAPHICS_OUTPUT_MODE_INFO_FIELDS)           \
  R(GraphicsOutputModeRecord, FIRSTLIGHT_GRAPHICS_OUTPUT_MODE_FIELDS)

#endif
