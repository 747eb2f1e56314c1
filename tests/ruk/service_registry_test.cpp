/*
 * Checks the registry that maps pairs of interface id and service id to objects. The fixture
 * registers services through m_registry and looks them up through m_locator, two interfaces of one
 * object. A numbered Service implements three interfaces, and Find returns its number, so a test
 * can tell which registration answered. Reference counts show how many entries hold a service.
 */
#include "ruk/service_registry.h"

#include <gtest/gtest.h>

#include "ruk/object_client.h"
#include "tests/ruk/ruk_fakes.h"

namespace ruk {
namespace {

using test::MakeObject;

// Distinct ids for the test interfaces; a service is found only under those listed when it was
// registered.
constexpr iid_t kA = 0x000000A0u;
constexpr iid_t kB = 0x000000B0u;
constexpr iid_t kC = 0x000000C0u;

struct IServiceA : IObject {
  static constexpr iid_t IID = kA;
  virtual int Id() = 0;

 protected:
  ~IServiceA() = default;
};
struct IServiceB : IObject {
  static constexpr iid_t IID = kB;

 protected:
  ~IServiceB() = default;
};
struct IServiceC : IObject {
  static constexpr iid_t IID = kC;

 protected:
  ~IServiceC() = default;
};

// Each of the three bases brings its own IObject, so a direct conversion to IObject* would be
// ambiguous. That is why the tests cast to IServiceA* first.
class Service : public IServiceA, public IServiceB, public IServiceC {
 public:
  using Interfaces = InterfaceList<IServiceA, IServiceB, IServiceC>;
  explicit Service(int id) : m_id(id) {}
  int Id() override { return m_id; }

 protected:
  ~Service() = default;

 private:
  int m_id;
};

using ServiceObject = Object<Service, SimpleObjectFactory>;

class ServiceRegistryTest : public test::RukTest {
 protected:
  void SetUp() override {
    // The starting count is taken before the registry is created, and TearDown releases both
    // pointers before the final count.
    RukTest::SetUp();
    CreateInstance<ServiceRegistry>(m_registry.Ref());
    ASSERT_EQ(sOk, m_registry->QueryInterface(IServiceLocator::IID, m_locator.VoidRef()));
  }
  void TearDown() override {
    m_locator.reset();
    m_registry.reset();
    RukTest::TearDown();
  }

  objptr_t<ServiceObject> NewService(int id) {
    objptr_t<ServiceObject> service;
    // The id travels through CreateInstance to the constructor of Service.
    EXPECT_EQ(sOk, ServiceObject::CreateInstance(service.Ref(), id));
    return service;
  }
  // The list becomes a pointer and a count; it lives until the call returns. All the ids are
  // registered for one object.
  result_t Register(std::uint32_t sid, std::initializer_list<iid_t> iids, ServiceObject* service) {
    return m_registry->Register(sid, iids.begin(), static_cast<std::uint32_t>(iids.size()),
                                static_cast<IServiceA*>(service));
  }
  // The id of the service found, or the failing result.
  int Find(iid_t iid, std::uint32_t sid) {
    // The lookup may have been for kB or kC, so the object is asked for IServiceA before its
    // number can be read. A failing result is returned in place of the number.
    objptr_t<IObject> found;
    const result_t r = m_locator->GetService(iid, sid, found.VoidRef());
    if (Failed(r)) return r;
    objptr_t<IServiceA> a;
    found->QueryInterface(kA, a.VoidRef());
    return a->Id();
  }

