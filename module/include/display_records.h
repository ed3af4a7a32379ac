// Records of the display subsystem: display devices ("DDEV"), output
// combinations ("GFXD"), their per-output configurations and the
// graphics-output instance they carry.
#ifndef FIRSTLIGHT_DISPLAY_RECORDS_H
#define FIRSTLIGHT_DISPLAY_RECORDS_H

#include "list.h"
#include "uefi_types.h"

inline constexpr UINT32 DISPLAY_DEVICE_SIGNATURE = 0x56454444;      // "DDEV"
inline constexpr UINT32 OUTPUT_COMBINATION_SIGNATURE = 0x44584647;  // "GFXD"
inline constexpr UINT32 MODE_RECORD_SIGNATURE = 0x45444F4D;         // "MODE"

// Device classes
inline constexpr UINT32 DEVICE_CLASS_ANALOG = 1;
inline constexpr UINT32 DEVICE_CLASS_EXTERNAL = 3;
inline constexpr UINT32 DEVICE_CLASS_INTERNAL_PANEL = 4;

// Output types
inline constexpr UINT32 OUTPUT_TYPE_NONE = 0;
inline constexpr UINT32 OUTPUT_TYPE_CRT = 1;
inline constexpr UINT32 OUTPUT_TYPE_LVDS = 2;
inline constexpr UINT32 OUTPUT_TYPE_EDP = 3;
inline constexpr UINT32 OUTPUT_TYPE_HDMI = 4;
inline constexpr UINT32 OUTPUT_TYPE_DP = 5;
inline constexpr UINT32 OUTPUT_TYPE_DVI = 6;

// Port indexes: DDI ports A to E, and the LVDS port
inline constexpr UINT32 PORT_A = 0;
inline constexpr UINT32 PORT_B = 1;
inline constexpr UINT32 PORT_C = 2;
inline constexpr UINT32 PORT_D = 3;
inline constexpr UINT32 PORT_E = 4;
inline constexpr UINT32 PORT_LVDS = 5;

// Device handles (VBT bit codes)
inline constexpr UINT8 DEVICE_HANDLE_ANALOG = 0x01;
inline constexpr UINT8 DEVICE_HANDLE_EXTERNAL_0 = 0x04;
inline constexpr UINT8 DEVICE_HANDLE_INTERNAL_PANEL = 0x08;
inline constexpr UINT8 DEVICE_HANDLE_EXTERNAL_2 = 0x20;
inline constexpr UINT8 DEVICE_HANDLE_EXTERNAL_1 = 0x40;

// Sync polarity codes of a device timing
inline constexpr UINT32 SYNC_POLARITY_NOT_GIVEN = 0;
inline constexpr UINT32 SYNC_POLARITY_NEGATIVE = 1;
inline constexpr UINT32 SYNC_POLARITY_POSITIVE = 2;
inline constexpr UINT32 TIMING_INTERLACED = 0x80;

// A display timing as the module keeps it: twelve 32-bit words.
struct DeviceTiming {
  UINT32 PixelClockKhz;
  UINT32 HActive;
  UINT32 HBlank;
  UINT32 HSyncOffset;
  UINT32 HSyncWidth;
  UINT32 VActive;
  UINT32 VBlank;
  UINT32 VSyncOffset;
  UINT32 VSyncWidth;
  UINT32 Interlace;
  UINT32 HPolarity;
  UINT32 VPolarity;
};

// What a mode set asks of the displays of a combination.
struct ModeDescriptor {
  UINT32 Width;
  UINT32 Height;
  UINT8 RefreshRate;  // always 60
  UINT32 BytesPerPixel;
};

struct DisplayDevice {
  UINT32 Signature;
  ListEntry Link;
  UINT32 DeviceClass;
  UINT32 OutputType;
  UINT32 PortIndex;
  UINT32 ExternalConnectorIndex;
  UINT8* Edid;
  UINT32 EdidSize;
  UINT32 EdidValid;
  DeviceTiming Timing;
  UINT8 Connected;
  VOID* OutputConfig;
  UINT32 OutputConfigSize;
};

// The three leading words of every output configuration, filled when the
// display configuration assigns the output.
struct OutputConfigHeader {
  UINT32 Transcoder;
  UINT32 ClockSource;
  UINT32 Pipe;
};

struct AnalogConfig {
  OutputConfigHeader Assigned;
  UINT8 DdcPinPair;
  UINT8 HotPlugDetection;
  UINT8 FdiRxPolarityInverted;
};

struct ExternalConfig {
  OutputConfigHeader Assigned;
  UINT8 DdcPinPair;
  UINT8 DpSpreadAllowed;
  UINT8 DpSpreadAllowedDongle;
  UINT8 DownspreadInUse;
  UINT8 HotPlugInterruptEnable;
  UINT8 DockRouting;
  UINT8 OnDockRedriverPresent;
  UINT8 OnBoardRedriverPresent;
  UINT8 OnDockRedriverSetting;
  UINT8 OnBoardRedriverSetting;
  UINT8 DualModeHdmi;
};

inline constexpr UINT32 EDID_DETAILED_TIMING_SIZE = 18;
inline constexpr UINT32 PANEL_IDENTIFICATION_SIZE = 10;

struct PanelConfig {
  OutputConfigHeader Assigned;
  UINT8 BacklightControlType;
  UINT8 BacklightPolarity;
  UINT32 PwmFrequencyHz;
  UINT8 InitialBacklightLevel;
  UINT32 MaxLaneCount;
  UINT8 ClockSpreadAllowed;
  UINT8 DownspreadInUse;
  UINT32 ColourDepth;
  UINT8 PanelEdidAvailable;
  UINT8 WaitHotPlugAtPowerUp;
  UINT8 PanelTiming[EDID_DETAILED_TIMING_SIZE];
  UINT8 PanelIdentification[PANEL_IDENTIFICATION_SIZE];
  UINT32 PowerUpDelay;
  UINT32 PowerOnToBacklightDelay;
  UINT32 PowerDownDelay;
  UINT32 BacklightOffToPowerDownDelay;
  UINT32 PowerCycleDelay;
  UINT32 CurrentBacklightLevel;
};

