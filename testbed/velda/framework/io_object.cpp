// IO objects of the simulated framework (interface 10, any kind): plain
// objects whose name (0x20900041), open mode (0x2040004A) and access mode
// (0x2040004E) stay in the property table for tests to read.
#include "sdk/velda/ids.h"
#include "testbed/velda/framework/object_base.h"

namespace velda::testbed {
namespace {

ObjectBase* CreateIo(ObjectBase* parent, uint32_t interfaceId, uint32_t kindId, uint32_t) {
  return new PlainObject(parent, interfaceId, kindId);
}

ObjectFactoryRegistrar g_ioFactory(kIidIo, kAnyKind, &CreateIo);

}  // namespace
}  // namespace velda::testbed
