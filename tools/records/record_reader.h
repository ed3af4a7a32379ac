// The program's own reading of the records a bring-up leaves in pool
// memory, for either build of the module: the firmware image (4-byte
// pointers, physical addresses) and the host build (8-byte pointers, host
// addresses). Each record is its field list (tools/records/record_fields.h)
// laid out at natural alignment for the build's pointer size; a record is
// read only where the whole of it lies inside one pool block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/records/record_fields.h"

namespace sim {
class Machine;
}

namespace tools::records {

struct RecordSpec;

enum class Kind : uint8_t { Unsigned, Pointer, Record };

struct FieldType {
  Kind kind;
  uint32_t size;             // bytes of an unsigned field
  const RecordSpec* record;  // the record a nested field holds
};

struct FieldSpec {
  const char* name;
  FieldType type;
  uint32_t count;
};

struct RecordSpec {
  const char* name;
  const FieldSpec* fields;
  uint32_t fieldCount;
};

// The types a field list names.
struct U8 { static constexpr FieldType kType{Kind::Unsigned, 1, nullptr}; };
struct U16 { static constexpr FieldType kType{Kind::Unsigned, 2, nullptr}; };
struct U32 { static constexpr FieldType kType{Kind::Unsigned, 4, nullptr}; };
struct U64 { static constexpr FieldType kType{Kind::Unsigned, 8, nullptr}; };
struct Pointer { static constexpr FieldType kType{Kind::Pointer, 0, nullptr}; };

// Natural alignment: every unsigned field and pointer on a multiple of its
// size, a record on its strictest field's, a record's size rounded up to
// its alignment.
constexpr uint32_t AlignUp(uint32_t value, uint32_t align) { return (value + align - 1) / align * align; }
constexpr uint32_t RecordAlign(const RecordSpec& record, uint32_t pointerSize);
constexpr uint32_t RecordSize(const RecordSpec& record, uint32_t pointerSize);

constexpr uint32_t ElementSize(const FieldType& type, uint32_t pointerSize) {
  switch (type.kind) {
    case Kind::Unsigned: return type.size;
    case Kind::Pointer: return pointerSize;
    case Kind::Record: return RecordSize(*type.record, pointerSize);
  }
  return 0;
}

constexpr uint32_t ElementAlign(const FieldType& type, uint32_t pointerSize) {
  return type.kind == Kind::Record ? RecordAlign(*type.record, pointerSize)
                                   : ElementSize(type, pointerSize);
}

constexpr uint32_t RecordAlign(const RecordSpec& record, uint32_t pointerSize) {
  uint32_t align = 1;
  for (uint32_t k = 0; k < record.fieldCount; ++k) {
    const uint32_t a = ElementAlign(record.fields[k].type, pointerSize);
    if (a > align) align = a;
  }
  return align;
}

// Offset of field `field`; with field = fieldCount, the end of the last field.
constexpr uint32_t FieldOffset(const RecordSpec& record, uint32_t field, uint32_t pointerSize) {
  uint32_t offset = 0;
  for (uint32_t k = 0; k < record.fieldCount; ++k) {
    const FieldSpec& f = record.fields[k];
    offset = AlignUp(offset, ElementAlign(f.type, pointerSize));
    if (k == field) return offset;
    offset += ElementSize(f.type, pointerSize) * f.count;
  }
  return offset;
}

constexpr uint32_t RecordSize(const RecordSpec& record, uint32_t pointerSize) {
  return AlignUp(FieldOffset(record, record.fieldCount, pointerSize),
                 RecordAlign(record, pointerSize));
}

// One struct per record: `Field` names its fields (DisplayDeviceRecord::PortIndex),
// `kSpec` describes it.
#define FIRSTLIGHT_READER_FIELD_NAME(X, name, type, count) name,
#define FIRSTLIGHT_READER_FIELD_SPEC(X, name, type, count) FieldSpec{#name, type::kType, count},
#define FIRSTLIGHT_READER_RECORD(Name, FIELDS)                                       \
  struct Name {                                                                      \
    enum Field : uint32_t { FIELDS(FIRSTLIGHT_READER_FIELD_NAME, ~) };               \
    static constexpr FieldSpec kFields[] = {FIELDS(FIRSTLIGHT_READER_FIELD_SPEC, ~)}; \
    static constexpr RecordSpec kSpec{#Name, kFields, uint32_t(std::size(kFields))}; \
    static constexpr FieldType kType{Kind::Record, 0, &kSpec};                       \
  };
FIRSTLIGHT_RECORDS(FIRSTLIGHT_READER_RECORD)
#undef FIRSTLIGHT_READER_RECORD
#undef FIRSTLIGHT_READER_FIELD_SPEC
#undef FIRSTLIGHT_READER_FIELD_NAME

// Every record the reader knows, in the order of its list.
#define FIRSTLIGHT_READER_SPEC(Name, FIELDS) &Name::kSpec,
inline constexpr const RecordSpec* kAllRecords[] = {FIRSTLIGHT_RECORDS(FIRSTLIGHT_READER_SPEC)};
#undef FIRSTLIGHT_READER_SPEC

// The image allocates its driver context 224 bytes, whatever the fields take.
inline constexpr uint32_t kImageContextAllocation = 224;

// Pool memory as the module that ran addresses it.
class ModuleMemory {
 public:
  // A pool block, in the order of allocation.
  struct Block {
    uint64_t address;      // as the module sees it
    const uint8_t* bytes;  // null for a block the module could not address
    uint64_t size;
  };
  ModuleMemory(uint32_t pointerSize, uint32_t contextAllocation, std::vector<Block> blocks)
      : pointerSize_(pointerSize), contextAllocation_(contextAllocation), blocks_(std::move(blocks)) {}

