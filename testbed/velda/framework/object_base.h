// Framework objects of the simulated framework: the object-system interface
// implemented once for every object (properties by id, child creation in one
// and two steps, close, messages, trace level, the heap), the table of live
// objects, and the table of object factories by interface and kind id
// through which each part of the framework adds its kinds of objects.
//
// A kind of object is a class `Object<IOwn>` (its own interface first, the
// object-system interface second) registered with an ObjectFactoryRegistrar
// in its own source file. Its hooks (OnPropertySet, OnCreateDone, OnMessage,
// OnClose) give it its behaviour; the properties stay in the plain table.
//
// Threading: every slot takes the state lock; callbacks are never made
// while it is held.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sdk/velda/object.h"
#include "testbed/velda/control.h"

namespace velda::testbed {

class ObjectBase : public velda::ISystem {
 public:
  ObjectBase(ObjectBase* parent, uint32_t interfaceId, uint32_t kindId);
  ObjectBase(const ObjectBase&) = delete;
  ObjectBase& operator=(const ObjectBase&) = delete;

  velda::IObject* Self() const { return self_; }
  ObjectBase* Parent() const { return parent_; }
  uint32_t InterfaceId() const { return interfaceId_; }
  uint32_t KindId() const { return kindId_; }
  bool Created() const { return created_; }
  uint32_t TraceLevel() const { return traceLevel_; }

  // The plain property table: raw bytes by id (strings as UTF-16 with NUL).
  bool GetProperty(uint32_t propId, std::string* bytes) const;
  void SetProperty(uint32_t propId, const void* data, size_t size);
  void RemoveProperty(uint32_t propId);
  void ClearProperties() { properties_.clear(); }
  std::wstring GetStringProperty(uint32_t propId) const;

  // Closes this object and its children and deletes it (not for the root).
  void CloseTree();

  // The object behind an object's own interface, or null when it is not a
  // live object of this framework.
  static ObjectBase* FromObject(const velda::IObject* object);

  // --- object-system interface ---
  result_t PropertyGet(uint32_t* outSize, uint32_t propId, void* buffer, uint32_t size) override;
  result_t Reserved1() override;
  result_t Reserved2() override;
  result_t Reserved3() override;
  uint32_t PropertyGetDword(uint32_t propId) override;
  result_t Reserved5() override;
  result_t PropertySet(uint32_t* outSize, uint32_t propId, const void* buffer, uint32_t size) override;
  result_t PropertySetBool(uint32_t propId, uint32_t value) override;
  result_t Reserved8() override;
  result_t Reserved9() override;
  result_t PropertySetDword(uint32_t propId, uint32_t value) override;
  result_t Reserved11() override;
  result_t Reserved12() override;
  result_t Reserved13() override;
  result_t Reserved14() override;
  result_t Reserved15() override;
  result_t Reserved16() override;
  result_t Reserved17() override;
  result_t Reserved18() override;
  result_t ObjectCreate(velda::IObject** out, uint32_t interfaceId, uint32_t kindId, uint32_t subtype) override;
  result_t ObjectCreateDone() override;
  result_t Reserved21() override;
  result_t Reserved22() override;
  result_t ObjectClose() override;
  result_t Reserved24() override;
  result_t Reserved25() override;
  result_t Reserved26() override;
  result_t Reserved27() override;
  result_t Message(uint32_t msgClass, uint32_t msgId, velda::IObject* context, void* buffer,
                   uint32_t* size) override;
  result_t Reserved29() override;
  result_t Reserved30() override;
  result_t Reserved31() override;
  result_t TraceLevelSet(uint32_t op, uint32_t level, uint32_t minLevel) override;
  result_t Reserved33() override;
  result_t Reserved34() override;
  result_t Reserved35() override;
  result_t Reserved36() override;
  result_t Reserved37() override;
  result_t Reserved38() override;
  result_t Reserved39() override;
  result_t MsgHandlerListRegister(const velda::MsgHandlerEntry* entries, uint32_t count) override;
  result_t MsgHandlerListUnregister(const velda::MsgHandlerEntry* entries, uint32_t count) override;
  result_t Reserved42() override;
  result_t Reserved43() override;
  result_t Reserved44() override;
  result_t ObjectCreateQuick(velda::IObject** out, uint32_t interfaceId, uint32_t kindId,
                             uint32_t subtype) override;
  result_t Reserved46() override;
  result_t Reserved47() override;
  result_t Reserved48() override;
  result_t Reserved49() override;
  result_t Reserved50() override;
  result_t Reserved51() override;
  result_t ObjHeapAlloc(void** out, uint32_t size) override;
  result_t ObjHeapRealloc(void** out, void* old, uint32_t size) override;
  result_t ObjHeapFree(void* block) override;
  result_t Reserved55() override;
  result_t Reserved56() override;
  result_t PropertyGetStr(uint32_t* outSize, uint32_t propId, void* buffer, uint32_t size,
                          int32_t codePage) override;
  result_t PropertySetStr(uint32_t* outSize, uint32_t propId, const void* text, uint32_t bytes,
                          int32_t codePage) override;
  result_t Reserved59() override;
  result_t Reserved60() override;
  result_t Reserved61() override;
  void* PropertyGetPtr(uint32_t propId) override;
  result_t Reserved63() override;
  result_t PropertySetPtr(uint32_t propId, void* value) override;

