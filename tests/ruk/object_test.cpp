/*
 * Checks how reference-counted objects are created, queried and destroyed, with a simple factory
 * and with one that takes memory from a locator's allocator. Constructors throw on request; the
 * factories turn that into results, while the free functions CreateInstance and GetInterface turn
 * failed results into SystemException. Tests compare the module's object count before and after,
 * and g_destroyed shows that destructors ran. LocatorWorld supplies the locator, the allocator and
 * the tracer.
 */
#include "ruk/object.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "ruk/object_client.h"
#include "ruk/service_strategy.h"
#include "ruk/simple_object_base.h"
#include "tests/ruk/ruk_fakes.h"

namespace ruk {
namespace {

using test::LocatorWorld;

class ObjectTest : public test::RukTest {};

struct IWidget : IObject {
  static constexpr iid_t IID = 0x11110001u;
  virtual int Value() = 0;

 protected:
  // Protected and not virtual, so an object cannot be deleted through the interface; its life ends
  // through Release.
  ~IWidget() = default;
};

struct IGadget : IObject {
  static constexpr iid_t IID = 0x11110002u;
  virtual int Other() = 0;

 protected:
  ~IGadget() = default;
};

// Shared by all tests in the file, so a test sets it to zero right before the release it measures.
int g_destroyed = 0;

enum class Throw { kNothing, kRuntime, kResult, kBadAlloc, kForeign };

// kForeign throws an int, which no handler for std::exception catches.
void MaybeThrow(Throw what) {
  switch (what) {
    case Throw::kNothing: return;
    case Throw::kRuntime: throw std::runtime_error("ctor");
    case Throw::kResult: throw ResultCodeException("w", 1, nullptr, string16_t(), MakeResult(0x80000063u));
    case Throw::kBadAlloc: throw std::bad_alloc();
    case Throw::kForeign: throw 5;
  }
}

// Leaves AddRef, Release and QueryInterface to the Object template wrapped around it, which
// answers for the types in Interfaces. It contains IObject twice, once through each interface, so
// a plain conversion to IObject would be ambiguous.
class Widget : public IWidget, public IGadget {
 public:
  using Interfaces = InterfaceList<IWidget, IGadget>;
  explicit Widget(int value, Throw what = Throw::kNothing) : m_value(value) { MaybeThrow(what); }
  int Value() override { return m_value; }
  // The negated value lets a test tell this interface from IWidget.
  int Other() override { return -m_value; }

 protected:
  ~Widget() { ++g_destroyed; }

 private:
  int m_value;
};

// Lives on a locator: built as LocatedWidget(locator, value, what).
class LocatedWidget : public IWidget, public ObjectRootEx<StoreServiceStrategy> {
 public:
  using Interfaces = InterfaceList<IWidget>;
  // The base is built first, so a failed service lookup comes before MaybeThrow. If the body
  // throws, the base is destroyed again but ~LocatedWidget does not run.
  LocatedWidget(IServiceLocator* locator, int value, Throw what = Throw::kNothing)
      : ObjectRootEx(locator), m_value(value) {
    MaybeThrow(what);
  }
  int Value() override { return m_value; }

 protected:
  ~LocatedWidget() { ++g_destroyed; }

