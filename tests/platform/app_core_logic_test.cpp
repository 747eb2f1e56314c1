// The application infrastructure over the testbed's "app_core_legacy" module,
// on the platform locator built over the "service" module.
#include "platform/app_core_logic.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/platform_service_locator.h"
#include "ruk/result.h"
#include "tests/component_modules/component_module_guards.h"
#include "tests/platform/product_folders.h"
#include "tests/ruk/ruk_fakes.h"
#include "tests/support/test_env.h"

namespace {

using qvr::testbed::ReceivedServiceManagerConfig;
using qvr::testbed::ServiceModuleControl;

ruk::string16_t Ruk(const std::wstring& text) { return ruk::string16_t(text.c_str()); }

constexpr ruk::result_t kInjected = static_cast<ruk::result_t>(0x80000043u);

// Holds a platform locator built over the service module and the controls of both modules. The
// tests create their own holders as locals, so a holder is gone before TearDown drops the locator
// it was given.
class AppInfrastructureHolderTest : public ruk::test::RukTest {
 protected:
  void SetUp() override {
    RukTest::SetUp();
    host_ = std::make_unique<qvrmain::PlatformServiceLocatorHost>(Ruk(folder_));
  }
  void TearDown() override {
    // The host is released by hand so that it goes before the base class is torn down and before
    // the two module guards, which are members and are destroyed later still.
    host_.reset();
    RukTest::TearDown();
  }
  ruk::IServiceLocator* Locator() { return host_->GetLocator(); }
  // Counts exact matches in the service module's call record, for instance
  // "Environment::ExpandEnvironmentVars %Bases%".
  size_t Expansions(const char* text) {
    auto calls = service_.control().Calls();
    return std::count(calls.begin(), calls.end(),
                      std::string("Environment::ExpandEnvironmentVars ") + text);
  }

