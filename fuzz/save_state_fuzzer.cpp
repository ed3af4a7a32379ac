// Save state: the four Graphics PPI services on whatever the variable
// points at: records of any type and length, and a locator that may point
// elsewhere or be of another size. The input is a flags byte and a 32-bit
// address, then the save-state blob:
//   flags bit 0: the locator holds the address given, not the blob's;
//   flags bit 1: the variable is (flags >> 2) bytes long instead of 20.
// Whatever the services answer, they write nothing into the save state but
// the display-lit flag and the range lists; the program's decoder reads
// the same blob.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_world.h"
#include "module/include/graphics_ppi.h"
#include "module/include/save_state.h"
#include "tools/campaign_checks.h"
#include "tools/save_state_decoder.h"

namespace {
constexpr size_t kPrefix = 5;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kPrefix) return -1;
  const uint8_t flags = data[0];
  uint32_t address;
  std::memcpy(&address, data + 1, 4);
  const std::vector<uint8_t> blob(data + kPrefix, data + size);
  (void)tools::FormatSaveState(tools::DecodeSaveState(blob));

  auto machine = fuzz::NotebookMachine();
  const uint32_t at = fuzz::Notebook().saveStateAddress;
  machine->PlaceSaveState(at, blob);
  if ((flags & 1) != 0 || (flags & 2) != 0) {
    std::vector<uint8_t> locator((flags & 2) != 0 ? size_t(flags >> 2) : 20, 0);
    const uint32_t target = (flags & 1) != 0 ? address : at;
    for (size_t i = 0; i < 4 && 4 + i < locator.size(); ++i) locator[4 + i] = uint8_t(target >> (8 * i));
    machine->Pei().SetVariable(DISPLAY_SAVE_STATE_VARIABLE_NAME, DISPLAY_SAVE_STATE_VARIABLE_GUID,
                               locator);
  }
  fuzz::Boot(*machine);
  // A header found elsewhere is the module's to flag; only the blob's own
  // header has a known place.
  if ((flags & 1) != 0) return 0;
  // Most runs change nothing: only a blob that differs is decoded to see
  // whether what changed is allowed to.
  const std::vector<uint8_t> after = machine->SaveStateBytes();
  if (after == blob) return 0;
  const std::vector<std::string> changes = tools::SaveStateChanges(blob, after);
  if (!changes.empty()) fuzz::Finding("the services changed the save state: " + changes[0]);
  return 0;
}