 private:
  int m_value;
};

using SimpleWidget = Object<Widget, SimpleObjectFactory>;
using LocatorWidget = Object<LocatedWidget, LocatorObjectFactory>;

TEST_F(ObjectTest, SimpleFactoryCreatesWithCountOneAndForwardsArguments) {
  // Taken as a baseline, so the test does not depend on how many objects already exist.
  const long live = detail::ObjectModuleAutoLock::GetCount();
  IWidget* widget = nullptr;
  ASSERT_EQ(sOk, SimpleWidget::CreateInstance(&widget, 7));
  EXPECT_EQ(7, widget->Value());
  EXPECT_EQ(live + 1, detail::ObjectModuleAutoLock::GetCount());
  // The object starts with a count of one, so the first AddRef gives 2. The Release that reaches 0
  // destroys it.
  EXPECT_EQ(2, widget->AddRef());
  EXPECT_EQ(1, widget->Release());
  g_destroyed = 0;
  EXPECT_EQ(0, widget->Release());
  EXPECT_EQ(1, g_destroyed);
  EXPECT_EQ(live, detail::ObjectModuleAutoLock::GetCount());
}

TEST_F(ObjectTest, QueryInterfaceAnswersListedIdsAndZero) {
  objptr_t<SimpleWidget> widget;
  ASSERT_EQ(sOk, SimpleWidget::CreateInstance(widget.Ref(), 3));
  objptr_t<IGadget> gadget;
  ASSERT_EQ(sOk, widget->QueryInterface(IGadget::IID, gadget.VoidRef()));
  EXPECT_EQ(-3, gadget->Other());
  void* unknown = nullptr;
  // Id 0 asks for the object's identity and is answered with the first listed interface, IWidget.
  // The raw pointer holds a reference of its own, which has to be released by hand.
  ASSERT_EQ(sOk, widget->QueryInterface(0, &unknown));
  EXPECT_EQ(static_cast<IWidget*>(widget.get()), unknown);
  static_cast<IObject*>(unknown)->Release();
  // Starts as a non-null address, so that the null written on failure can be seen.
  void* none = &unknown;
  EXPECT_EQ(eNoInterface, widget->QueryInterface(0x22220000u, &none));
  EXPECT_EQ(nullptr, none);
}

struct FailureCase {
  const char* name;
  Throw what;
  result_t result;
};

const FailureCase kFailures[] = {
    {"std exception", Throw::kRuntime, eUnknownException},
    {"result code", Throw::kResult, MakeResult(0x80000063u)},
    {"bad_alloc", Throw::kBadAlloc, eOutOfMemory},
    {"foreign type", Throw::kForeign, eUnknownException},
};

TEST_F(ObjectTest, SimpleFactoryTurnsConstructorFailuresIntoResults) {
  for (const FailureCase& c : kFailures) {
    const long live = detail::ObjectModuleAutoLock::GetCount();
    // A made-up address that is never dereferenced. The simple factory must leave the output as it
    // was on failure, while the locator factory below sets it to null.
    IWidget* sentinel = reinterpret_cast<IWidget*>(0x1234);
    IWidget* widget = sentinel;
    EXPECT_EQ(c.result, SimpleWidget::CreateInstance(&widget, 1, c.what)) << c.name;
    EXPECT_EQ(sentinel, widget) << c.name;
    EXPECT_EQ(live, detail::ObjectModuleAutoLock::GetCount()) << c.name;
  }
}

TEST_F(ObjectTest, LocatorFactoryTakesMemoryFromTheLocatorsAllocator) {
  LocatorWorld world;
  const long live = detail::ObjectModuleAutoLock::GetCount();
  IWidget* widget = nullptr;
  ASSERT_EQ(sOk, LocatorWidget::CreateInstance(world.locator.get(), &widget, 9));
  EXPECT_EQ(9, widget->Value());
  EXPECT_EQ(1, world.allocator->allocs());
  EXPECT_EQ(live + 1, detail::ObjectModuleAutoLock::GetCount());
  // The cast down is valid because the factory made exactly this type; the getters are not part of
  // IWidget.
  auto* located = static_cast<LocatorWidget*>(widget);
  EXPECT_EQ(world.locator.get(), located->GetLocator());
  EXPECT_EQ(world.allocator.get(), located->GetAllocator());
  EXPECT_EQ(world.tracer.get(), located->GetTracer());
  EXPECT_EQ(0, widget->Release());
  // The memory must go back to the allocator it came from once the last reference is released.
  EXPECT_EQ(1, world.allocator->frees());
  EXPECT_EQ(live, detail::ObjectModuleAutoLock::GetCount());
}

TEST_F(ObjectTest, LocatorFactoryFreesTheMemoryWhenTheConstructorThrows) {
  for (const FailureCase& c : kFailures) {
    LocatorWorld world;
    const long live = detail::ObjectModuleAutoLock::GetCount();
    IWidget* widget = reinterpret_cast<IWidget*>(0x1234);
    EXPECT_EQ(c.result, LocatorWidget::CreateInstance(world.locator.get(), &widget, 1, c.what)) << c.name;
    EXPECT_EQ(nullptr, widget) << c.name;
    // Memory is taken before the constructor runs, so each failing case still allocates once and
    // has to give that block back.
    EXPECT_EQ(1, world.allocator->allocs()) << c.name;
    EXPECT_EQ(0, world.allocator->outstanding()) << c.name;
    EXPECT_EQ(live, detail::ObjectModuleAutoLock::GetCount()) << c.name;
  }
}

TEST_F(ObjectTest, LocatorFactoryTracesTheFailureWithItsPrefix) {
  LocatorWorld world;
  IWidget* widget = nullptr;
  EXPECT_EQ(eUnknownException, LocatorWidget::CreateInstance(world.locator.get(), &widget, 1, Throw::kRuntime));
  ASSERT_EQ(1u, world.tracer->lines.size());
  EXPECT_EQ("Exception during object construction: ctor", world.tracer->lines[0].second);
}

TEST_F(ObjectTest, LocatorWithoutAllocatorReturnsTheLookupsFailure) {
  LocatorWorld world;
  // Without an allocator there is nothing to build in. The lookup's own code is returned, the
  // output is set to null and no allocation is tried.
  world.locator->Answer(IAllocator::IID, eNotFound);
  IWidget* widget = reinterpret_cast<IWidget*>(0x1234);
  EXPECT_EQ(eNotFound, LocatorWidget::CreateInstance(world.locator.get(), &widget, 1));
  EXPECT_EQ(nullptr, widget);
  EXPECT_EQ(0, world.allocator->allocs());
}

TEST_F(ObjectTest, FailedAllocationGivesOutOfMemory) {
  LocatorWorld world;
  // The first allocation fails, before any constructor runs. It is reported like a bad_alloc
  // thrown by the constructor, including the trace line.
  world.allocator->FailFrom(1);
  IWidget* widget = nullptr;
  EXPECT_EQ(eOutOfMemory, LocatorWidget::CreateInstance(world.locator.get(), &widget, 1));
  EXPECT_EQ(nullptr, widget);
  ASSERT_EQ(1u, world.tracer->lines.size());
  EXPECT_EQ("Exception during object construction: bad_alloc", world.tracer->lines[0].second);
}

TEST_F(ObjectTest, LocatorWithoutTracerMakesTheStrategyThrowRuntimeError) {
  LocatorWorld world;
  world.locator->Answer(ITracer::IID, eNotFound);
  IWidget* widget = nullptr;
  // The allocator is still available, so memory is taken first; then the strategy in the object's
  // base finds no tracer and throws. The block must be returned all the same.
  EXPECT_EQ(eUnknownException, LocatorWidget::CreateInstance(world.locator.get(), &widget, 1));
  EXPECT_EQ(nullptr, widget);
  EXPECT_EQ(0, world.allocator->outstanding());
  try {
    // Built directly, because the factory above hides the exception behind a result.
    StoreServiceStrategy strategy(world.locator.get());
    FAIL() << "no throw";
  } catch (const RuntimeError& e) {
    EXPECT_STREQ("o:\\include\\ruk\\rtl/objbase", e.file());
    EXPECT_EQ(138, e.line());
    EXPECT_STREQ(L"GetTracer error: can't get interface", e.message().c_str());
  }
  // Now both services are missing and the allocator's error appears, which shows that it is looked
  // up before the tracer.
  world.locator->Answer(IAllocator::IID, eNotFound);
  try {
    StoreServiceStrategy strategy(world.locator.get());
    FAIL() << "no throw";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(130, e.line());
    EXPECT_STREQ(L"GetAllocator error: can't get interface", e.message().c_str());
  }
}

class Counter : public IWidget {
 public:
  using Interfaces = InterfaceList<IWidget>;
  explicit Counter(bool fail) {
    if (fail) throw ResultCodeException("c", 1, nullptr, string16_t(), eNotFound);
  }
  int Value() override { return 1; }

