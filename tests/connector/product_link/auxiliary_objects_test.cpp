// The wrappers of the nine auxiliary objects: the ids each answers, where
// its memory comes from and goes back to, and the creation through a
// locator that lacks the allocator.
#include "connector/product_link/auxiliary_objects.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/ruk/ruk_fakes.h"

namespace {

using ruk::test::LocatorWorld;

struct ObjectCase {
  const char* name;
  ruk::iid_t iid;
  bool fromLocatorAllocator;
  // Creates the object through its wrapper; the result and the object as ruk::IObject.
  std::function<ruk::result_t(ruk::IServiceLocator*, ruk::IObject**)> create;
};

template <class T>
std::function<ruk::result_t(ruk::IServiceLocator*, ruk::IObject**)> Maker() {
  return [](ruk::IServiceLocator* locator, ruk::IObject** out) {
    ruk::objptr_t<T> object;
    const ruk::result_t r = MakeAuxiliaryObject(locator, object);
    *out = object ? static_cast<ruk::IObject*>(object.Detach()) : nullptr;
    return r;
  };
}

const ObjectCase kObjects[] = {
    {"AppStartLog", 0x15D8C7B3, true, Maker<app_ctrl::AppStartLogEventReciever>()},
    {"ApplicationControl", 0xD21B6CCD, true, Maker<app_ctrl::ApplicationControlEventReciever>()},
    {"Threats", 0x0428BEA6, true, Maker<antimalware::ThreatEventsReciever>()},
    {"FdeInfo", 0x7CEA3D31, true, Maker<FdeInfoProviderEventReceiver>()},
    {"FdeService", 0x8B599BFC, true, Maker<FdeServiceProviderEventsReciever>()},
    {"FleErrors", 0x943276D9, true, Maker<FileEncryption::EncryptionErrorsStorageEventsReciever>()},
    {"AgentCallback", 0x0F20CE71, false, Maker<connector::encryption_common::AgentCallback>()},
    {"DeviceControlMonitor", 0xE8305A5D, true, Maker<device_control_task::DeviceControlMonitor>()},
    {"ApsObjectsManager", 0x15A563BD, true, Maker<ApsObjectsManager>()},
};

class AuxiliaryObjects : public ruk::test::RukTest, public ::testing::WithParamInterface<ObjectCase> {};

TEST_P(AuxiliaryObjects, AnswerZeroAndTheirIdAndGiveTheMemoryBack) {
  const ObjectCase& c = GetParam();
  LocatorWorld world;
  ruk::IObject* object = nullptr;
  ASSERT_EQ(ruk::sOk, c.create(world.locator.get(), &object));
  ASSERT_NE(nullptr, object);
  EXPECT_EQ(c.fromLocatorAllocator ? 1 : 0, world.allocator->outstanding());

  for (ruk::iid_t iid : {ruk::iid_t{0}, c.iid}) {
    void* answered = nullptr;
    EXPECT_EQ(ruk::sOk, object->QueryInterface(iid, &answered)) << std::hex << iid;
    EXPECT_EQ(static_cast<void*>(object), answered) << std::hex << iid;
    EXPECT_EQ(1, object->Release());
  }
  void* other = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(static_cast<ruk::result_t>(0x80000001), object->QueryInterface(0x12345678, &other));
  EXPECT_EQ(nullptr, other);

  EXPECT_EQ(0, object->Release());
  EXPECT_EQ(0, world.allocator->outstanding());
  EXPECT_EQ(c.fromLocatorAllocator ? 1 : 0, world.allocator->frees());
}

// Without an allocator none of them is made: the locator factory finds
// none, the callback's locator part throws; the out pointer is null.
TEST_P(AuxiliaryObjects, ALocatorWithoutAllocatorMakesNone) {
  const ObjectCase& c = GetParam();
  LocatorWorld world;
  world.locator->Clear();
  ruk::IObject* object = reinterpret_cast<ruk::IObject*>(0x1);
  EXPECT_GT(0, c.create(world.locator.get(), &object));
  EXPECT_EQ(nullptr, object);
}

INSTANTIATE_TEST_SUITE_P(Nine, AuxiliaryObjects, ::testing::ValuesIn(kObjects),
                         [](const ::testing::TestParamInfo<ObjectCase>& info) { return info.param.name; });

}  // namespace
