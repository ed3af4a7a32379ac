// The one bounded walker over the save state's record chain.
#ifndef FIRSTLIGHT_SAVE_STATE_WALK_H
#define FIRSTLIGHT_SAVE_STATE_WALK_H

#include "../include/graphics_ppi.h"
#include "../include/save_state.h"

// What a record walk may reach. The module cannot know how much memory the
// writer gave the save state, so it bounds every walk by these: a record
// that starts or ends past SAVE_STATE_MAX_SIZE bytes from the header, a
// record whose length field is below the 8 bytes of its own framing, or a
// record after the first SAVE_STATE_MAX_RECORDS ends the walk exactly as an
// end record does. Whoever places a save state in memory guarantees that
// SAVE_STATE_MAX_SIZE bytes from its header are readable.
inline constexpr UINT32 SAVE_STATE_MAX_SIZE = 16u << 20;
inline constexpr UINT32 SAVE_STATE_MAX_RECORDS = 1024;

struct SaveStateRecord {
  UINT8 Type;
  UINT32 Length;    // whole record, framing included; at least 8
  UINT8* Start;     // the record's type byte
  UINT8* Payload;   // Start + 8
};

struct SaveStateWalk {
  UINT8* Header;
  UINT32 Offset;  // of the next record, from the header
  UINT32 Count;   // records handed out so far
  bool Ended;
};

void BeginSaveStateWalk(SaveStateWalk* walk, UINT8* header);
// The next record of the chain; false at an end record (type 0 or above 4)
// or where a bound ends the walk.
bool NextSaveStateRecord(SaveStateWalk* walk, SaveStateRecord* record);

// The payload bytes of a record the walker handed out, from its payload
// address (the length field stands right before the payload).
inline UINT32 SaveStatePayloadLength(const UINT8* payload) {
  const UINT32 length = (UINT32)payload[-4] | ((UINT32)payload[-3] << 8) |
                        ((UINT32)payload[-2] << 16) | ((UINT32)payload[-1] << 24);
  return length - SS_REC_PAYLOAD;
}

// Records of a fixed layout shorter than that layout are passed over, so
// that nothing reads past them.
bool SaveStateRecordUsable(const SaveStateRecord& record);

#endif
