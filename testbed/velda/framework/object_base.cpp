/*
 * Runs the object-system slots shared by the framework's objects, over two process-wide tables:
 * factories by interface and kind, and live objects by own-interface address. A slot passes
 * through Enter before it has any effect, and a forced result ends the call there. Creation picks
 * a factory, whose new object enters the live table and its parent's child list through SetSelf;
 * it is then finished at once or left for ObjectCreateDone. The property setter slots meet in
 * StoreProperty, where the kind's hook sees the bytes before they are kept. Closing goes children
 * first, then the object's own hook, then unlinking and deletion.
 */
#include "testbed/velda/framework/object_base.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "testbed/velda/framework/calls.h"
#include "testbed/velda/framework/heap.h"

namespace velda::testbed {
namespace {

// interfaceId is matched exactly, while kindId may be kAnyKind. CreateChild reads a null from
// create as out of memory.
struct FactoryEntry {
  uint32_t interfaceId;
  uint32_t kindId;
  ObjectFactoryFn create;
};

// Built on first use because registrars can be static objects in other source files, whose
// initialization order is not fixed. Callers hold the state lock while they use the reference.
std::vector<FactoryEntry>& Factories() {
  static auto* factories = new std::vector<FactoryEntry>;
  return *factories;
}

// Every live object by the address of its own interface, the root included.
std::unordered_map<const velda::IObject*, ObjectBase*>& Live() {
  // Never freed, so an object destroyed late in process exit can still erase its entry.
  static auto* live = new std::unordered_map<const velda::IObject*, ObjectBase*>;
  return *live;
}

// Two passes let an exact kind win over kAnyKind whatever the order of registration. With (10,
// kAnyKind) registered before (10, 3), kind 3 still gets its own factory and kind 7 gets the
// general one. Call with the state lock held.
ObjectFactoryFn FindFactory(uint32_t interfaceId, uint32_t kindId) {
  for (const FactoryEntry& f : Factories())
    if (f.interfaceId == interfaceId && f.kindId == kindId) return f.create;
  for (const FactoryEntry& f : Factories())
    if (f.interfaceId == interfaceId && f.kindId == kAnyKind) return f.create;
  return nullptr;
}

// Not for kCodePageUtf16: both converters below handle that value themselves and return before
// they get here.
UINT WinCodePage(int32_t codePage) { return codePage == kCodePageNarrow ? CP_ACP : static_cast<UINT>(codePage); }

}  // namespace

// bytes counts bytes, not characters, and 0 means the text is NUL-terminated. Trailing NULs are
// dropped, so a caller may count the terminator or not: UTF-16 "ab" passed as 4 or as 6 bytes
// gives the same two characters. NULs inside a counted text stay.
std::wstring Widen(const void* text, uint32_t bytes, int32_t codePage) {
  if (!text) return std::wstring();
  if (codePage == kCodePageUtf16) {
    const wchar_t* w = static_cast<const wchar_t*>(text);
    // An odd last byte is ignored: 7 bytes make 3 units.
    size_t n = bytes ? bytes / sizeof(wchar_t) : std::wcslen(w);
    std::wstring s(w, n);
    while (!s.empty() && s.back() == L'\0') s.pop_back();
    return s;
  }
  const char* c = static_cast<const char*>(text);
  int n = static_cast<int>(bytes ? bytes : std::strlen(c));
  while (n > 0 && c[n - 1] == '\0') --n;
  if (n == 0) return std::wstring();
  // The first call only measures. With an explicit length no terminator is counted, so wn is
  // exactly the length of the result; a failed conversion gives 0 and so an empty string.
  int wn = ::MultiByteToWideChar(WinCodePage(codePage), 0, c, n, nullptr, 0);
  std::wstring s(static_cast<size_t>(wn), L'\0');
  ::MultiByteToWideChar(WinCodePage(codePage), 0, c, n, &s[0], wn);
  return s;
}

// The result includes its terminator, and its size is in bytes: "ab" becomes 6 bytes in UTF-16 and
// 3 in a single-byte code page. On false, *out is left as it was.
bool Narrow(const std::wstring& text, int32_t codePage, std::string* out) {
  if (codePage == kCodePageUtf16) {
    out->assign(reinterpret_cast<const char*>(text.c_str()), (text.size() + 1) * sizeof(wchar_t));
    return true;
  }
  int n = ::WideCharToMultiByte(WinCodePage(codePage), 0, text.c_str(), static_cast<int>(text.size()), nullptr,
                                0, nullptr, nullptr);
  // Empty text also measures 0, so 0 is a failure only when there was something to convert.
  if (n == 0 && !text.empty()) return false;
  out->assign(static_cast<size_t>(n), '\0');
  if (n) ::WideCharToMultiByte(WinCodePage(codePage), 0, text.c_str(), static_cast<int>(text.size()), &(*out)[0],
                               n, nullptr, nullptr);
  out->push_back('\0');
  return true;
}

// Duplicates are not checked: for the same pair of ids the entry registered first keeps winning in
// FindFactory.
ObjectFactoryRegistrar::ObjectFactoryRegistrar(uint32_t interfaceId, uint32_t kindId, ObjectFactoryFn create) {
  StateGuard guard(StateLock());
  Factories().push_back(FactoryEntry{interfaceId, kindId, create});
}

// Enters no table yet, since the address of the own interface is known only to the derived Object,
// which passes it to SetSelf.
ObjectBase::ObjectBase(ObjectBase* parent, uint32_t interfaceId, uint32_t kindId)
    : parent_(parent), interfaceId_(interfaceId), kindId_(kindId) {}

// Removes only the live-table entry; the link from the parent is taken out earlier, by CloseTree.
ObjectBase::~ObjectBase() {
  StateGuard guard(StateLock());
  Live().erase(self_);
}

// The own interface is the first base of Object and ObjectBase the second, so their addresses
// differ. This entry is what leads from the pointer callers hold back to the ObjectBase.
void ObjectBase::SetSelf(velda::IObject* self) {
  StateGuard guard(StateLock());
  self_ = self;
  Live()[self] = this;
  if (parent_) parent_->children_.push_back(this);
}

// Compares the address without dereferencing it, so a foreign pointer simply gives null. The lock
// ends with the call, so the caller must make sure the object is not closed while using the
// result.
ObjectBase* ObjectBase::FromObject(const velda::IObject* object) {
  StateGuard guard(StateLock());
  auto it = Live().find(object);
  return it == Live().end() ? nullptr : it->second;
}

// A snapshot in no particular order, holding unfinished objects too, with their Created() state.
std::vector<ObjectInfo> LiveObjectInfos() {
  StateGuard guard(StateLock());
  std::vector<ObjectInfo> infos;
  for (auto& entry : Live()) {
    ObjectBase* o = entry.second;
    if (!o->Parent() && o->InterfaceId() == 0) continue;  // the root
    infos.push_back(ObjectInfo{o->Self(), o->InterfaceId(), o->KindId(), o->Created()});
  }
  return infos;
}

// True means a result was forced: the caller returns *forced and does nothing else.
bool ObjectBase::Enter(int slot, std::initializer_list<uint32_t> args, result_t* forced, const std::string& text) {
  return EnterCall(SysOp(slot), self_, args, text, forced);
}

// The call is recorded and can be forced like any other; only an unforced one ends in
// kErrNotImplemented.
result_t ObjectBase::ReservedSlot(int slot) {
  result_t forced;
  if (Enter(slot, {}, &forced)) return forced;
  return kErrNotImplemented;
}

// Copies under the lock, so the bytes stay valid if the property changes later. When it is absent,
// *bytes is untouched.
bool ObjectBase::GetProperty(uint32_t propId, std::string* bytes) const {
  StateGuard guard(StateLock());
  auto it = properties_.find(propId);
  if (it == properties_.end()) return false;
  *bytes = it->second;
  return true;
}

// Writes straight to the table: unlike the setter slots, it records no call and does not run
// OnPropertySet.
void ObjectBase::SetProperty(uint32_t propId, const void* data, size_t size) {
  StateGuard guard(StateLock());
  properties_[propId].assign(static_cast<const char*>(data), size);
}

void ObjectBase::RemoveProperty(uint32_t propId) {
  StateGuard guard(StateLock());
  properties_.erase(propId);
}

// An absent property and an empty string look the same here; GetProperty tells them apart.
std::wstring ObjectBase::GetStringProperty(uint32_t propId) const {
  std::string bytes;
  if (!GetProperty(propId, &bytes)) return std::wstring();
  return Widen(bytes.data(), static_cast<uint32_t>(bytes.size()), kCodePageUtf16);
}

// Callers hold the state lock, as the table is written directly. The hook gets the bytes by
// reference, so what it leaves there is what is stored; if it refuses, the earlier value stays.
result_t ObjectBase::StoreProperty(uint32_t propId, std::string bytes) {
  result_t r = OnPropertySet(propId, bytes);
  if (Failed(r)) return r;
  properties_[propId] = std::move(bytes);
  return kOk;
}

// Call without the state lock: it is taken only around the list changes, so OnClose runs outside
// it.
void ObjectBase::CloseTree() {
  std::vector<ObjectBase*> children;
  {
    StateGuard guard(StateLock());
    // Taking the whole list first means that closing a child cannot alter the list being walked.
    children.swap(children_);
  }
  for (ObjectBase* child : children) {
    // With no parent, the child skips the unlinking step further down.
    child->parent_ = nullptr;
    child->CloseTree();
  }
  // The children are already closed here, while this object is still in the live table and in its
  // parent's list.
  OnClose();
  {
    StateGuard guard(StateLock());
    if (parent_) {
      auto& siblings = parent_->children_;
      siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
  }
  // A kept object is already unlinked from its parent but stays in the live table until its
  // destructor runs.
  if (KeepAfterClose()) return;
  delete this;
}

// --- properties ---

result_t ObjectBase::PropertyGet(uint32_t* outSize, uint32_t propId, void* buffer, uint32_t size) {
  result_t forced;
  if (Enter(0, {propId, size}, &forced)) return forced;
  StateGuard guard(StateLock());
  auto it = properties_.find(propId);
  if (it == properties_.end()) return kErrPropertyNotFound;
  uint32_t needed = static_cast<uint32_t>(it->second.size());
  // A size query: it succeeds without copying anything.
  if (!buffer || size == 0) {
    if (outSize) *outSize = needed;
    return kOk;
  }
  // Nothing is copied in part: a 12-byte property read with size 8 fails and reports 12.
  if (size < needed) {
    if (outSize) *outSize = needed;
    return kErrBufferTooSmall;
  }
  std::memcpy(buffer, it->second.data(), needed);
  if (outSize) *outSize = needed;
  return kOk;
}

// There is no separate error result: a forced result comes back as the value, and an absent
// property reads as 0.
uint32_t ObjectBase::PropertyGetDword(uint32_t propId) {
  result_t forced;
  if (Enter(4, {propId}, &forced)) return static_cast<uint32_t>(forced);
  StateGuard guard(StateLock());
  auto it = properties_.find(propId);
  uint32_t value = 0;
  // Copies at most four bytes into a zeroed value, so a shorter property fills the low bytes and a
  // longer one gives its first four.
  if (it != properties_.end()) std::memcpy(&value, it->second.data(), std::min<size_t>(4, it->second.size()));
  return value;
}

result_t ObjectBase::PropertySet(uint32_t* outSize, uint32_t propId, const void* buffer, uint32_t size) {
  result_t forced;
  if (Enter(6, {propId, size}, &forced)) return forced;
  if (!buffer && size) return kErrInvalidArgument;
  StateGuard guard(StateLock());
  result_t r = StoreProperty(propId, std::string(static_cast<const char*>(buffer), size));
  // Reports the size passed in, even when the hook changed the stored bytes.
  if (Succeeded(r) && outSize) *outSize = size;
  return r;
}

result_t ObjectBase::PropertySetBool(uint32_t propId, uint32_t value) {
  result_t forced;
  if (Enter(7, {propId, value}, &forced)) return forced;
  StateGuard guard(StateLock());
  // Stored as four bytes holding 0 or 1, so a value of 7 reads back as 1 through PropertyGetDword;
  // the call record keeps the 7.
  uint32_t flag = value ? 1 : 0;
  return StoreProperty(propId, std::string(reinterpret_cast<const char*>(&flag), sizeof flag));
}

result_t ObjectBase::PropertySetDword(uint32_t propId, uint32_t value) {
  result_t forced;
  if (Enter(10, {propId, value}, &forced)) return forced;
  StateGuard guard(StateLock());
  return StoreProperty(propId, std::string(reinterpret_cast<const char*>(&value), sizeof value));
}

result_t ObjectBase::PropertyGetStr(uint32_t* outSize, uint32_t propId, void* buffer, uint32_t size,
                                    int32_t codePage) {
  result_t forced;
  if (Enter(57, {propId, size, static_cast<uint32_t>(codePage)}, &forced)) return forced;
  std::string stored;
  if (!GetProperty(propId, &stored)) return kErrPropertyNotFound;
  std::string converted;
  if (!Narrow(Widen(stored.data(), static_cast<uint32_t>(stored.size()), kCodePageUtf16), codePage, &converted))
    return kErrInvalidArgument;
  uint32_t needed = static_cast<uint32_t>(converted.size());
  // Set before the buffer checks, so a size query, a short buffer and a full read all report the
  // needed bytes, terminator included.
  if (outSize) *outSize = needed;
  if (!buffer || size == 0) return kOk;
  if (size < needed) return kErrBufferTooSmall;
  std::memcpy(buffer, converted.data(), needed);
  return kOk;
}

result_t ObjectBase::PropertySetStr(uint32_t* outSize, uint32_t propId, const void* text, uint32_t bytes,
                                    int32_t codePage) {
  // Converted ahead of Enter because the call record carries the text. Null text gives an empty
  // string here and is refused only after the call is recorded.
  std::wstring value = Widen(text, bytes, codePage);
  std::string printable;
  Narrow(value, kCodePageNarrow, &printable);
  // Drops the terminator Narrow adds; after a failed conversion the string is still empty and
  // there is nothing to drop.
  if (!printable.empty()) printable.pop_back();
  result_t forced;
  if (Enter(58, {propId, bytes, static_cast<uint32_t>(codePage)}, &forced, printable)) return forced;
  if (!text) return kErrInvalidArgument;
  StateGuard guard(StateLock());
  // Always stored with one terminator, whether or not the caller's byte count included it.
  std::string stored(reinterpret_cast<const char*>(value.c_str()), (value.size() + 1) * sizeof(wchar_t));
  result_t r = StoreProperty(propId, std::move(stored));
  if (Succeeded(r) && outSize) *outSize = bytes;
  return r;
}

void* ObjectBase::PropertyGetPtr(uint32_t propId) {
  result_t forced;
  // A forced result has no place in a pointer return, so it shows as null.
  if (Enter(62, {propId}, &forced)) return nullptr;
  StateGuard guard(StateLock());
  auto it = properties_.find(propId);
  void* value = nullptr;
  if (it != properties_.end()) std::memcpy(&value, it->second.data(), std::min(sizeof value, it->second.size()));
  return value;
}

result_t ObjectBase::PropertySetPtr(uint32_t propId, void* value) {
  result_t forced;
  // Call arguments are 32 bits wide, so a 64-bit build records only the low half of the pointer;
  // the property keeps all of it.
  if (Enter(64, {propId, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value))}, &forced)) return forced;
  StateGuard guard(StateLock());
  return StoreProperty(propId, std::string(reinterpret_cast<const char*>(&value), sizeof value));
}