  virtual ~ObjectBase();

 protected:
  // Hooks of a kind of object. OnPropertySet may change the bytes stored or
  // refuse the value; OnCreateDone runs on finishing creation; OnMessage
  // answers messages (default: 0x80000043); OnClose runs before deletion.
  virtual result_t OnPropertySet(uint32_t propId, std::string& bytes) { return kOk; }
  virtual result_t OnCreateDone() { return kOk; }
  virtual result_t OnMessage(uint32_t msgClass, uint32_t msgId, velda::IObject* context, void* buffer,
                             uint32_t* size);
  virtual void OnClose() {}
  // True when the object is still in use after its close (a receiver during
  // a delivery): it is then deleted by whoever uses it last, not by the
  // close.
  virtual bool KeepAfterClose() { return false; }
  // Handler lists (slots 40, 41): default 0x80000043.
  virtual result_t OnHandlerList(bool registering, const velda::MsgHandlerEntry* entries, uint32_t count) {
    return kErrNotImplemented;
  }

  void SetSelf(velda::IObject* self);
  // Records a call of object-system slot `slot` on this object.
  bool Enter(int slot, std::initializer_list<uint32_t> args, result_t* forced, const std::string& text = "");
  result_t ReservedSlot(int slot);

 private:
  result_t CreateChild(velda::IObject** out, uint32_t interfaceId, uint32_t kindId, uint32_t subtype,
                       bool finish, int slot);
  result_t StoreProperty(uint32_t propId, std::string bytes);

  velda::IObject* self_ = nullptr;
  ObjectBase* parent_;
  uint32_t interfaceId_;
  uint32_t kindId_;
  bool created_ = false;
  uint32_t traceLevel_ = 0xFFFFFFFFu;
  std::map<uint32_t, std::string> properties_;
  std::vector<ObjectBase*> children_;
};

// A kind of object: its own interface first, the object-system interface second.
template <class Own>
class Object : public Own, public ObjectBase {
  static_assert(sizeof(Own) == sizeof(void*), "an own interface is one table pointer");

 public:
  Object(ObjectBase* parent, uint32_t interfaceId, uint32_t kindId) : ObjectBase(parent, interfaceId, kindId) {
    SetSelf(static_cast<Own*>(this));
  }
};

// An own interface with no slots anyone calls, for objects that are only
// reached through their object-system interface.
class IPlainObject : public velda::IObject {
 public:
  virtual result_t PlainReserved0() = 0;

 protected:
  ~IPlainObject() = default;
};

class PlainObject : public Object<IPlainObject> {
 public:
  using Object::Object;
  result_t PlainReserved0() override { return kErrNotImplemented; }
};

// Object factories, by interface id and kind id (kAnyKind: every kind).
constexpr uint32_t kAnyKind = 0xFFFFFFFFu;
using ObjectFactoryFn = ObjectBase* (*)(ObjectBase* parent, uint32_t interfaceId, uint32_t kindId,
                                        uint32_t subtype);
struct ObjectFactoryRegistrar {
  ObjectFactoryRegistrar(uint32_t interfaceId, uint32_t kindId, ObjectFactoryFn create);
};

// Live objects other than the root.
std::vector<ObjectInfo> LiveObjectInfos();

// Text conversions used by the property slots.
std::wstring Widen(const void* text, uint32_t bytes, int32_t codePage);
bool Narrow(const std::wstring& text, int32_t codePage, std::string* out);

}  // namespace velda::testbed
