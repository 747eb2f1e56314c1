// The record base. Everything exchanged with the product is a record: a
// cSerializable whose first member after the vtable is the header word, and
// whose type the framework knows by its serid. Its twelve virtual operations
// are in the framework's slot order.
//
// A record type is declared once, with its fields in the product's order and
// widths, and SER_RECORD naming its serid, its nearest base and the base
// levels it accepts as a source when assigned from a record of another type:
//
//   class cTaskSettings : public cPolicySettings {
//     SER_RECORD(cTaskSettings, 0x200, cPolicySettings, cPolicySettings);
//     uint32_t m_flags = 0;
//     cRecString m_name;
//   };
//   SER_SIZE(cTaskSettings, 0x40);
//
// A record copies level by level with C++ copy assignment: the base's copy
// assignment never copies the header word, so a record's implicit one copies
// every field of every level but that. Records are not synchronised; the
// caller owns the thread.
#pragma once

#include <cstdint>
#include <type_traits>

#include "common/records/framework_services.h"

class cSerializable {
 public:
  static constexpr uint32_t eSerId = 0xFFFFFFFF;

  cSerializable() = default;
  // Copies and moves build a fresh header word; nothing else to take.
  cSerializable(const cSerializable&) noexcept {}
  // Assign never copies the header word.
  cSerializable& operator=(const cSerializable&) { return *this; }

  virtual uint32_t GetSerId() const;                                           // 0
  virtual bool IsBasedOn(uint32_t serid) const;                                // 1
  virtual int32_t Assign(const cSerializable* source, bool exactOnly, bool checkOnly);  // 2
  virtual int32_t CopyTo(cSerializable* destination, bool exactOnly) const;   // 3
  virtual uint32_t GetSize() const;                                            // 4
  virtual uint32_t Reserved5() const;                                          // 5
  virtual void Clear();                                                        // 6
  virtual int32_t Reset();                                                     // 7
  virtual void OnStreamEvent(void* context, uint32_t eventCode);               // 8
  virtual void OnStreamEvent2(void* context, uint32_t eventCode);              // 9
  virtual void* GetAdaptedObject();                                            // 10
  virtual const void* GetAdaptedObjectConst() const;                           // 11

  uint32_t m_headerWord = 1;

 protected:
  // Records are destroyed by their descriptor's factory, which knows the type.
  ~cSerializable() = default;
};
static_assert(sizeof(cSerializable) == 8, "vtable and header word");

namespace qvr::records {

// The assignment rule of every record type Self: a source based on Self's
// serid is copied whole; otherwise, unless exactOnly, the first accepted base
// level (nearest first) on whose serid the source is based is copied with the
// levels below it. Nothing changes with checkOnly or on failure.
template <class Self, class... Accepted>
int32_t AssignLevels(Self& self, const cSerializable* source, bool exactOnly, bool checkOnly) {
  if (source->IsBasedOn(Self::eSerId)) {
    if (!checkOnly) self = static_cast<const Self&>(*source);
    return kOk;
  }
  if (exactOnly) return kErrOtherType;
  bool taken = false;
  auto tryLevel = [&](auto* level) {
    using Level = std::remove_pointer_t<decltype(level)>;
    if (taken || !source->IsBasedOn(Level::eSerId)) return;
    taken = true;
    if (!checkOnly) static_cast<Level&>(self) = static_cast<const Level&>(*source);
  };
  (tryLevel(static_cast<Accepted*>(nullptr)), ...);
  (void)tryLevel;  // a type that accepts no base level never calls it
  return taken ? kOk : kErrCannotAssign;
}

}  // namespace qvr::records

// What every record type declares alike: its serid, its nearest base, the
// chain answers that follow from them, CopyTo and the declared size.
#define SER_RECORD_COMMON(Self, serid, Base)                                             \
 public:                                                                                \
  static constexpr uint32_t eSerId = (serid);                                          \
  using tSerBase = Base;                                                               \
  uint32_t GetSerId() const override { return eSerId; }                                \
  bool IsBasedOn(uint32_t id) const override { return id == eSerId || Base::IsBasedOn(id); } \
  int32_t CopyTo(cSerializable* destination, bool exactOnly) const override {          \
    return destination->Assign(this, exactOnly, false);                                \
  }                                                                                    \
  uint32_t GetSize() const override { return sizeof(Self); }

// Inside the class body of a record type: its serid, its nearest base and
// the base levels it accepts from sources of other types (nearest first).
#define SER_RECORD(Self, serid, Base, ...)                                               \
  SER_RECORD_COMMON(Self, serid, Base)                                                 \
  int32_t Assign(const cSerializable* source, bool exactOnly, bool checkOnly) override { \
    return ::qvr::records::AssignLevels<Self, ##__VA_ARGS__>(*this, source, exactOnly, checkOnly); \
  }

// Like SER_RECORD for a type that, from a source of another type, falls back
// on its base's own rule with exact-only cleared.
#define SER_RECORD_THEN_BASE(Self, serid, Base)                                          \
  SER_RECORD_COMMON(Self, serid, Base)                                                 \
  int32_t Assign(const cSerializable* source, bool exactOnly, bool checkOnly) override { \
    if (!source->IsBasedOn(eSerId)) return Base::Assign(source, false, checkOnly);     \
    if (!checkOnly) *this = static_cast<const Self&>(*source);                         \
    return ::qvr::records::kOk;                                                        \
  }

// After the class: the declared size, which the framework compares with the
// descriptor's.
#define SER_SIZE(Self, bytes) \
  static_assert(sizeof(Self) == (bytes), #Self " must keep the product's layout")

// Inside the class body of a record kept in a cVector: copies as the record
// declares them by default, and a move that cannot throw, so that a growing
// vector hands its elements' strings, vectors and holders to their new place
// instead of copying them on the heap. The record declares its own default
// constructor.
#define SER_VECTOR_ELEMENT(Self)   \
  Self(const Self&) = default;     \
  Self(Self&&) noexcept = default; \
  Self& operator=(const Self&) = default