// --- creation and close ---

result_t ObjectBase::CreateChild(velda::IObject** out, uint32_t interfaceId, uint32_t kindId, uint32_t subtype,
                                 bool finish, int slot) {
  result_t forced;
  if (Enter(slot, {interfaceId, kindId, subtype}, &forced)) return forced;
  if (!out) return kErrInvalidArgument;
  ObjectFactoryFn create;
  {
    StateGuard guard(StateLock());
    // The lock covers the lookup only, because the new object's constructor takes it in SetSelf
    // and the creation hook is run without it.
    create = FindFactory(interfaceId, kindId);
  }
  if (!create) return kErrNotSupported;
  ObjectBase* child = create(this, interfaceId, kindId, subtype);
  if (!child) return kErrOutOfMemory;
  if (finish) {
    // Set before the hook, so in one-step creation OnCreateDone already sees Created() as true;
    // ObjectCreateDone sets it only after success.
    child->created_ = true;
    result_t r = child->OnCreateDone();
    if (Failed(r)) {
      // The failed child is already in its parent's list and the live table, so it is closed like
      // any other object, and *out stays unset.
      child->CloseTree();
      return r;
    }
  }
  *out = child->Self();
  return kOk;
}

result_t ObjectBase::ObjectCreate(velda::IObject** out, uint32_t interfaceId, uint32_t kindId, uint32_t subtype) {
  // Leaves the child unfinished, so its properties can be set before ObjectCreateDone runs the
  // hook that uses them.
  return CreateChild(out, interfaceId, kindId, subtype, false, 19);
}

