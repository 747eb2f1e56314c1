/*
 * Keeps one wide-character text per object and hands out all or part of it, converted to the code
 * page a caller names. StringQuerySize and StringExport follow the same path: enter the call, take
 * the state lock, cut the range, convert it with Narrow. A size queried with the same range and
 * code page therefore fits the export, provided the text does not change between the two calls.
 */
#include "testbed/velda/framework/string_object.h"

#include <cstring>

#include "sdk/velda/ids.h"
#include "testbed/velda/framework/calls.h"

namespace velda::testbed {
namespace {

// As a count this means "up to the end", so a part of exactly 65535 characters cannot be asked for
// by number.
constexpr uint32_t kWholeText = 0xFFFF;

std::string StringOp(int slot) { return "str." + std::to_string(slot); }

ObjectBase* CreateString(ObjectBase* parent, uint32_t interfaceId, uint32_t kindId, uint32_t) {
  return new StringObject(parent, interfaceId, kindId);
}

ObjectFactoryRegistrar g_stringFactory(kIidString, kAnyKind, &CreateString);

}  // namespace

StringObject* StringObject::From(const velda::IObject* object) {
  ObjectBase* base = ObjectBase::FromObject(object);
  // The downcast below is valid only for this class, so the interface id is checked first.
  if (!base || base->InterfaceId() != kIidString) return nullptr;
  return static_cast<StringObject*>(base);
}

std::wstring StringObject::Text() const {
  StateGuard guard(StateLock());
  return text_;
}

void StringObject::SetText(const std::wstring& text) {
  StateGuard guard(StateLock());
  text_ = text;
}

// Takes no lock, so the caller must hold the state lock. On false, out is left unwritten.
bool StringObject::Range(uint32_t position, uint32_t count, std::wstring* out) const {
  // A position equal to the length is allowed and gives an empty part.
  if (position > text_.size()) return false;
  size_t take = count == kWholeText ? text_.size() - position : count;
  // With 10 characters and position 4, kWholeText takes 6, while a count of 7 would end at 11 and
  // is refused, not shortened.
  if (position + take > text_.size()) return false;
  *out = text_.substr(position, take);
  return true;
}

result_t StringObject::StringCopyToProperty(uint32_t position, uint32_t count, velda::IObject* object,
                                            uint32_t propId) {
  result_t forced;
  if (EnterCall(StringOp(0), Self(), {position, count, propId}, "", &forced)) return forced;
  if (!object) return kErrInvalidArgument;
  std::wstring part;
  {
    // The part is copied out under the lock, which ends before the call into the target object.
    StateGuard guard(StateLock());
    if (!Range(position, count, &part)) return kErrOutOfRange;
  }
  // Through the target's own slot, as a caller of the framework would.
  return velda::System(object)->PropertySetStr(nullptr, propId, part.c_str(), 0, kCodePageUtf16);
}

result_t StringObject::StringExport(uint32_t* outSize, uint32_t range, void* buffer, uint32_t size,
                                    int32_t codePage, uint32_t flags) {
  result_t forced;
  if (EnterCall(StringOp(2), Self(), {range, size, static_cast<uint32_t>(codePage), flags}, "", &forced))
    return forced;
  if (!buffer) return kErrInvalidArgument;
  StateGuard guard(StateLock());
  std::wstring part;
  // The high 16 bits hold the position and the low 16 the count: 0x00020003 means three characters
  // from index 2, and 0x0000FFFF the whole text.
  if (!Range(range >> 16, range & 0xFFFF, &part)) return kErrOutOfRange;
  std::string bytes;
  if (!Narrow(part, codePage, &bytes)) return kErrInvalidArgument;
  // Nothing is copied when the buffer is too small; the caller gets the size needed and can try
  // again.
  if (bytes.size() > size) {
    if (outSize) *outSize = static_cast<uint32_t>(bytes.size());
    return kErrBufferTooSmall;
  }
  memcpy(buffer, bytes.data(), bytes.size());
  if (outSize) *outSize = static_cast<uint32_t>(bytes.size());
  return kOk;
}

result_t StringObject::StringImport(uint32_t* outSize, const void* text, uint32_t bytes, int32_t codePage,
                                    uint32_t flags) {
  result_t forced;
  if (EnterCall(StringOp(5), Self(), {bytes, static_cast<uint32_t>(codePage), flags}, "", &forced))
    return forced;
  std::wstring imported = Widen(text, bytes, codePage);
  StateGuard guard(StateLock());
  text_ = imported;
  // Reports the number of input bytes taken, not the length of the stored text.
  if (outSize) *outSize = bytes;
  return kOk;
}

result_t StringObject::StringQuerySize(uint32_t* outSize, uint32_t range, int32_t codePage, uint32_t flags) {
  result_t forced;
  if (EnterCall(StringOp(10), Self(), {range, static_cast<uint32_t>(codePage), flags}, "", &forced))
    return forced;
  if (!outSize) return kErrInvalidArgument;
  StateGuard guard(StateLock());
  std::wstring part;
  if (!Range(range >> 16, range & 0xFFFF, &part)) return kErrOutOfRange;
  std::string bytes;
  if (!Narrow(part, codePage, &bytes)) return kErrInvalidArgument;
  *outSize = static_cast<uint32_t>(bytes.size());
  return kOk;
}

// These slots answer without EnterCall, unlike the root's reserved slots.
result_t StringObject::StringReserved1() { return kErrNotImplemented; }
result_t StringObject::StringReserved3() { return kErrNotImplemented; }
result_t StringObject::StringReserved4() { return kErrNotImplemented; }
result_t StringObject::StringReserved6() { return kErrNotImplemented; }
result_t StringObject::StringReserved7() { return kErrNotImplemented; }
result_t StringObject::StringReserved8() { return kErrNotImplemented; }
result_t StringObject::StringReserved9() { return kErrNotImplemented; }

}  // namespace velda::testbed