 protected:
  ~Counter() = default;
};

TEST_F(ObjectTest, CreateInstanceThrowsSystemExceptionOnFailure) {
  objptr_t<IWidget> widget;
  CreateInstance<Counter>(widget.Ref(), false);
  EXPECT_TRUE(widget);
  IWidget* failed = reinterpret_cast<IWidget*>(0x1234);
  try {
    // The constructor's code is kept, but the exception becomes a SystemException. The output is
    // set to null before the throw, so no stale pointer is left to the caller.
    CreateInstance<Counter>(&failed, true);
    FAIL() << "no throw";
  } catch (const SystemException& e) {
    EXPECT_EQ(nullptr, failed);
    EXPECT_EQ(eNotFound, e.code());
    EXPECT_EQ(64, e.line());
    EXPECT_STREQ("o:\\include\\ruk\\rtl\\error_handling\\../objclient", e.file());
    EXPECT_STREQ(L"Can't create instance", e.message().c_str());
  }
}

TEST_F(ObjectTest, GetInterfaceThrowsSystemExceptionOnFailure) {
  LocatorWorld world;
  objptr_t<ITracer> tracer;
  GetInterface(world.locator.get(), tracer.Ref());
  EXPECT_EQ(world.tracer.get(), tracer.get());
  // An unknown interface; and a locator that answers success without an
  // object, which has not answered: the caller would use a null pointer as
  // soon as the result says success.
  for (bool emptySuccess : {false, true}) {
    SCOPED_TRACE(emptySuccess ? "success without an object" : "no such interface");
    if (emptySuccess) world.locator->Answer(IRunnable::IID, sOk);
    objptr_t<IRunnable> runnable;
    try {
      GetInterface(world.locator.get(), runnable.Ref());
      // Records the failure without leaving the test, so the second case still runs; FAIL would
      // return at once.
      ADD_FAILURE() << "no throw";
    } catch (const SystemException& e) {
      EXPECT_EQ(eNoInterface, e.code());
      EXPECT_EQ(87, e.line());
      EXPECT_STREQ(L"Can't get interface", e.message().c_str());
    }
    EXPECT_FALSE(runnable);
  }
}

// Gets counting and interface queries from its base class, so it is created with new and needs no
// Object wrapper or factory.
class SimpleWidgetBase : public SimpleObjectBase<NoServiceStrategy, IWidget> {
 public:
  int Value() override { return 2; }

