/*
 * Checks how objptr_t moves an object's reference count on copy, move, assignment and hand-over.
 * Count reads the number after a step, and RukTest then checks that no object outlived the test.
 */
#include "ruk/objptr.h"

#include <gtest/gtest.h>

#include "tests/ruk/ruk_fakes.h"

namespace ruk {
namespace {

using test::CountingAllocator;
using test::MakeObject;

class ObjptrTest : public test::RukTest {};

// Release returns the references left, so the added one cancels out and a lone owner reads as 1.
long Count(IObject* object) {
  object->AddRef();
  return object->Release();
}

TEST_F(ObjptrTest, CopyAddsAndDestructionDropsAReference) {
  auto owner = MakeObject<CountingAllocator>();
  IAllocator* raw = owner.get();
  EXPECT_EQ(1, Count(raw));
  {
    objptr_t<IAllocator> a(raw);
    objptr_t<IAllocator> b(a);
    EXPECT_EQ(3, Count(raw));
    // The move takes over b's reference, so the count stays at 3 while b becomes empty.
    objptr_t<IAllocator> c(std::move(b));
    EXPECT_FALSE(b);
    EXPECT_EQ(3, Count(raw));
  }
  EXPECT_EQ(1, Count(raw));
}

TEST_F(ObjptrTest, AssignmentAddsTheNewBeforeDroppingTheOld) {
  auto first = MakeObject<CountingAllocator>();
  auto second = MakeObject<CountingAllocator>();
  objptr_t<IAllocator> p(first.get());
  p = objptr_t<IAllocator>(second.get());
  EXPECT_EQ(1, Count(first.get()));
  EXPECT_EQ(2, Count(second.get()));
  // Assigning the only holder to itself must not destroy the object.
  objptr_t<Object<CountingAllocator, SimpleObjectFactory>> only = MakeObject<CountingAllocator>();
  only = only;
  ASSERT_TRUE(only);
  EXPECT_EQ(1, Count(only.get()));
  // Dropping the old reference first would bring the count from 1 to 0 and destroy the object
  // being assigned.
  only.assign(only.get());
  EXPECT_EQ(1, Count(only.get()));
}

TEST_F(ObjptrTest, ResetAttachDetachAndSwap) {
  auto owner = MakeObject<CountingAllocator>();
  IAllocator* raw = owner.get();
  objptr_t<IAllocator> a(raw);
  objptr_t<IAllocator> b;
  a.swap(b);
  EXPECT_FALSE(a);
  EXPECT_EQ(raw, b.get());
  // Detach gives up the pointer without releasing it, and Attach adopts it without adding, so the
  // count stays 2.
  IAllocator* detached = b.Detach();
  EXPECT_EQ(2, Count(raw));
  a.Attach(detached);
  EXPECT_EQ(2, Count(raw));
  a.reset();
  EXPECT_EQ(1, Count(raw));
  a.assign(raw);
  *a.Ref() = nullptr;  // Ref drops the held reference first
  EXPECT_EQ(1, Count(raw));
}

}  // namespace
}  // namespace ruk