  // The host build: host pointers, the host's pointer size, the context
  // allocated at the size of its fields.
  static ModuleMemory HostBuild(sim::Machine& machine);
  // The firmware image: 32-bit physical addresses of the machine's RAM.
  static ModuleMemory Image(sim::Machine& machine);

  uint32_t PointerSize() const { return pointerSize_; }
  uint32_t ContextAllocation() const { return contextAllocation_; }
  const std::vector<Block>& Blocks() const { return blocks_; }

  // The bytes at [address, address + size) when they lie inside one pool
  // block; null otherwise.
  const uint8_t* Bytes(uint64_t address, uint64_t size) const;
  // A little-endian unsigned value of `size` bytes (1 to 8), or nothing
  // outside the pool.
  std::optional<uint64_t> Unsigned(uint64_t address, uint32_t size) const;

 private:
  uint32_t pointerSize_;
  uint32_t contextAllocation_;
  std::vector<Block> blocks_;
};

// A record of kind R at an address, all of it inside a pool block.
template <typename R>
class Record {
 public:
  using Field = typename R::Field;

  static std::optional<Record> At(const ModuleMemory& memory, uint64_t address) {
    const uint8_t* bytes = memory.Bytes(address, RecordSize(R::kSpec, memory.PointerSize()));
    if (bytes == nullptr) return std::nullopt;
    return Record(memory, address, bytes);
  }
  // A record reads through its memory, which must outlive it.
  static std::optional<Record> At(const ModuleMemory&& memory, uint64_t address) = delete;

  static uint32_t Size(const ModuleMemory& memory) {
    return RecordSize(R::kSpec, memory.PointerSize());
  }
  static uint32_t Offset(const ModuleMemory& memory, Field field) {
    return FieldOffset(R::kSpec, field, memory.PointerSize());
  }

  uint64_t Address() const { return address_; }
  const ModuleMemory& Memory() const { return *memory_; }

