/*
 * Provides the PEI services table that a module under simulation calls, backed by a PeiCore. The
 * constructor fills the table with the Svc functions, which recover the core from the services
 * pointer, or through Machine::Current() where the signature has none, note the call and forward
 * it. PPIs, pool blocks and variables live in the core, and the stall and variable PPIs can be
 * located only after their install methods have run. Services that are not modelled log an event,
 * and those with a status return EFI_UNSUPPORTED.
 */
#include "sim/pei_core.h"

#include <fmt/format.h>

#include <cstring>

#include "sim/machine.h"

namespace sim {

namespace {

PeiCore& CoreOf(const EFI_PEI_SERVICES** services) { return PeiCore::From(services); }

// The slots the module uses.
EFI_STATUS EFIAPI SvcInstallPpi(const EFI_PEI_SERVICES** s, const EFI_PEI_PPI_DESCRIPTOR* list) {
  CoreOf(s).NoteCall("InstallPpi");
  return CoreOf(s).Install(list);
}

EFI_STATUS EFIAPI SvcLocatePpi(const EFI_PEI_SERVICES** s, const EFI_GUID* guid, UINTN instance,
                               EFI_PEI_PPI_DESCRIPTOR** descriptor, VOID** ppi) {
  CoreOf(s).NoteCall("LocatePpi");
  // The descriptor may be null because Locate treats it as optional, but Locate writes through ppi
  // without checking it.
  if (guid == nullptr || ppi == nullptr) return EFI_INVALID_PARAMETER;
  return CoreOf(s).Locate(*guid, instance, descriptor, ppi);
}

EFI_STATUS EFIAPI SvcAllocatePool(const EFI_PEI_SERVICES** s, UINTN size, VOID** buffer) {
  CoreOf(s).NoteCall("AllocatePool");
  return CoreOf(s).AllocatePool(size, buffer);
}

// This service receives no services pointer, so the core is found through the current machine;
// without one, the copy runs unnoted with its full length.
VOID EFIAPI SvcCopyMem(VOID* destination, VOID* source, UINTN length) {
  if (Machine* m = Machine::Current()) {
    m->Pei().NoteCall("CopyMem");
    // The guard's return value replaces the length, so the copy may differ from what was asked,
    // and 0 skips it.
    length = m->GuardHostCopy(destination, length);
  }
  if (length != 0) std::memmove(destination, source, length);
}

VOID EFIAPI SvcSetMem(VOID* buffer, UINTN size, UINT8 value) {
  if (Machine* m = Machine::Current()) m->Pei().NoteCall("SetMem");
  // The service takes size before value, the reverse of memset, so the arguments swap places here.
  if (size != 0) std::memset(buffer, value, size);
}

// The slots it does not use answer unsupported, and say so in the log.
#define UNSUPPORTED_WITH_SERVICES(slot, ...)                            \
  EFI_STATUS EFIAPI Svc##slot(const EFI_PEI_SERVICES** s, __VA_ARGS__) { \
    CoreOf(s).NoteUnsupported(#slot);                                   \
    return EFI_UNSUPPORTED;                                             \
  }
// For slots whose signature has no services pointer to recover the core from; the call goes
// unlogged when no machine is current.
#define UNSUPPORTED_PLAIN(slot, ...)                               \
  EFI_STATUS EFIAPI Svc##slot(__VA_ARGS__) {                       \
    if (Machine* m = Machine::Current()) m->Pei().NoteUnsupported(#slot); \
    return EFI_UNSUPPORTED;                                        \
  }

// The parameters stay unnamed because the stubs ignore them: output pointers are left untouched,
// so a caller must look at the status before using any result.
UNSUPPORTED_WITH_SERVICES(ReInstallPpi, const EFI_PEI_PPI_DESCRIPTOR*,
                          const EFI_PEI_PPI_DESCRIPTOR*)
UNSUPPORTED_WITH_SERVICES(NotifyPpi, const EFI_PEI_NOTIFY_DESCRIPTOR*)
UNSUPPORTED_WITH_SERVICES(GetBootMode, EFI_BOOT_MODE*)
UNSUPPORTED_WITH_SERVICES(SetBootMode, EFI_BOOT_MODE)
UNSUPPORTED_WITH_SERVICES(GetHobList, VOID**)
UNSUPPORTED_WITH_SERVICES(CreateHob, UINT16, UINT16, VOID**)
UNSUPPORTED_WITH_SERVICES(FfsFindNextVolume, UINTN, EFI_PEI_FV_HANDLE*)
UNSUPPORTED_WITH_SERVICES(FfsFindNextFile, EFI_FV_FILETYPE, const EFI_PEI_FV_HANDLE,
                          EFI_PEI_FILE_HANDLE*)
UNSUPPORTED_WITH_SERVICES(FfsFindSectionData, EFI_SECTION_TYPE, EFI_PEI_FILE_HANDLE, VOID**)
UNSUPPORTED_WITH_SERVICES(InstallPeiMemory, EFI_PHYSICAL_ADDRESS, UINT64)
UNSUPPORTED_WITH_SERVICES(AllocatePages, EFI_MEMORY_TYPE, UINTN, EFI_PHYSICAL_ADDRESS*)
UNSUPPORTED_WITH_SERVICES(ReportStatusCode, EFI_STATUS_CODE_TYPE, EFI_STATUS_CODE_VALUE, UINT32,
                          const EFI_GUID*, const EFI_STATUS_CODE_DATA*)
UNSUPPORTED_WITH_SERVICES(FindSectionData3, EFI_SECTION_TYPE, UINTN, EFI_PEI_FILE_HANDLE, VOID**,
                          UINT32*)
UNSUPPORTED_WITH_SERVICES(FreePages, EFI_PHYSICAL_ADDRESS, UINTN)
UNSUPPORTED_PLAIN(FfsFindFileByName, const EFI_GUID*, const EFI_PEI_FV_HANDLE,
                  EFI_PEI_FILE_HANDLE*)
UNSUPPORTED_PLAIN(FfsGetFileInfo, const EFI_PEI_FILE_HANDLE, EFI_FV_FILE_INFO*)
UNSUPPORTED_PLAIN(FfsGetVolumeInfo, EFI_PEI_FV_HANDLE, EFI_FV_INFO*)
UNSUPPORTED_PLAIN(RegisterForShadow, EFI_PEI_FILE_HANDLE)
UNSUPPORTED_PLAIN(FfsGetFileInfo2, const EFI_PEI_FILE_HANDLE, EFI_FV_FILE_INFO2*)

EFI_STATUS EFIAPI SvcResetSystem(const EFI_PEI_SERVICES** s) {
  // Written out by hand because the macro puts a comma before its argument list, which is not
  // valid when no further parameters follow.
  CoreOf(s).NoteUnsupported("ResetSystem");
  return EFI_UNSUPPORTED;
}

// Returns nothing, so the macros with their status return do not fit. The caller simply gets
// control back after the log entry.
VOID EFIAPI SvcResetSystem2(EFI_RESET_TYPE, EFI_STATUS, UINTN, VOID*) {
  if (Machine* m = Machine::Current()) m->Pei().NoteUnsupported("ResetSystem2");
}

#undef UNSUPPORTED_WITH_SERVICES
#undef UNSUPPORTED_PLAIN

EFI_STATUS EFIAPI PpiStall(const EFI_PEI_SERVICES** s, const EFI_PEI_STALL_PPI*,
                           UINTN microseconds) {
  // The stall PPI advertises a resolution of 1 microsecond, so the count needs no conversion
  // before it goes to the machine.
  CoreOf(s).Owner().Stall(uint32_t(microseconds));
  return EFI_SUCCESS;
}

}  // namespace

// Entry points of the variable PPI. They receive only the address of the ppi member and cast it
// back to the enclosing VariablePpi to find the core, which requires ppi to stay the first member
// of that struct.
struct PeiCoreAccess {
  static EFI_STATUS EFIAPI GetVariable(const EFI_PEI_READ_ONLY_VARIABLE2_PPI* This,
                                       const CHAR16* name, const EFI_GUID* guid,
                                       UINT32* attributes, UINTN* dataSize, VOID* data) {
    auto* holder = reinterpret_cast<const PeiCore::VariablePpi*>(This);
    holder->self->NoteCall("GetVariable");
    return holder->self->GetVariable(name, guid, attributes, dataSize, data);
  }
  static EFI_STATUS EFIAPI NextVariableName(const EFI_PEI_READ_ONLY_VARIABLE2_PPI* This, UINTN*,
                                            CHAR16*, EFI_GUID*) {
    auto* holder = reinterpret_cast<const PeiCore::VariablePpi*>(This);
    holder->self->NoteUnsupported("NextVariableName");
    return EFI_UNSUPPORTED;
  }
};

// The anchor, the descriptors and the variable PPI hold addresses of this object's own members, so
// the object must stay at one address once built; a copy would still point into the original.
PeiCore::PeiCore(Machine& machine) : machine_(machine) {
  table_.Hdr.Signature = PEI_SERVICES_SIGNATURE;
  // Major revision in the upper 16 bits and minor in the lower: 1.70 becomes 0x00010046.
  table_.Hdr.Revision = (1u << 16) | 70;
  table_.Hdr.HeaderSize = sizeof(EFI_PEI_SERVICES);
  table_.InstallPpi = SvcInstallPpi;
  table_.ReInstallPpi = SvcReInstallPpi;
  table_.LocatePpi = SvcLocatePpi;
  table_.NotifyPpi = SvcNotifyPpi;
  table_.GetBootMode = SvcGetBootMode;
  table_.SetBootMode = SvcSetBootMode;
  table_.GetHobList = SvcGetHobList;
  table_.CreateHob = SvcCreateHob;
  table_.FfsFindNextVolume = SvcFfsFindNextVolume;
  table_.FfsFindNextFile = SvcFfsFindNextFile;
  table_.FfsFindSectionData = SvcFfsFindSectionData;
  table_.InstallPeiMemory = SvcInstallPeiMemory;
  table_.AllocatePages = SvcAllocatePages;
  table_.AllocatePool = SvcAllocatePool;
  table_.CopyMem = SvcCopyMem;
  table_.SetMem = SvcSetMem;
  table_.ReportStatusCode = SvcReportStatusCode;
  table_.ResetSystem = SvcResetSystem;
  // These slots hold interface pointers, not functions, so no stub can answer or log their use; a
  // module has to test them for null.
  table_.CpuIo = nullptr;
  table_.PciCfg = nullptr;
  table_.FfsFindFileByName = SvcFfsFindFileByName;
  table_.FfsGetFileInfo = SvcFfsGetFileInfo;
  table_.FfsGetVolumeInfo = SvcFfsGetVolumeInfo;
  table_.RegisterForShadow = SvcRegisterForShadow;
  table_.FindSectionData3 = SvcFindSectionData3;
  table_.FfsGetFileInfo2 = SvcFfsGetFileInfo2;
  table_.ResetSystem2 = SvcResetSystem2;
  table_.FreePages = SvcFreePages;
  // From() treats a services pointer as the address of the anchor itself, so table must remain the
  // first member of Anchor, with self reachable behind it.
  anchor_.table = &table_;
  anchor_.self = this;

  stallPpi_.Resolution = 1;
  stallPpi_.Stall = PpiStall;
  // Each descriptor is a complete list of one entry; the terminate flag is what stops the walk in
  // Install. They are only prepared here, not installed.
  stallDescriptor_ = {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
                      &stallGuid_, &stallPpi_};
  variablePpi_.ppi.GetVariable = PeiCoreAccess::GetVariable;
  variablePpi_.ppi.NextVariableName = PeiCoreAccess::NextVariableName;
  variablePpi_.self = this;
  variableDescriptor_ = {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
                         &variableGuid_, &variablePpi_.ppi};
}

// Valid only for a services pointer that addresses a core's anchor. A pointer to some other
// variable holding the same table address would have no self behind it.
PeiCore& PeiCore::From(const EFI_PEI_SERVICES** services) {
  return *reinterpret_cast<const Anchor*>(services)->self;
}

// Keeps pointers to the caller's descriptors, not copies, so the descriptors and their GUIDs must
// stay alive and in place for as long as they are installed.
EFI_STATUS PeiCore::Install(const EFI_PEI_PPI_DESCRIPTOR* list) {
  if (list == nullptr) return EFI_INVALID_PARAMETER;
  // Validate the whole list before installing any of it; bounded, as a
  // list without its terminating flag would otherwise run on.
  constexpr int kMaxEntries = 64;
  int count = 0;
  for (const EFI_PEI_PPI_DESCRIPTOR* d = list;; ++d) {
    // Descriptors without the PPI flag, such as pure notification entries, make the whole list
    // invalid.
    if ((d->Flags & EFI_PEI_PPI_DESCRIPTOR_PPI) == 0 || d->Guid == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    ++count;
    if ((d->Flags & EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST) != 0) break;
    // Tested after the terminate flag, so a list of exactly 64 entries passes when its last one
    // carries the flag.
    if (count == kMaxEntries) return EFI_INVALID_PARAMETER;
  }
  // A GUID already present is not replaced; the new entry becomes a further instance that Locate
  // can reach by number.
  for (int i = 0; i < count; ++i) ppis_.push_back(list + i);
  return EFI_SUCCESS;
}

// Instances are numbered from 0 in installation order within one GUID. When none matches, the
// outputs are left as they were.
EFI_STATUS PeiCore::Locate(const EFI_GUID& guid, UINTN instance,
                           EFI_PEI_PPI_DESCRIPTOR** descriptor, VOID** ppi) const {
  UINTN seen = 0;
  for (const EFI_PEI_PPI_DESCRIPTOR* d : ppis_) {
    if (!GuidEqual(*d->Guid, guid)) continue;
    // The count rises on every GUID match, hit or not: for instance 1 the first match compares 0
    // and is skipped, the second compares 1 and is returned.
    if (seen++ != instance) continue;
    if (descriptor != nullptr) *descriptor = const_cast<EFI_PEI_PPI_DESCRIPTOR*>(d);
    *ppi = d->Ppi;
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

// A second call registers the same descriptor again, so Locate would then find it as instances 0
// and 1.
void PeiCore::InstallStallPpi() { Install(&stallDescriptor_); }
void PeiCore::InstallVariablePpi() { Install(&variableDescriptor_); }

void PeiCore::RemovePpi(const EFI_GUID& guid) {
  // Drops every instance of the GUID. The others keep their relative order, so their instance
  // numbers do not change.
  std::erase_if(ppis_, [&](const EFI_PEI_PPI_DESCRIPTOR* d) { return GuidEqual(*d->Guid, guid); });
}

// Draws on the same pool as the service but notes no service call. It still advances the
// allocation count, and so can be the request that an injected failure hits.
VOID* PeiCore::Allocate(UINTN size) {
  VOID* buffer = nullptr;
  return EfiError(AllocatePool(size, &buffer)) ? nullptr : buffer;
}

EFI_STATUS PeiCore::AllocatePool(UINTN size, VOID** buffer) {
  if (buffer == nullptr) return EFI_INVALID_PARAMETER;
  // Counts refused requests too, so the numbers in the log and in failAt_ run from 1 over every
  // request with a valid buffer pointer.
  ++allocations_;
  if (failAt_ && *failAt_ == allocations_) {
    machine_.Log().AddEvent(machine_.Clock().Now(), "pool",
                            fmt::format("allocation #{} of {} bytes refused (injected)",
                                        allocations_, size));
    // The injected failure fires once; a retry gets the next number and goes through the normal
    // checks.
    failAt_.reset();
    return EFI_OUT_OF_RESOURCES;
  }
  if (poolBytes_ + size > poolLimit_) {
    machine_.Log().AddEvent(machine_.Clock().Now(), "pool",
                            fmt::format("allocation #{} of {} bytes refused: pool exhausted",
                                        allocations_, size));
    return EFI_OUT_OF_RESOURCES;
  }
  uint8_t* memory = nullptr;
  if (arena_ != nullptr) {
    // Rounds the offset up to a multiple of 8: 13 becomes 20 & ~7 = 16. The address itself is
    // aligned only if the arena's base is. The padding uses arena space but is not added to
    // poolBytes_.
    const uint64_t at = (arenaUsed_ + 7) & ~uint64_t(7);
    if (at + size > arenaSize_) {
      machine_.Log().AddEvent(machine_.Clock().Now(), "pool",
                              fmt::format("allocation #{} of {} bytes refused: pool memory full",
                                          allocations_, size));
      return EFI_OUT_OF_RESOURCES;
    }
    memory = arena_ + at;
    arenaUsed_ = at + size;
  } else {
    // A request of 0 bytes still gets a one-byte block of its own. The vector owns the blocks, and
    // growing it moves only the owners, so addresses already handed out stay valid.
    pool_.push_back(std::make_unique<uint8_t[]>(size ? size : 1));
    memory = pool_.back().get();
  }
  // Gives both memory sources the same starting content; otherwise heap blocks would start as
  // zeros and arena blocks with whatever was there before.
  if (size != 0) std::memset(memory, kPoolFill, size);
  *buffer = memory;
  blocks_.push_back(PoolBlock{memory, size});
  poolBytes_ += size;
  return EFI_SUCCESS;
}

// Fixed-width fields make equal GUIDs give equal text and different ones different text, which
// lets the string stand in for the GUID in the variable map. Storing, removing and looking up must
// all use this same form.
std::string PeiCore::GuidKey(const EFI_GUID& g) {
  return fmt::format("{:08X}-{:04X}-{:04X}-{:02X}{:02X}-{:02X}{:02X}{:02X}{:02X}{:02X}{:02X}",
                     g.Data1, g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
                     g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
}

void PeiCore::SetVariable(const std::u16string& name, const EFI_GUID& guid,
                          std::vector<uint8_t> data, uint32_t attributes) {
  // Replaces both data and attributes when the name and GUID already exist; there is no append.
  variables_[{name, GuidKey(guid)}] = Variable{std::move(data), attributes};
}

void PeiCore::RemoveVariable(const std::u16string& name, const EFI_GUID& guid) {
  variables_.erase({name, GuidKey(guid)});
}

EFI_STATUS PeiCore::GetVariable(const CHAR16* name, const EFI_GUID* guid, UINT32* attributes,
                                UINTN* dataSize, VOID* data) {
  if (name == nullptr || guid == nullptr || dataSize == nullptr) return EFI_INVALID_PARAMETER;
  // Takes effect after the argument check but before the lookup, so even a missing variable
  // reports the injected status. It is not cleared here and applies to later calls as well.
  if (variableFault_) return *variableFault_;
  std::u16string key;
  // At most 1024 characters enter the key, which bounds the walk over a name that has no
  // terminator.
  for (size_t i = 0; name[i] != 0 && i < 1024; ++i) key.push_back(name[i]);
  auto it = variables_.find({key, GuidKey(*guid)});
  if (it == variables_.end()) return EFI_NOT_FOUND;
  const Variable& v = it->second;
  // Comes before the check of data so that a caller can ask for the size with a null buffer: with
  // *dataSize 0 and a 10-byte variable, it gets 10 back and EFI_BUFFER_TOO_SMALL. Attributes are
  // not written on this path.
  if (*dataSize < v.data.size()) {
    *dataSize = v.data.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  // Reached only when the stated size is sufficient. An empty variable has nothing to copy, so it
  // succeeds even with a null buffer.
  if (data == nullptr && !v.data.empty()) return EFI_INVALID_PARAMETER;
  if (!v.data.empty()) std::memcpy(data, v.data.data(), v.data.size());
  *dataSize = v.data.size();
  if (attributes != nullptr) *attributes = v.attributes;
  return EFI_SUCCESS;
}

void PeiCore::NoteUnsupported(const char* slot) {
  // Also noted as an ordinary call, so an unsupported service shows up in the call record as well
  // as in the event log.
  NoteCall(slot);
  machine_.Log().AddEvent(machine_.Clock().Now(), "pei",
                          fmt::format("unsupported service {} called", slot));
}

}  // namespace sim
