// The DP AUX channel: native DPCD reads and writes and the EDID read over
// I2C-over-AUX, through the four AUX controllers (CPU port A, PCH ports B
// to D). A channel is named by the offset of its AUX control register.
#ifndef FIRSTLIGHT_AUX_CHANNEL_H
#define FIRSTLIGHT_AUX_CHANNEL_H

#include "../include/driver_context.h"

// AUX control registers, one per channel; the five data registers follow
// at +4 to +0x14.
inline constexpr UINT32 AUX_CTL_A = 0x64010;
inline constexpr UINT32 AUX_CTL_B = 0xE4110;
inline constexpr UINT32 AUX_CTL_C = 0xE4210;
inline constexpr UINT32 AUX_CTL_D = 0xE4310;
inline constexpr UINT32 AUX_DATA_1 = 0x4;
inline constexpr UINT32 AUX_DATA_COUNT = 5;

// AUX control register fields
inline constexpr UINT32 AUX_CTL_SEND_BUSY = 1u << 31;
inline constexpr UINT32 AUX_CTL_DONE = 1u << 30;
inline constexpr UINT32 AUX_CTL_TIMEOUT_ERROR = 1u << 28;
inline constexpr UINT32 AUX_CTL_TIMEOUT_TIMER_GEN2 = 1u << 26;  // select 01
inline constexpr UINT32 AUX_CTL_RECEIVE_ERROR = 1u << 25;
inline constexpr UINT32 AUX_CTL_MESSAGE_SIZE_SHIFT = 20;
inline constexpr UINT32 AUX_CTL_MESSAGE_SIZE_FIELD = 0x1Fu << AUX_CTL_MESSAGE_SIZE_SHIFT;
inline constexpr UINT32 AUX_CTL_PRECHARGE_CPU = 3u << 16;
inline constexpr UINT32 AUX_CTL_PRECHARGE_PCH = 4u << 16;
inline constexpr UINT32 AUX_CTL_DIVIDER = 0x7FFu;
inline constexpr UINT32 AUX_CTL_ERRORS = AUX_CTL_TIMEOUT_ERROR | AUX_CTL_RECEIVE_ERROR;
inline constexpr UINT32 AUX_CTL_DONE_AND_ERRORS = AUX_CTL_DONE | AUX_CTL_ERRORS;
// The PCH set-up's read-modify-write mask: send, precharge and divider.
inline constexpr UINT32 AUX_CTL_PCH_SETUP_MASK = 0x800F07FFu;

// Reply code bits of data register 1: a DEFER makes the request be
// repeated, a NACK refuses it (not repeated).
inline constexpr UINT32 AUX_REPLY_NATIVE_NACK = 0x10u << 24;
inline constexpr UINT32 AUX_REPLY_NATIVE_DEFER = 0x20u << 24;
inline constexpr UINT32 AUX_REPLY_I2C_NACK = 0x40u << 24;
inline constexpr UINT32 AUX_REPLY_I2C_DEFER = 0x80u << 24;
inline constexpr UINT32 AUX_REPLY_DEFERS = AUX_REPLY_NATIVE_DEFER | AUX_REPLY_I2C_DEFER;
inline constexpr UINT32 AUX_REPLY_NACKS = AUX_REPLY_NATIVE_NACK | AUX_REPLY_I2C_NACK;

// Request commands, in their write form; a read sets bit 0.
inline constexpr UINT32 AUX_NATIVE_WRITE = 0x8;
inline constexpr UINT32 AUX_I2C_WRITE_MOT = 0x4;
inline constexpr UINT32 AUX_I2C_WRITE = 0x0;
inline constexpr UINT32 AUX_COMMAND_READ = 0x1;

inline constexpr UINT32 AUX_EDID_I2C_ADDRESS = 0x50;
inline constexpr UINT32 AUX_MAX_CHUNK = 16;
inline constexpr UINT32 AUX_MAX_WRITE = 4;
inline constexpr UINT32 AUX_ATTEMPTS_PER_TRANSFER = 3;
// Requests of a read chunk and of a write: 10 of 3 starts each. A sink may
// DEFER at least seven times in a row, and an I2C-over-AUX read DEFERs
// while the sink's I2C master (100 kbit/s) fetches up to 16 bytes, about
// 1.6 ms; 30 starts of at least 88 us of wire time each outlast both.
inline constexpr UINT32 AUX_REQUESTS_PER_CHUNK = 10;
// Reads of the control register in each of the two waits of a transfer.
// A read of the MMIO window costs at least a microsecond (the window base
// is looked up through the configuration ports), so this is well beyond
// the longest message plus the controller's own reply timeout.
inline constexpr UINT32 AUX_WAIT_POLL_LIMIT = 4000;

// 0 for a port without an AUX channel; reads and writes on 0 fail with
// 0x80000007 without touching a register.
UINT32 AuxChannelForPort(UINT32 portIndex);
void AuxSetupCpuChannel(const DriverContext* context);
void AuxSetupPchChannel(const DriverContext* context, UINT32 auxControl);
// Sends the message in the data registers: 0 on an ACK; 0x80000007 on a
// NACK (at once) or after three attempts that timed out, failed to
// receive or were DEFERred.
EFI_STATUS AuxTransfer(UINT32 auxControl, UINT32 messageSize);
// Every request of a read or a write is repeated up to 10 times when its
// transfer fails; a NACK is final. A read reply with fewer data bytes than
// asked gives those bytes and 0x80000007. Native reads advance the DPCD
// address by 16 per request; I2C reads keep the device address (the
// device's own offset moves on).
EFI_STATUS AuxWrite(UINT32 auxControl, UINT32 address, UINT32 command, UINT32 count, UINT32 data);
EFI_STATUS AuxRead(UINT32 auxControl, UINT32 address, UINT32 command, UINT32 length,
                   UINT8* buffer);
EFI_STATUS AuxReadEdid(UINT32 auxControl, UINT8* buffer, UINT32 length);

#endif
