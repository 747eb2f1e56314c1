// The two interfaces every framework object carries: its own interface
// first, then the object-system interface (properties, child creation, close,
// messages, trace level; on the root also the framework heap), as two C++
// bases without data members in that order. An object is passed around by the
// address of its own interface; `System` steps from there to its
// object-system interface, one pointer further on.
//
// Slots are C++ virtual functions in slot order, the slot number beside each;
// slots no caller names are reserved virtuals so the numbering stays exact.
// The interface has no virtual destructor: objects are closed through slot 23.
//
// Threading: the framework's objects may be called from any thread.
#pragma once

#include <cstdint>

#include "sdk/velda/results.h"

namespace velda {

// What every object's own interface derives from: a pointer of this type is
// the address of some object's own interface, whatever that interface is.
// It has no members, so it sits at the very address of the interface.
class IObject {
 protected:
  IObject() = default;
  ~IObject() = default;
};

// Code pages of texts handed to the framework.
constexpr int32_t kCodePageUtf16 = 1200;
constexpr int32_t kCodePageNarrow = -12;  // the framework's narrow (system) code page

// One entry of a message-handler list (object-system slots 40 and 41):
// seven 32-bit words. Flags 1 marks a handler that answers the sender
// through the result and the buffer.
struct MsgHandlerEntry {
  IObject* receiver;
  uint32_t flags;
  uint32_t msgClass;
  uint32_t reserved[4];  // always 0
};
static_assert(sizeof(MsgHandlerEntry) == 7 * 4, "seven 32-bit words");

// The object-system interface. Slots 40 and 41 (handler lists) are placed
// here by this declaration; the framework's own numbering leaves them open.
class ISystem {
 public:
  // 0: reads a property into a buffer; *outSize (optional) receives the bytes.
  virtual result_t PropertyGet(uint32_t* outSize, uint32_t propId, void* buffer, uint32_t size) = 0;
  virtual result_t Reserved1() = 0;  // 1
  virtual result_t Reserved2() = 0;  // 2
  virtual result_t Reserved3() = 0;  // 3
  // 4: a 32-bit property's value (0 when it is not set).
  virtual uint32_t PropertyGetDword(uint32_t propId) = 0;
  virtual result_t Reserved5() = 0;  // 5
  // 6: sets a property from a buffer; *outSize (optional) receives the bytes taken.
  virtual result_t PropertySet(uint32_t* outSize, uint32_t propId, const void* buffer, uint32_t size) = 0;
  // 7: sets a flag property.
  virtual result_t PropertySetBool(uint32_t propId, uint32_t value) = 0;
  virtual result_t Reserved8() = 0;  // 8
  virtual result_t Reserved9() = 0;  // 9
  // 10: sets a 32-bit property.
  virtual result_t PropertySetDword(uint32_t propId, uint32_t value) = 0;
  virtual result_t Reserved11() = 0;  // 11
  virtual result_t Reserved12() = 0;  // 12
  virtual result_t Reserved13() = 0;  // 13
  virtual result_t Reserved14() = 0;  // 14
  virtual result_t Reserved15() = 0;  // 15
  virtual result_t Reserved16() = 0;  // 16
  virtual result_t Reserved17() = 0;  // 17
  virtual result_t Reserved18() = 0;  // 18
  // 19: creates a child object (interface id, plug-in or kind id, subtype 0);
  // it is usable once ObjectCreateDone succeeded. *out is untouched on failure.
  virtual result_t ObjectCreate(IObject** out, uint32_t interfaceId, uint32_t kindId, uint32_t subtype) = 0;
  // 20: finishes the creation of this object.
  virtual result_t ObjectCreateDone() = 0;
  virtual result_t Reserved21() = 0;  // 21
  virtual result_t Reserved22() = 0;  // 22
  // 23: closes this object (and its children); the pointer is dead afterwards.
  virtual result_t ObjectClose() = 0;
  virtual result_t Reserved24() = 0;  // 24
  virtual result_t Reserved25() = 0;  // 25
  virtual result_t Reserved26() = 0;  // 26
  virtual result_t Reserved27() = 0;  // 27
  // 28: sends a message to this object; returns the handler's result. A size
  // pointer of kMessageRecordSize (all bits set) marks a buffer that is a record.
  virtual result_t Message(uint32_t msgClass, uint32_t msgId, IObject* context, void* buffer,
                           uint32_t* size) = 0;
  virtual result_t Reserved29() = 0;  // 29
  virtual result_t Reserved30() = 0;  // 30
  virtual result_t Reserved31() = 0;  // 31
  // 32: sets the trace level (operation kTraceLevelSetOp, level, minimum level).
  virtual result_t TraceLevelSet(uint32_t op, uint32_t level, uint32_t minLevel) = 0;
  virtual result_t Reserved33() = 0;  // 33
  virtual result_t Reserved34() = 0;  // 34
  virtual result_t Reserved35() = 0;  // 35
  virtual result_t Reserved36() = 0;  // 36
  virtual result_t Reserved37() = 0;  // 37
  virtual result_t Reserved38() = 0;  // 38
  virtual result_t Reserved39() = 0;  // 39
  // 40: registers a list of message handlers (MsgHandlerEntry, below) with
  // this object: messages of their classes go to each entry's receiver.
  virtual result_t MsgHandlerListRegister(const MsgHandlerEntry* entries, uint32_t count) = 0;
  // 41: unregisters such a list (the same entries and count).
  virtual result_t MsgHandlerListUnregister(const MsgHandlerEntry* entries, uint32_t count) = 0;
  virtual result_t Reserved42() = 0;  // 42
  virtual result_t Reserved43() = 0;  // 43
  virtual result_t Reserved44() = 0;  // 44
  // 45: creates a child object in one step (creation and its finish).
  virtual result_t ObjectCreateQuick(IObject** out, uint32_t interfaceId, uint32_t kindId, uint32_t subtype) = 0;
  virtual result_t Reserved46() = 0;  // 46
  virtual result_t Reserved47() = 0;  // 47
  virtual result_t Reserved48() = 0;  // 48
  virtual result_t Reserved49() = 0;  // 49
  virtual result_t Reserved50() = 0;  // 50
  virtual result_t Reserved51() = 0;  // 51
  // 52-54: the framework heap. Out-values are untouched on failure.
  virtual result_t ObjHeapAlloc(void** out, uint32_t size) = 0;                // 52
  virtual result_t ObjHeapRealloc(void** out, void* old, uint32_t size) = 0;   // 53
  virtual result_t ObjHeapFree(void* block) = 0;                               // 54
  virtual result_t Reserved55() = 0;  // 55
  virtual result_t Reserved56() = 0;  // 56
  // 57: reads a string property into a buffer in a code page; the first
  // argument is the optional out size, as on slots 0 and 58.
  virtual result_t PropertyGetStr(uint32_t* outSize, uint32_t propId, void* buffer, uint32_t size,
                                  int32_t codePage) = 0;
  // 58: sets a string property from text of `bytes` bytes (0: NUL-terminated).
  virtual result_t PropertySetStr(uint32_t* outSize, uint32_t propId, const void* text, uint32_t bytes,
                                  int32_t codePage) = 0;
  virtual result_t Reserved59() = 0;  // 59
  virtual result_t Reserved60() = 0;  // 60
  virtual result_t Reserved61() = 0;  // 61
  // 62: a pointer property's value (null when it is not set).
  virtual void* PropertyGetPtr(uint32_t propId) = 0;
  virtual result_t Reserved63() = 0;  // 63
  // 64: sets a pointer property.
  virtual result_t PropertySetPtr(uint32_t propId, void* value) = 0;

 protected:
  ~ISystem() = default;
};

constexpr uint32_t kMessageRecordSize = 0xFFFFFFFFu;
constexpr uint32_t kTraceLevelSetOp = 0x4000;

// An own interface is nothing but its table pointer, so the object-system
// interface follows one pointer further on.
static_assert(sizeof(ISystem) == sizeof(void*), "an interface is one table pointer");

// The object-system interface of an object given by its own interface.
template <class Own>
inline ISystem* System(Own* object) {
  static_assert(sizeof(Own) == sizeof(void*) || sizeof(Own) == 1,
                "an object's own interface must be one table pointer");
  return reinterpret_cast<ISystem*>(reinterpret_cast<char*>(static_cast<IObject*>(object)) +
                                    sizeof(void*));
}

}  // namespace velda
