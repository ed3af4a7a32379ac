// The PEI core of the machine: the services table with every slot (the ones
// the module does not use answer unsupported), the PPI database, a pool that
// counts bytes and can be told to fail, the Stall PPI on the virtual clock,
// and the read-only variable PPI over a variable store.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "module/include/pi_pei.h"

namespace sim {

class Machine;

struct Variable {
  std::vector<uint8_t> data;
  uint32_t attributes = 0x7;  // non-volatile, boot service, runtime
};

class PeiCore {
 public:
  explicit PeiCore(Machine& machine);
  PeiCore(const PeiCore&) = delete;
  PeiCore& operator=(const PeiCore&) = delete;

  const EFI_PEI_SERVICES** Services() { return &anchor_.table; }
  static PeiCore& From(const EFI_PEI_SERVICES** services);
  Machine& Owner() { return machine_; }

  // PPI database
  EFI_STATUS Install(const EFI_PEI_PPI_DESCRIPTOR* list);
  EFI_STATUS Locate(const EFI_GUID& guid, UINTN instance, EFI_PEI_PPI_DESCRIPTOR** descriptor,
                    VOID** ppi) const;
  // The platform PPIs the module consumes; installed by default.
  void InstallStallPpi();
  void InstallVariablePpi();
  void RemovePpi(const EFI_GUID& guid);
  const std::vector<const EFI_PEI_PPI_DESCRIPTOR*>& Ppis() const { return ppis_; }

  // Pool
  VOID* Allocate(UINTN size);  // null when refused
  EFI_STATUS AllocatePool(UINTN size, VOID** buffer);
  // The nth allocation from now (1 = the next one) fails.
  void FailAllocation(uint32_t nth) { failAt_ = allocations_ + nth; }
  void SetPoolLimit(uint64_t bytes) { poolLimit_ = bytes; }
  // From now on pool blocks are carved, 8-byte aligned, from this memory (a
  // RAM region of the machine, which an emulated processor also sees)
  // instead of host allocations.
  void UsePoolMemory(uint8_t* bytes, uint64_t size) {
    arena_ = bytes;
    arenaSize_ = size;
    arenaUsed_ = 0;
  }
  uint64_t PoolBytes() const { return poolBytes_; }
  // Every allocation granted, in order: where it is and how large.
  struct PoolBlock {
    void* address;
    size_t size;
  };
  const std::vector<PoolBlock>& PoolBlocks() const { return blocks_; }
  uint32_t PoolAllocations() const { return allocations_; }
  // Fresh pool memory is filled with this byte, as PEI pool memory is not
  // zeroed: a record used before SetMem shows up.
  static constexpr uint8_t kPoolFill = 0xAF;

  // Variables
  void SetVariable(const std::u16string& name, const EFI_GUID& guid, std::vector<uint8_t> data,
                   uint32_t attributes = 0x7);
  void RemoveVariable(const std::u16string& name, const EFI_GUID& guid);
  // Every GetVariable call answers this status instead.
  void FailGetVariable(EFI_STATUS status) { variableFault_ = status; }
  EFI_STATUS GetVariable(const CHAR16* name, const EFI_GUID* guid, UINT32* attributes,
                         UINTN* dataSize, VOID* data);

  // Calls of each service, by slot name.
  const std::map<std::string, uint64_t, std::less<>>& Calls() const { return calls_; }
  // Slot names are literals: the counter of the last one is kept by its
  // address, so that a run of copies costs no look-up.
  void NoteCall(const char* slot) {
    if (slot != lastSlot_) {
      auto it = calls_.find(std::string_view(slot));
      if (it == calls_.end()) it = calls_.emplace(slot, 0).first;
      lastSlot_ = slot;
      lastCount_ = &it->second;
    }
    ++*lastCount_;
  }
  void NoteUnsupported(const char* slot);

 private:
  struct Anchor {
    const EFI_PEI_SERVICES* table;
    PeiCore* self;
  };
  struct VariablePpi {
    EFI_PEI_READ_ONLY_VARIABLE2_PPI ppi;
    PeiCore* self;
  };
  using VariableKey = std::pair<std::u16string, std::string>;
  static std::string GuidKey(const EFI_GUID& guid);

  Machine& machine_;
  EFI_PEI_SERVICES table_{};
  Anchor anchor_{};
  std::vector<const EFI_PEI_PPI_DESCRIPTOR*> ppis_;

  EFI_GUID stallGuid_ = EFI_PEI_STALL_PPI_GUID;
  EFI_GUID variableGuid_ = EFI_PEI_READ_ONLY_VARIABLE2_PPI_GUID;
  EFI_PEI_STALL_PPI stallPpi_{};
  VariablePpi variablePpi_{};
  EFI_PEI_PPI_DESCRIPTOR stallDescriptor_{};
  EFI_PEI_PPI_DESCRIPTOR variableDescriptor_{};

  std::vector<std::unique_ptr<uint8_t[]>> pool_;
  std::vector<PoolBlock> blocks_;
  uint64_t poolBytes_ = 0;
  uint64_t poolLimit_ = 16u << 20;
  uint32_t allocations_ = 0;
  std::optional<uint32_t> failAt_;
  uint8_t* arena_ = nullptr;
  uint64_t arenaSize_ = 0;
  uint64_t arenaUsed_ = 0;

  std::map<VariableKey, Variable> variables_;
  std::optional<EFI_STATUS> variableFault_;

  std::map<std::string, uint64_t, std::less<>> calls_;
  const char* lastSlot_ = nullptr;
  uint64_t* lastCount_ = nullptr;

  friend struct PeiCoreAccess;
};

}  // namespace sim
