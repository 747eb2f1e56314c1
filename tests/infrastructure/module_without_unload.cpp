// A component module that exports "rukGetObjectFactory" but not
// "rukCanUnloadModule", for the loader's tests.
#include <cstdint>

extern "C" int32_t rukGetObjectFactory(void*, uint32_t, void** factory) {
  *factory = nullptr;
  return static_cast<int32_t>(0x80000001u);
}
