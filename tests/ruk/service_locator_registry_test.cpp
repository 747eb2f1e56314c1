/*
 * Checks how the locator registry passes a request along its chain of registered locators, and
 * what happens when that chain changes during a search. The fixture holds one registry object
 * through two interfaces: m_registry changes the chain and m_locator searches it. ScriptedLocator
 * supplies the answers, counts its calls and can run a hook in the middle of a search. Reference
 * counts show when the registry has let a locator go.
 */
#include "ruk/service_locator_registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "ruk/object_client.h"
#include "tests/ruk/ruk_fakes.h"
#include "tests/support/test_env.h"

namespace ruk {
namespace {

using test::MakeObject;

// A locator that answers every request with a fixed result and can run a
// hook while it answers.
class ScriptedLocator : public IServiceLocator {
 public:
  using Interfaces = InterfaceList<IServiceLocator>;

  result_t GetService(iid_t iid, std::uint32_t sid, void** out) override {
    ++calls;
    // The hook runs before the answer is given, while the registry's search is still in progress.
    if (hook) hook();
    if (Succeeded(answer)) {
      *out = static_cast<IServiceLocator*>(this);
      // The reference belongs to the caller, whose objptr_t releases it.
      AddRef();
    }
    return answer;
  }

  result_t answer = eNoInterface;
  // Atomic because a search may run on a thread other than the test's.
  std::atomic<int> calls{0};
  std::function<void()> hook;

 protected:
  ~ScriptedLocator() = default;
};

using Scripted = Object<ScriptedLocator, SimpleObjectFactory>;

class ServiceLocatorRegistryTest : public test::RukTest {
 protected:
  void SetUp() override {
    // The base takes its starting count before the registry exists; TearDown mirrors this by
    // releasing the registry before the base counts again. In the other order the fixture's own
    // object would upset the leak check.
    RukTest::SetUp();
    CreateInstance<ServiceLocatorRegistry>(m_registry.Ref());
    ASSERT_EQ(sOk, m_registry->QueryInterface(IServiceLocator::IID, m_locator.VoidRef()));
  }
  void TearDown() override {
    m_locator.reset();
    m_registry.reset();
    RukTest::TearDown();
  }

  objptr_t<Scripted> NewLocator(result_t answer) {
    auto locator = MakeObject<ScriptedLocator>();
    locator->answer = answer;
    return locator;
  }
  // Service id 5 keeps the registry's own interfaces out of play, as those are asked for with id 0
  // here. Only the result matters, and a found object is released on return.
  result_t Ask() {
    objptr_t<IObject> found;
    return m_locator->GetService(0x1234u, 5, found.VoidRef());
  }

