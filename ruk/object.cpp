/*
 * Keeps one interlocked count per module, raised by each constructor and lowered by the
 * destructor.
 */
#include "ruk/object.h"

namespace ruk {
namespace detail {
namespace {

volatile LONG g_liveObjects = 0;

}  // namespace

ObjectModuleAutoLock::ObjectModuleAutoLock() noexcept { ::InterlockedIncrement(&g_liveObjects); }
// A copy is destroyed separately, so it must be counted too.
ObjectModuleAutoLock::ObjectModuleAutoLock(const ObjectModuleAutoLock&) noexcept {
  ::InterlockedIncrement(&g_liveObjects);
}
ObjectModuleAutoLock::~ObjectModuleAutoLock() { ::InterlockedDecrement(&g_liveObjects); }

long ObjectModuleAutoLock::GetCount() noexcept { return g_liveObjects; }

}  // namespace detail
}  // namespace ruk