 protected:
  ~SimpleWidgetBase() override { ++g_destroyed; }
};

TEST_F(ObjectTest, SimpleObjectBaseCountsAndLeavesOutUnchangedOnFailure) {
  const long live = detail::ObjectModuleAutoLock::GetCount();
  objptr_t<IWidget> widget;
  // Attach takes over the reference the new object starts with and adds none, so a single reset
  // destroys it.
  widget.Attach(new SimpleWidgetBase());
  EXPECT_EQ(live + 1, detail::ObjectModuleAutoLock::GetCount());
  // Any non-null address will do. Unlike the Object template, which writes null, this base leaves
  // the output untouched when the query fails.
  void* out = &widget;
  EXPECT_EQ(eNoInterface, widget->QueryInterface(IGadget::IID, &out));
  EXPECT_EQ(static_cast<void*>(&widget), out);
  objptr_t<IObject> unknown;
  EXPECT_EQ(sOk, widget->QueryInterface(0, unknown.VoidRef()));
  EXPECT_EQ(static_cast<IObject*>(widget.get()), unknown.get());
  // Dropped first, so that widget holds the last reference and its reset runs the destructor.
  unknown.reset();
  g_destroyed = 0;
  widget.reset();
  EXPECT_EQ(1, g_destroyed);
  EXPECT_EQ(live, detail::ObjectModuleAutoLock::GetCount());
}

}  // namespace
}  // namespace ruk