  std::wstring folder_ = qvr::test::ProgramFolder();
  qvr::test::ServiceModuleGuard service_;
  qvr::test::AppCoreLegacyGuard appCore_;
  std::unique_ptr<qvrmain::PlatformServiceLocatorHost> host_;
};

TEST_F(AppInfrastructureHolderTest, CreatesTheServiceManagerWithTheFoldersConfiguration) {
  {
    // The inner scope ends the holder's life before the last checks, which look at what remains in
    // the locator without it.
    AppInfrastructureHolder holder(Locator());
    ASSERT_EQ(ruk::sOk, holder.Init(Ruk(folder_), 0));
    EXPECT_NE(nullptr, holder.GetServiceManager());
    auto configs = appCore_.control().Configs();
    ASSERT_EQ(1u, configs.size());
    const ReceivedServiceManagerConfig& config = configs[0];
    // The bases folder comes from expanding %Bases% through the service module's environment, and
    // the cache folder is derived from it. The other two paths come from the folder given to Init.
    std::wstring bases = ServiceModuleControl::kDefaultBases;
    EXPECT_EQ(folder_ + L"\\service", config.servicesPath);
    EXPECT_EQ(folder_ + L"\\key_value_storage", config.keyValueStoragePath);
    EXPECT_EQ(bases, config.basesPath);
    EXPECT_EQ(bases + L"\\Cache", config.cachePath);
    EXPECT_EQ(L"", config.keyValueDbDirectory);
    EXPECT_EQ(L"", config.settingsName);
    EXPECT_EQ(L"", config.dataName);
    EXPECT_EQ(0u, config.extraServices);
    EXPECT_EQ(1u, Expansions("%Bases%"));
    // With flags 0 no data store is wanted, so %Data% is not even expanded and the database
    // directory above stays empty.
    EXPECT_EQ(0u, Expansions("%Data%"));

    // The service manager's metainfo registry is reached through the platform locator.
    ruk::objptr_t<metainfo::IMetainfoRegistry> registry;
    ASSERT_EQ(ruk::sOk,
              Locator()->GetService(metainfo::IMetainfoRegistry::IID, 0, registry.VoidRef()));
    // Just the address serves as the item to register. It is static, so it stays valid for as long
    // as the registry might hold it.
    static const int kMetaInfo = 0;
    EXPECT_EQ(ruk::sOk, registry->RegisterMetaInfo(&kMetaInfo));
    EXPECT_EQ(1u, appCore_.control().RegisteredMetaInfo().size());
    EXPECT_EQ(ruk::sOk, registry->UnregisterMetaInfo(&kMetaInfo));
  }
  // The holder released its service manager, which unregistered itself.
  void* out = &out;
  // The pointer was set to its own address beforehand, so finding it null afterwards shows that
  // the failed lookup cleared it.
  EXPECT_EQ(ruk::eNoInterface, Locator()->GetService(metainfo::IMetainfoRegistry::IID, 0, &out));
  EXPECT_EQ(nullptr, out);
}

TEST_F(AppInfrastructureHolderTest, FlagsAddTheDataStores) {
  struct Case {
    uint32_t flags;
    const wchar_t* settings;
    const wchar_t* data;
  };
  // The flags are bits: 1 names the settings store, 2 the data store, and 3 is both. Each of them
  // alone is enough to fill in the database directory.
  const Case cases[] = {{1, L"settings", L""}, {2, L"", L"data"}, {3, L"settings", L"data"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    // Clears the configurations received so far, so each row finds exactly one.
    appCore_.control().Reset();
    AppInfrastructureHolder holder(Locator());
    ASSERT_EQ(ruk::sOk, holder.Init(Ruk(folder_), c.flags));
    auto configs = appCore_.control().Configs();
    ASSERT_EQ(1u, configs.size());
    EXPECT_EQ(ServiceModuleControl::kDefaultData, configs[0].keyValueDbDirectory);
    EXPECT_EQ(c.settings, configs[0].settingsName);
    EXPECT_EQ(c.data, configs[0].dataName);
  }
}

TEST_F(AppInfrastructureHolderTest, JoinsWithoutDoublingABackslash) {
  // Both inputs end in a backslash here, the variable and the folder given to Init. "D:\bases\"
  // joined with "Cache" must give "D:\bases\Cache".
  service_.control().SetVariable(L"Bases", L"D:\\bases\\");
  AppInfrastructureHolder holder(Locator());
  ASSERT_EQ(ruk::sOk, holder.Init(Ruk(folder_ + L"\\"), 0));
  auto configs = appCore_.control().Configs();
  ASSERT_EQ(1u, configs.size());
  EXPECT_EQ(folder_ + L"\\service", configs[0].servicesPath);
  EXPECT_EQ(L"D:\\bases\\Cache", configs[0].cachePath);
}

TEST_F(AppInfrastructureHolderTest, ASecondInitReplacesTheServiceManager) {
  AppInfrastructureHolder holder(Locator());
  ASSERT_EQ(ruk::sOk, holder.Init(Ruk(folder_), 0));
  // A plain pointer without a reference of its own. The second Init may destroy the object, so it
  // is only compared afterwards and never used.
  ruk::IObject* first = holder.GetServiceManager();
  ASSERT_EQ(ruk::sOk, holder.Init(Ruk(folder_), 0));
  EXPECT_NE(first, holder.GetServiceManager());
  auto calls = appCore_.control().Calls();
  // One destruction means that the second Init released the old service manager while the new one
  // is still alive.
  EXPECT_EQ(1, std::count(calls.begin(), calls.end(), "~ServiceManager"));
  // The module stays loaded once: the guard finds it unloaded after the holder.
}

struct InitFailure {
  const char* name;
  // A plain function pointer is enough because the lambdas in the table capture nothing. It
  // receives both controls, since the failing step may belong to either module.
  void (*inject)(qvr::testbed::AppCoreLegacyControl&, ServiceModuleControl&);
  uint32_t flags;
  ruk::result_t expected;
};

// Each row breaks one step of Init, and all of them inject the same code, so the result must be
// passed on unchanged wherever it arose.
const InitFailure kInitFailures[] = {
    {"rukGetObjectFactory fails",
     [](qvr::testbed::AppCoreLegacyControl& a, ServiceModuleControl&) {
       a.FailGetObjectFactory(kInjected);
     },
     0, kInjected},
    {"the factory's creation fails",
     [](qvr::testbed::AppCoreLegacyControl& a, ServiceModuleControl&) {
       a.FailCreateInstance(kInjected);
     },
     0, kInjected},
    {"expanding %Bases% fails",
     [](qvr::testbed::AppCoreLegacyControl&, ServiceModuleControl& s) {
       s.FailExpand(L"%Bases%", kInjected);
     },
     0, kInjected},
    {"expanding %Data% fails",
     [](qvr::testbed::AppCoreLegacyControl&, ServiceModuleControl& s) {
       // This row needs flag 1: with flags 0 %Data% is never expanded, and the injected failure
       // would not be reached.
       s.FailExpand(L"%Data%", kInjected);
     },
     1, kInjected},
    {"CreateServiceManager fails",
     [](qvr::testbed::AppCoreLegacyControl& a, ServiceModuleControl&) {
       a.FailCreateServiceManager(kInjected);
     },
     0, kInjected},
    {"the metainfo registry cannot be registered",
     [](qvr::testbed::AppCoreLegacyControl& a, ServiceModuleControl&) {
       a.FailRegisterMetainfoRegistry(kInjected);
     },
     0, kInjected},
};

TEST_F(AppInfrastructureHolderTest, AFailedStepReturnsItsResultAndKeepsNothing) {
  for (const InitFailure& c : kInitFailures) {
    SCOPED_TRACE(c.name);
    // Both controls are cleared before the next failure is injected; otherwise an earlier row's
    // failure could end Init before the step under test.
    appCore_.control().Reset();
    service_.control().Reset();
    c.inject(appCore_.control(), service_.control());
    {
      AppInfrastructureHolder holder(Locator());
      EXPECT_EQ(c.expected, holder.Init(Ruk(folder_), c.flags));
      EXPECT_EQ(nullptr, holder.GetServiceManager());
      // The holder is still alive at this point, so a count of zero shows that Init cleaned up by
      // itself and did not leave it to the destructor.
      EXPECT_EQ(0, appCore_.control().LiveObjects());
    }
  }
}

TEST_F(AppInfrastructureHolderTest, AnEmptyOrWrongFolderLoadsNothing) {
  AppInfrastructureHolder holder(Locator());
  EXPECT_EQ(ruk::eInvalidArgument, holder.Init(ruk::string16_t(), 0));
  EXPECT_TRUE(appCore_.control().Calls().empty());
  // This folder is acceptable as a path but has no module in it, so the result is the loader's
  // code for a module that cannot be opened. The same holder is used again after the refused call.
  EXPECT_EQ(static_cast<ruk::result_t>(0x80010100u),
            holder.Init(Ruk(qvr::test::Current().folder), 0));
  EXPECT_TRUE(appCore_.control().Calls().empty());
  EXPECT_EQ(nullptr, holder.GetServiceManager());
}

// A folder that is not absolute names whatever the current drive and folder
// point at; it is refused with the empty one, before anything is loaded.
TEST_F(AppInfrastructureHolderTest, AFolderThatIsNotAbsoluteLoadsNothing) {
  // The current folder is the one that holds the real modules. A relative name could therefore
  // lead to a loadable module, and a refusal has to come from the path check rather than from a
  // missing file.
  qvr::test::CurrentFolderGuard here(folder_);
  for (const qvr::test::ProductFolderCase& c : qvr::test::ProductFolderCases()) {
    SCOPED_TRACE(c.name);
    AppInfrastructureHolder holder(Locator());
    const ruk::result_t result = holder.Init(Ruk(c.folder), 0);
    if (c.absolute) {
      // An absolute folder passes the check and fails later, so the exact code is left open. It
      // must be a failure, but not the one that stands for a refused path.
      EXPECT_TRUE(result < 0 && result != ruk::eInvalidArgument) << std::hex << result;
    } else {
      EXPECT_EQ(ruk::eInvalidArgument, result);
    }
    EXPECT_TRUE(appCore_.control().Calls().empty());
    EXPECT_EQ(nullptr, holder.GetServiceManager());
  }
}

// Uses a bare locator without the service module behind it. The application module itself is
// available, so Init fails when it asks the locator for the environment.
TEST(AppInfrastructureHolder, ARootLocatorWithoutEnvironmentFailsInit) {
  qvr::test::AppCoreLegacyGuard appCore;
  ruk::test::LocatorWorld world;
  {
    AppInfrastructureHolder holder(world.locator.get());
    EXPECT_EQ(ruk::eNoInterface, holder.Init(Ruk(qvr::test::ProgramFolder()), 0));
    EXPECT_EQ(nullptr, holder.GetServiceManager());
  }
  // Checked after the holder is gone: the failed Init and the destructor together must leave no
  // object of the module behind.
  EXPECT_EQ(0, appCore.control().LiveObjects());
}

}  // namespace
