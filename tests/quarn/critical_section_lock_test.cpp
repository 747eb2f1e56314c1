#include <gtest/gtest.h>

#include "quarn/critical_section_lock.h"

namespace {

TEST(CriticalSectionLock, OneThreadMayLockRecursively) {
  for (uint32_t spin : {0u, 4000u}) {
    CriticalSectionLock lock(spin);
    lock.Lock();
    lock.Lock();
    lock.Unlock();
    lock.Unlock();
  }
}

}  // namespace
