/*
 * Steps through the record chain in place: BeginSaveStateWalk puts the cursor at the first record,
 * and NextSaveStateRecord checks the framing before it hands out pointers and advances by the
 * record's length.
 */
#include "save_state_walk.h"

#include "../platform/le_bytes.h"

void BeginSaveStateWalk(SaveStateWalk* walk, UINT8* header) {
  walk->Header = header;
  walk->Offset = SS_HDR_RECORDS;
  walk->Count = 0;
  walk->Ended = false;
}

bool NextSaveStateRecord(SaveStateWalk* walk, SaveStateRecord* record) {
  // Leaves room for the 8 framing bytes, so type and length can be read before the length is
  // checked.
  if (walk->Ended || walk->Count >= SAVE_STATE_MAX_RECORDS ||
      walk->Offset > SAVE_STATE_MAX_SIZE - SS_REC_PAYLOAD) {
    walk->Ended = true;
    return false;
  }
  UINT8* start = walk->Header + walk->Offset;
  const UINT8 type = start[SS_REC_TYPE];
  const UINT32 length = ReadLe32(start + SS_REC_LENGTH);
  // The minimum length makes each step move forward, and subtracting from the limit keeps a huge
  // length from wrapping the offset.
  if (type == SS_RECORD_END || type > SS_RECORD_DISPLAY_STATE || length < SS_REC_PAYLOAD ||
      length > SAVE_STATE_MAX_SIZE - walk->Offset) {
    walk->Ended = true;
    return false;
  }
  record->Type = type;
  record->Length = length;
  record->Start = start;
  record->Payload = start + SS_REC_PAYLOAD;
  walk->Offset += length;
  ++walk->Count;
  return true;
}

bool SaveStateRecordUsable(const SaveStateRecord& record) {
  // Relies on the walker's minimum length; a shorter record would wrap this subtraction.
  const UINT32 payload = record.Length - SS_REC_PAYLOAD;
  switch (record.Type) {
    case SS_RECORD_PCI_RESOURCES: return payload >= SS_PCI_PAYLOAD_SIZE;
    case SS_RECORD_DISPLAY_STATE: return payload >= SS_DS_PAYLOAD_SIZE;
    default: return true;
  }
}