result_t ObjectBase::ObjectCreateQuick(velda::IObject** out, uint32_t interfaceId, uint32_t kindId,
                                       uint32_t subtype) {
  return CreateChild(out, interfaceId, kindId, subtype, true, 45);
}

result_t ObjectBase::ObjectCreateDone() {
  result_t forced;
  if (Enter(20, {}, &forced)) return forced;
  // Finishing succeeds once. A failed hook leaves created_ false, so the caller can correct the
  // properties and try again.
  if (created_) return kErrInvalidState;
  result_t r = OnCreateDone();
  if (Succeeded(r)) created_ = true;
  return r;
}

result_t ObjectBase::ObjectClose() {
  result_t forced;
  if (Enter(23, {}, &forced)) return forced;
  if (!parent_ && interfaceId_ == 0) return kErrProhibited;  // the root stays
  // This normally deletes the object, so no member may be used after it.
  CloseTree();
  return kOk;
}

// --- messages and trace level ---

result_t ObjectBase::Message(uint32_t msgClass, uint32_t msgId, velda::IObject* context, void* buffer,
                             uint32_t* size) {
  result_t forced;
  if (Enter(28, {msgClass, msgId}, &forced)) return forced;
  return OnMessage(msgClass, msgId, context, buffer, size);
}

result_t ObjectBase::OnMessage(uint32_t, uint32_t, velda::IObject*, void*, uint32_t*) { return kErrNotImplemented; }