  objptr_t<IServiceLocatorRegistry> m_registry;
  objptr_t<IServiceLocator> m_locator;
};

long Count(IObject* object) {
  object->AddRef();
  return object->Release();
}

TEST_F(ServiceLocatorRegistryTest, FirstAnswerOtherThanNoInterfaceEndsTheSearch) {
  auto l1 = NewLocator(eNoInterface);
  auto l2 = NewLocator(eNotImplemented);
  auto l3 = NewLocator(sOk);
  ASSERT_EQ(sOk, m_registry->Register(l1.get()));
  ASSERT_EQ(sOk, m_registry->Register(l2.get()));
  ASSERT_EQ(sOk, m_registry->Register(l3.get()));
  // l1 passes with eNoInterface, l2 stops the search with its error, and l3 is not reached
  // although it would succeed.
  EXPECT_EQ(eNotImplemented, Ask());
  EXPECT_EQ(1, l1->calls);
  EXPECT_EQ(1, l2->calls);
  EXPECT_EQ(0, l3->calls);
}

TEST_F(ServiceLocatorRegistryTest, NoLocatorAnsweringGivesNoInterface) {
  EXPECT_EQ(eNoInterface, Ask());
  auto l1 = NewLocator(eNoInterface);
  ASSERT_EQ(sOk, m_registry->Register(l1.get()));
  EXPECT_EQ(eNoInterface, Ask());
}

TEST_F(ServiceLocatorRegistryTest, AnswersItsOwnInterfacesForServiceIdZero) {
  auto l1 = NewLocator(sOk);
  ASSERT_EQ(sOk, m_registry->Register(l1.get()));
  objptr_t<IServiceLocatorRegistry> registry;
  EXPECT_EQ(sOk, m_locator->GetService(IServiceLocatorRegistry::IID, 0, registry.VoidRef()));
  EXPECT_EQ(m_registry.get(), registry.get());
  objptr_t<IObject> unknown;
  EXPECT_EQ(sOk, m_registry->QueryInterface(0, unknown.VoidRef()));
  EXPECT_EQ(static_cast<IObject*>(m_locator.get()), unknown.get());
  // l1 would have answered sOk, so zero calls prove that the registry answered by itself.
  EXPECT_EQ(0, l1->calls);
}

TEST_F(ServiceLocatorRegistryTest, RegistrationsHoldReferencesAndUnregisterRemovesTheFirst) {
  auto l1 = NewLocator(eNotImplemented);
  ASSERT_EQ(sOk, m_registry->Register(l1.get()));
  ASSERT_EQ(sOk, m_registry->Register(l1.get()));
  // One reference is held by l1 and one by each of the two registrations, giving 3; each
  // Unregister takes away one.
  EXPECT_EQ(3, Count(static_cast<IServiceLocator*>(l1.get())));
  EXPECT_EQ(sOk, m_registry->Unregister(l1.get()));
  EXPECT_EQ(2, Count(static_cast<IServiceLocator*>(l1.get())));
  EXPECT_EQ(eNotImplemented, Ask());
  EXPECT_EQ(sOk, m_registry->Unregister(l1.get()));
  EXPECT_EQ(eNotFound, m_registry->Unregister(l1.get()));
  EXPECT_EQ(1, Count(static_cast<IServiceLocator*>(l1.get())));
  EXPECT_EQ(eNoInterface, Ask());
}

TEST_F(ServiceLocatorRegistryTest, UnregisteringDuringASearchLetsItFinishOverTheOldChain) {
  auto l1 = NewLocator(eNoInterface);
  auto l2 = NewLocator(eNotImplemented);
  ASSERT_EQ(sOk, m_registry->Register(l1.get()));
  ASSERT_EQ(sOk, m_registry->Register(l2.get()));
  IServiceLocatorRegistry* registry = m_registry.get();
  IServiceLocator* second = l2.get();
  // Starts as a failure so that a hook that did not run is noticed.
  result_t unregistered = eUnexpected;
  // The first locator takes the second out of the chain while it is asked.
  l1->hook = [&] { unregistered = registry->Unregister(second); };
  // l2 has left the chain by the time l1 answers, yet this search still asks it, because it goes
  // on over the chain it started with.
  EXPECT_EQ(eNotImplemented, Ask());
  EXPECT_EQ(sOk, unregistered);
  EXPECT_EQ(1, l2->calls);
  // Without this the next search would try to unregister l2 again.
  l1->hook = nullptr;
  EXPECT_EQ(eNoInterface, Ask());
  EXPECT_EQ(1, l2->calls);
  // Back to the test's own reference, so the old chain was freed once its search ended.
  EXPECT_EQ(1, Count(static_cast<IServiceLocator*>(l2.get())));
}

TEST_F(ServiceLocatorRegistryTest, ConcurrentUnregisterNeverDisturbsARunningSearch) {
  auto l1 = NewLocator(eNoInterface);
  auto l2 = NewLocator(eNotImplemented);
  ASSERT_EQ(sOk, m_registry->Register(l1.get()));
  ASSERT_EQ(sOk, m_registry->Register(l2.get()));
  std::atomic<bool> inside{false};
  std::atomic<bool> proceed{false};
  // Holds the searching thread inside l1 until the main thread has finished changing the chain.
  l1->hook = [&] {
    inside = true;
    qvr::test::WaitFor([&] { return proceed.load(); });
  };
  result_t searched = eUnexpected;
  std::thread searcher([&] { searched = Ask(); });
  ASSERT_TRUE(qvr::test::WaitFor([&] { return inside.load(); }));
  // Both leave the chain while the search is inside the first one.
  EXPECT_EQ(sOk, m_registry->Unregister(l2.get()));
  EXPECT_EQ(sOk, m_registry->Unregister(l1.get()));
  auto l3 = NewLocator(sOk);
  EXPECT_EQ(sOk, m_registry->Register(l3.get()));
  proceed = true;
  searcher.join();
  // The search began with l1 and l2, so it ends with l2's answer and does not see l3, which was
  // registered later. Reading the result is sound only after the join.
  EXPECT_EQ(eNotImplemented, searched);
  EXPECT_EQ(0, l3->calls);
  EXPECT_EQ(1, Count(static_cast<IServiceLocator*>(l1.get())));
  EXPECT_EQ(1, Count(static_cast<IServiceLocator*>(l2.get())));
  EXPECT_EQ(sOk, Ask());
  // The hook refers to local flags that are destroyed before l1, so it is dropped first.
  l1->hook = nullptr;
}

TEST_F(ServiceLocatorRegistryTest, BlocksComeFromTheAllocator) {
  auto allocator = MakeObject<test::CountingAllocator>();
  {
    objptr_t<IServiceLocatorRegistry> registry;
    CreateInstance<ServiceLocatorRegistry>(registry.Ref(), static_cast<IAllocator*>(allocator.get()));
    auto l1 = NewLocator(sOk);
    ASSERT_EQ(sOk, registry->Register(l1.get()));
    EXPECT_LT(0, allocator->allocs());
  }
  EXPECT_EQ(0, allocator->outstanding());
}

}  // namespace
}  // namespace ruk
