// DDI buffers: the per-port translation tables and the rules that pick an
// entry, the port strap and hot-plug of ports B to D, and the lane drive
// settings of DP link training on both sides of the link.
#ifndef FIRSTLIGHT_DDI_BUFFERS_H
#define FIRSTLIGHT_DDI_BUFFERS_H

#include "../include/driver_context.h"

enum DdiTranslationTable : UINT32 {
  DDI_TABLE_DP = 0,
  DDI_TABLE_EDP = 1,  // generation 2 eDP panels
  DDI_TABLE_FDI = 2,
};

// The translation select value (entry << 24) of a drive level request,
// indexed by 4 x swing + pre-emphasis; DDI_DRIVE_NO_CHANGE leaves it.
inline constexpr UINT32 DDI_DRIVE_NO_CHANGE = 0xFF;
extern const UINT32 DDI_DRIVE_LEVEL_MAP[16];

// 0 when the port (B, C or D) is strapped present, device error otherwise.
EFI_STATUS PortStrapPresent(const DisplayDevice* record);
// 0 when the port (B, C or D) has its hot-plug line live, device error
// otherwise.
EFI_STATUS PortHotPlugLive(const DisplayDevice* record);
// Detection enable for port B, C or D; the interrupt unmasked and enabled
// when the digital port's configuration asks for it.
void EnablePortHotPlug(const DisplayDevice* record);

// Nine entries of a table into the port's translation registers; a port
// or table the system does not have loads nothing.
void LoadTranslationTable(UINT32 port, DdiTranslationTable table);
void LoadHdmiTranslationEntry(UINT32 port);
void LoadPchDpBlock();

// The source's drive level from lane 0 of an adjust request (DPCD 0x206 in
// the low byte), with the DP overrides of the output's configuration.
void SetSourceDriveLevel(const DriverContext* context, const DisplayDevice* record,
                         UINT32 bufferControl, UINT32 request);
// TRAINING_LANEx_SET for the lanes of LANE_COUNT_SET from an adjust request.
void SetSinkLaneDrive(UINT32 auxControl, UINT32 request);
// DPCD 0x206 and 0x207 (low and high byte); 0 for what a failed read did
// not bring.
UINT32 ReadAdjustRequest(UINT32 auxControl);

#endif