result_t ObjectBase::TraceLevelSet(uint32_t op, uint32_t level, uint32_t minLevel) {
  result_t forced;
  if (Enter(32, {op, level, minLevel}, &forced)) return forced;
  // Only this one operation is accepted, and minLevel is recorded but not stored.
  if (op != kTraceLevelSetOp) return kErrInvalidArgument;
  StateGuard guard(StateLock());
  traceLevel_ = level;
  return kOk;
}

// --- heap ---

result_t ObjectBase::ObjHeapAlloc(void** out, uint32_t size) {
  result_t forced;
  if (Enter(52, {size}, &forced)) return forced;
  // The heap is not told which object asked, so closing the object does not release the block.
  return heap::Allocate(out, size);
}

result_t ObjectBase::ObjHeapRealloc(void** out, void* old, uint32_t size) {
  result_t forced;
  if (Enter(53, {size}, &forced)) return forced;
  return heap::Reallocate(out, old, size);
}

result_t ObjectBase::ObjHeapFree(void* block) {
  result_t forced;
  if (Enter(54, {}, &forced)) return forced;
  return heap::Release(block);
}

// --- reserved slots ---

result_t ObjectBase::Reserved1() { return ReservedSlot(1); }
// The number passed must match the slot's position in the interface, since it names the call in
// the record and selects which call a forced result applies to.
result_t ObjectBase::Reserved2() { return ReservedSlot(2); }
result_t ObjectBase::Reserved3() { return ReservedSlot(3); }
result_t ObjectBase::Reserved5() { return ReservedSlot(5); }
result_t ObjectBase::Reserved8() { return ReservedSlot(8); }
result_t ObjectBase::Reserved9() { return ReservedSlot(9); }
result_t ObjectBase::Reserved11() { return ReservedSlot(11); }
result_t ObjectBase::Reserved12() { return ReservedSlot(12); }
result_t ObjectBase::Reserved13() { return ReservedSlot(13); }
result_t ObjectBase::Reserved14() { return ReservedSlot(14); }
result_t ObjectBase::Reserved15() { return ReservedSlot(15); }
result_t ObjectBase::Reserved16() { return ReservedSlot(16); }
result_t ObjectBase::Reserved17() { return ReservedSlot(17); }
result_t ObjectBase::Reserved18() { return ReservedSlot(18); }
result_t ObjectBase::Reserved21() { return ReservedSlot(21); }
result_t ObjectBase::Reserved22() { return ReservedSlot(22); }
result_t ObjectBase::Reserved24() { return ReservedSlot(24); }
result_t ObjectBase::Reserved25() { return ReservedSlot(25); }
result_t ObjectBase::Reserved26() { return ReservedSlot(26); }
result_t ObjectBase::Reserved27() { return ReservedSlot(27); }
result_t ObjectBase::Reserved29() { return ReservedSlot(29); }
result_t ObjectBase::Reserved30() { return ReservedSlot(30); }
result_t ObjectBase::Reserved31() { return ReservedSlot(31); }
result_t ObjectBase::Reserved33() { return ReservedSlot(33); }
result_t ObjectBase::Reserved34() { return ReservedSlot(34); }
result_t ObjectBase::Reserved35() { return ReservedSlot(35); }
result_t ObjectBase::Reserved36() { return ReservedSlot(36); }
result_t ObjectBase::Reserved37() { return ReservedSlot(37); }
result_t ObjectBase::Reserved38() { return ReservedSlot(38); }
result_t ObjectBase::Reserved39() { return ReservedSlot(39); }
result_t ObjectBase::MsgHandlerListRegister(const velda::MsgHandlerEntry* entries, uint32_t count) {
  result_t forced;
  if (Enter(40, {count}, &forced)) return forced;
  // The list goes to the hook as received, so a kind that overrides it must check entries against
  // count itself.
  return OnHandlerList(true, entries, count);
}
result_t ObjectBase::MsgHandlerListUnregister(const velda::MsgHandlerEntry* entries, uint32_t count) {
  result_t forced;
  if (Enter(41, {count}, &forced)) return forced;
  return OnHandlerList(false, entries, count);
}
result_t ObjectBase::Reserved42() { return ReservedSlot(42); }
result_t ObjectBase::Reserved43() { return ReservedSlot(43); }
result_t ObjectBase::Reserved44() { return ReservedSlot(44); }
result_t ObjectBase::Reserved46() { return ReservedSlot(46); }
result_t ObjectBase::Reserved47() { return ReservedSlot(47); }
result_t ObjectBase::Reserved48() { return ReservedSlot(48); }
result_t ObjectBase::Reserved49() { return ReservedSlot(49); }
result_t ObjectBase::Reserved50() { return ReservedSlot(50); }
result_t ObjectBase::Reserved51() { return ReservedSlot(51); }
result_t ObjectBase::Reserved55() { return ReservedSlot(55); }
result_t ObjectBase::Reserved56() { return ReservedSlot(56); }
result_t ObjectBase::Reserved59() { return ReservedSlot(59); }
result_t ObjectBase::Reserved60() { return ReservedSlot(60); }
result_t ObjectBase::Reserved61() { return ReservedSlot(61); }
result_t ObjectBase::Reserved63() { return ReservedSlot(63); }

}  // namespace velda::testbed
