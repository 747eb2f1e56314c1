// The factories behind the connector's own record descriptors. The
// framework creates, copies and destroys the connector's records only
// through these: construction in place (default or copy), creation on the
// framework root heap, release of the members in place and member-wise
// assignment without a type check.
//
// A record type T used here provides ReleaseMembers(), which frees its
// members in place and leaves them zeroed; Destroy never runs T's
// destructor, so the object stays a valid T (the product link keeps its
// cConnectorSettings base alive through every framework operation).
//
// The factory objects are static, stateless and callable from any thread;
// the records they work on belong to their caller's thread.
#pragma once

#include "common/records/framework_binding.h"
#include "common/records/ser_descriptor.h"
#include "common/records/serializable.h"

namespace ruk {

// The record model's factory (construction in place, member-wise assignment,
// the query answering false), with Destroy releasing the members in place.
template <class T>
class SerObjDescriptorImpl : public tSerObjFactory<T> {
 public:
  void Destroy(cSerializable* record) override { static_cast<T*>(record)->ReleaseMembers(); }
};

// What every descriptor's Create shares: a block of the descriptor's size on
// the framework root heap, constructed by the descriptor's factory.
class SerObjDescriptorHelper {
 protected:
  // Null for a missing descriptor, a size of 0 or a failed allocation.
  static cSerializable* CreateOnRootHeap(const cSerDescriptor* descriptor) {
    if (descriptor == nullptr || descriptor->size == 0 || descriptor->factory == nullptr) return nullptr;
    void* block = nullptr;
    if (qvr::records::HeapAlloc(&block, descriptor->size) < 0 || block == nullptr) return nullptr;
    return descriptor->factory->Construct(block, nullptr);
  }
};

}  // namespace ruk

// The module-wide descriptor of record type T, set during module
// initialisation; Create reads the size and the factory from it.
template <class T>
const cSerDescriptor* ModuleDescriptorOf();

template <class T>
class VeldaSerObjDescriptorImpl : public ruk::SerObjDescriptorImpl<T>, public ruk::SerObjDescriptorHelper {
 public:
  cSerializable* Create() override { return CreateOnRootHeap(ModuleDescriptorOf<T>()); }
};