  // The value of an unsigned or pointer field (element `index` of an array).
  uint64_t operator[](Field field) const { return Get(field, 0); }
  uint64_t Get(Field field, uint32_t index) const {
    const FieldSpec& f = Spec(field, index);
    if (f.type.kind == Kind::Record) throw std::logic_error(std::string(f.name) + " is a record");
    const uint32_t size = ElementSize(f.type, memory_->PointerSize());
    uint64_t value = 0;
    for (uint32_t b = 0; b < size; ++b) value |= uint64_t(bytes_[Place(field, index) + b]) << (8 * b);
    return value;
  }
  // Where a field (or element `index` of it) lies in the module's memory.
  uint64_t AddressOf(Field field, uint32_t index = 0) const {
    Spec(field, index);
    return address_ + Place(field, index);
  }
  // The bytes of an array of U8 fields.
  std::vector<uint8_t> BytesOf(Field field) const {
    const FieldSpec& f = Spec(field, 0);
    const uint8_t* at = bytes_ + Place(field, 0);
    return std::vector<uint8_t>(at, at + ElementSize(f.type, memory_->PointerSize()) * f.count);
  }
  // A record held in a field.
  template <typename N>
  Record<N> Nested(Field field, uint32_t index = 0) const {
    const FieldSpec& f = Spec(field, index);
    if (f.type.kind != Kind::Record || f.type.record != &N::kSpec) {
      throw std::logic_error(std::string(f.name) + " does not hold a " + N::kSpec.name);
    }
    return Record<N>(*memory_, AddressOf(field, index), bytes_ + Place(field, index));
  }

 private:
  template <typename>
  friend class Record;
  Record(const ModuleMemory& memory, uint64_t address, const uint8_t* bytes)
      : memory_(&memory), address_(address), bytes_(bytes) {}
  static const FieldSpec& Spec(Field field, uint32_t index) {
    if (field >= R::kSpec.fieldCount || index >= R::kSpec.fields[field].count) {
      throw std::logic_error(std::string(R::kSpec.name) + ": no such field element");
    }
    return R::kSpec.fields[field];
  }
  uint32_t Place(Field field, uint32_t index) const {
    const uint32_t ps = memory_->PointerSize();
    return FieldOffset(R::kSpec, field, ps) + index * ElementSize(R::kSpec.fields[field].type, ps);
  }

  const ModuleMemory* memory_;
  uint64_t address_;
  const uint8_t* bytes_;
};

// The records on a list whose head lies at `head` and whose nodes are the
// `link` field of each record, in order. A head whose forward link is null
// was never made a list: no records. The walk stops after 64 records, or at
// a link that leads to a record not wholly in pool memory; `problem` then
// says why.
template <typename R>
std::vector<Record<R>> WalkList(const ModuleMemory& memory, uint64_t head, typename R::Field link,
                                std::optional<std::string>& problem) {
  constexpr int kMaxListNodes = 64;
  std::vector<Record<R>> out;
  const uint32_t ps = memory.PointerSize();
  const std::optional<uint64_t> first =
      memory.Unsigned(head + FieldOffset(ListEntryRecord::kSpec, ListEntryRecord::Forward, ps), ps);
  if (!first) {
    problem = "its head lies outside pool memory";
    return out;
  }
  const uint32_t linkOffset = FieldOffset(R::kSpec, link, ps);
  uint64_t node = *first;
  if (node == 0) return out;
  while (node != head) {
    if (out.size() == kMaxListNodes) {
      problem = "more than 64 records; the rest are not shown";
      return out;
    }
    const std::optional<Record<R>> record = Record<R>::At(memory, node - linkOffset);
    if (!record) {
      problem = "a link leads outside pool memory";
      return out;
    }
    out.push_back(*record);
    node = record->template Nested<ListEntryRecord>(link)[ListEntryRecord::Forward];
  }
  return out;
}
template <typename R>
std::vector<Record<R>> WalkList(const ModuleMemory&& memory, uint64_t head, typename R::Field link,
                                std::optional<std::string>& problem) = delete;

}  // namespace tools::records