  objptr_t<IServiceRegistry> m_registry;
  objptr_t<IServiceLocator> m_locator;
};

// Returns the count that remains after undoing its own AddRef, so a service held only by the test
// gives 1.
long Count(IObject* object) {
  object->AddRef();
  return object->Release();
}

TEST_F(ServiceRegistryTest, ServiceIdRegisteredTwiceIsRefused) {
  auto first = NewService(1);
  auto second = NewService(2);
  EXPECT_EQ(sOk, Register(7, {kA, kB}, first.get()));
  EXPECT_EQ(eAlreadyDone, Register(7, {kC}, second.get()));
  // The second registration named an interface the first had not, so finding nothing shows that
  // the refusal covers the whole service id. The count of 1 below shows that no reference was
  // kept.
  EXPECT_EQ(eNoInterface, Find(kC, 7));
  EXPECT_EQ(1, Count(static_cast<IServiceA*>(second.get())));
  EXPECT_EQ(3, Count(static_cast<IServiceA*>(first.get())));  // ours and one per entry
}

TEST_F(ServiceRegistryTest, ServiceIdZeroFindsTheSmallestServiceId) {
  auto nine = NewService(9);
  auto three = NewService(3);
  // The larger id goes in first, so the expected 3 for service id 0 cannot come from the order of
  // registration.
  ASSERT_EQ(sOk, Register(9, {kA}, nine.get()));
  ASSERT_EQ(sOk, Register(3, {kA}, three.get()));
  EXPECT_EQ(3, Find(kA, 0));
  EXPECT_EQ(9, Find(kA, 9));
  EXPECT_EQ(3, Find(kA, 3));
  EXPECT_EQ(eNoInterface, Find(kA, 5));
  EXPECT_EQ(eNoInterface, Find(kB, 0));
}

TEST_F(ServiceRegistryTest, UnregisterRemovesEveryEntryOfTheServiceId) {
  auto service = NewService(7);
  ASSERT_EQ(sOk, Register(7, {kA, kB, kC}, service.get()));
  // The test's reference plus one for each of the three interfaces makes 4.
  EXPECT_EQ(4, Count(static_cast<IServiceA*>(service.get())));
  EXPECT_EQ(sOk, m_registry->Unregister(7));
  EXPECT_EQ(1, Count(static_cast<IServiceA*>(service.get())));
  EXPECT_EQ(eNoInterface, Find(kB, 7));
  // Nothing is left under this id, which gives sFalse and not an error code.
  EXPECT_EQ(sFalse, m_registry->Unregister(7));
}

TEST_F(ServiceRegistryTest, UnregisterKeepsTheOtherServicesInOrder) {
  std::vector<objptr_t<ServiceObject>> services;
  // Twenty services with two interfaces each make 40 entries. Removing id 1 takes out two of them,
  // so id 2 becomes the smallest and the remaining 19 must still be found under their own ids.
  for (int id = 1; id <= 20; ++id) {
    services.push_back(NewService(id));
    ASSERT_EQ(sOk, Register(id, {kA, kB}, services.back().get()));
  }
  EXPECT_EQ(sOk, m_registry->Unregister(1));
  EXPECT_EQ(2, Find(kA, 0));
  for (int id = 2; id <= 20; ++id) EXPECT_EQ(id, Find(kB, id));
}

TEST_F(ServiceRegistryTest, AnswersItsOwnInterfacesForServiceIdZero) {
  objptr_t<IServiceRegistry> registry;
  EXPECT_EQ(sOk, m_locator->GetService(IServiceRegistry::IID, 0, registry.VoidRef()));
  EXPECT_EQ(m_registry.get(), registry.get());
  objptr_t<IServiceLocator> locator;
  EXPECT_EQ(sOk, m_locator->GetService(IServiceLocator::IID, 0, locator.VoidRef()));
  EXPECT_EQ(m_locator.get(), locator.get());
  objptr_t<IObject> unknown;
  EXPECT_EQ(sOk, m_registry->QueryInterface(0, unknown.VoidRef()));
  // Interface id 0 asks for the object's IObject, which here is the one reached through
  // IServiceRegistry.
  EXPECT_EQ(static_cast<IObject*>(m_registry.get()), unknown.get());
  // With a service id other than 0 the registry does not offer its own interfaces.
  EXPECT_EQ(eNoInterface, m_locator->GetService(IServiceRegistry::IID, 4, registry.VoidRef()));
}

TEST_F(ServiceRegistryTest, DestructionReleasesTheServices) {
  auto service = NewService(1);
  ASSERT_EQ(sOk, Register(1, {kA, kC}, service.get()));
  // Both pointers refer to the same registry, so both must go before it is destroyed and drops its
  // two entries.
  m_locator.reset();
  m_registry.reset();
  EXPECT_EQ(1, Count(static_cast<IServiceA*>(service.get())));
}

}  // namespace
}  // namespace ruk