// Graphics output, laid out as the UEFI graphics output protocol's records.
struct DriverContext;
struct GraphicsOutputInstance;

// EFI_GRAPHICS_OUTPUT_MODE_INFORMATION with its EFI_PIXEL_BITMASK.
inline constexpr UINT32 PIXEL_BLUE_GREEN_RED_RESERVED_8BIT = 1;
struct GraphicsOutputModeInfo {
  UINT32 Version;
  UINT32 HorizontalResolution;
  UINT32 VerticalResolution;
  UINT32 PixelFormat;
  UINT32 RedMask;
  UINT32 GreenMask;
  UINT32 BlueMask;
  UINT32 ReservedMask;
  UINT32 PixelsPerScanLine;
};

// EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE.
struct GraphicsOutputModeRecord {
  UINT32 MaxMode;
  UINT32 Mode;
  GraphicsOutputModeInfo* Info;
  UINTN SizeOfInfo;
  EFI_PHYSICAL_ADDRESS FrameBufferBase;
  UINTN FrameBufferSize;
};

// EFI_GRAPHICS_OUTPUT_BLT_PIXEL: framebuffer pixels have the same layout.
struct GraphicsOutputBltPixel {
  UINT8 Blue;
  UINT8 Green;
  UINT8 Red;
  UINT8 Reserved;
};

// Blt draws 4-byte pixels: its rows are pixels per scan line x 4 bytes.
inline constexpr UINT32 BLT_BYTES_PER_PIXEL = 4;

// Blt operations, by their published numbers.
inline constexpr INT32 BLT_VIDEO_FILL = 0;
inline constexpr INT32 BLT_VIDEO_TO_BUFFER = 1;
inline constexpr INT32 BLT_BUFFER_TO_VIDEO = 2;
inline constexpr INT32 BLT_VIDEO_TO_VIDEO = 3;

// The services of the published interface, each with the driver context as
// an extra first argument: the PEI services (pool, copies) are reached
// through it.
typedef EFI_STATUS(EFIAPI* GRAPHICS_OUTPUT_QUERY_MODE)(DriverContext* Context,
                                                       GraphicsOutputInstance* This,
                                                       UINT32 ModeNumber, UINT32* SizeOfInfo,
                                                       GraphicsOutputModeInfo** Info);
typedef EFI_STATUS(EFIAPI* GRAPHICS_OUTPUT_SET_MODE)(DriverContext* Context,
                                                     GraphicsOutputInstance* This,
                                                     UINT32 ModeNumber);
typedef EFI_STATUS(EFIAPI* GRAPHICS_OUTPUT_BLT)(DriverContext* Context,
                                                GraphicsOutputInstance* This,
                                                GraphicsOutputBltPixel* BltBuffer,
                                                INT32 BltOperation, UINTN SourceX, UINTN SourceY,
                                                UINTN DestinationX, UINTN DestinationY,
                                                UINTN Width, UINTN Height, UINTN Delta);

struct GraphicsOutputInstance {
  GRAPHICS_OUTPUT_QUERY_MODE QueryMode;
  GRAPHICS_OUTPUT_SET_MODE SetMode;
  GRAPHICS_OUTPUT_BLT Blt;
  GraphicsOutputModeRecord* Mode;
};

// Mode record ("MODE"): a mode of the list being built.
struct ModeRecord {
  UINT32 Signature;
  ListEntry Link;
  UINT32 Width;
  UINT32 Height;
  UINT32 BitsPerPixel;
};

// An entry of a combination's mode array, in mode-number order.
struct ModeArrayEntry {
  UINT32 Width;
  UINT32 Height;
  UINT32 BitsPerPixel;
};

// Controller-name table entry; a null language ends the table.
struct ControllerNameEntry {
  const CHAR8* Language;
  const CHAR16* Name;
};

struct OutputCombination {
  UINT32 Signature;
  GraphicsOutputInstance GraphicsOutput;
  UINT32 EdidSize;
  UINT8* Edid;
  VOID* DevicePath;
  UINT32 Dual;
  DisplayDevice* First;
  DisplayDevice* Second;
  ModeArrayEntry* ModeArray;
  UINT32 ModeCount;
  ControllerNameEntry* NameTable;
  ListEntry Link;
};

#if defined(FIRSTLIGHT_FIRMWARE)
static_assert(sizeof(GraphicsOutputBltPixel) == 4, "Blt pixel layout");
static_assert(sizeof(ModeArrayEntry) == 12, "mode array entry layout");
static_assert(sizeof(GraphicsOutputInstance) == 16, "graphics output instance layout");
static_assert(sizeof(ControllerNameEntry) == 8, "controller-name entry layout");
static_assert(sizeof(GraphicsOutputModeInfo) == 36, "graphics output mode information layout");
static_assert(offsetof(GraphicsOutputModeRecord, Info) == 8, "graphics output mode layout");
static_assert(offsetof(GraphicsOutputModeRecord, FrameBufferBase) == 16,
              "graphics output mode layout");
static_assert(offsetof(GraphicsOutputModeRecord, FrameBufferSize) == 24,
              "graphics output mode layout");
static_assert(sizeof(GraphicsOutputModeRecord) == 32, "graphics output mode layout");
#endif

#endif
