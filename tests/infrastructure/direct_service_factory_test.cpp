// The component module loader: its failure texts, creation through a module's
// factories, and the load-once form.
#include "infrastructure/direct_service_factory.h"

#include <gtest/gtest.h>

#include <string>

#include "ruk/exception.h"
#include "ruk/result.h"
#include "sdk/product/platform_services.h"
#include "tests/component_modules/component_module_guards.h"
#include "tests/ruk/ruk_fakes.h"

namespace {

using ruk::detail::DirectServiceFactory;
using ruk::detail::ModuleHandle;

// The length is passed explicitly, so a null character inside the text would show up as a
// difference instead of ending the copy early.
std::wstring Text(const ruk::string16_t& text) { return std::wstring(text.c_str(), text.size()); }

// Gives the full path of a module beside the test program, without an extension: "service" becomes
// "<program folder>\service". The loader under test appends ".dll" itself, so a name that already
// had the extension would end up with two.
ruk::string16_t InProgramFolder(const wchar_t* name) {
  std::wstring path = qvr::test::ProgramFolder() + L"\\" + name;
  return ruk::string16_t(path.c_str());
}

// Runs `load` and returns the InvalidResultException it throws.
template <class F>
ruk::InvalidResultException Thrown(F load) {
  // Exceptions of other types are not caught here; they leave the helper and fail the test in
  // gtest.
  try {
    load();
  } catch (const ruk::InvalidResultException& e) {
    return e;
  }
  ADD_FAILURE() << "no ruk::InvalidResultException";
  return ruk::InvalidResultException("", 0, nullptr, ruk::string16_t(), 0);
}

TEST(PathMakePlatformLibraryName, AppendsTheLibraryExtension) {
  EXPECT_EQ(
      L"c:\\product\\service.dll",
      Text(ruk::filesystem::PathMakePlatformLibraryName(ruk::string16_t(L"c:\\product\\service"))));
  EXPECT_EQ(
      L"app_core_legacy.dll",
      Text(ruk::filesystem::PathMakePlatformLibraryName(ruk::string16_t(L"app_core_legacy"))));
}

// One way for DirectServiceFactory::Load to fail, with everything the exception should report
// about it.
struct LoadFailure {
  const wchar_t* module;
  // The source line that the exception carries. It is a position in the loader's own source, so
  // moving the calls there means changing these numbers too.
  int line;
  ruk::result_t code;
  const wchar_t* message;
  // The wording for the code, which GetFullText puts in parentheses at the end.
  const wchar_t* codeText;
};

// The rows follow the order of the steps in Load, and each module gets one step further than the
// one before: the first cannot be opened, the second opens but has no factory export, the third
// has that export but not the unload one.
const LoadFailure kLoadFailures[] = {
    {L"no_such_module", 18, static_cast<ruk::result_t>(0x80010100u),
     L"'m_module.Open(ruk::filesystem::PathMakePlatformLibraryName<string16_t>(module).c_str())' "
     L"failed ",
     L"Unspecified platform error"},
    {L"module_without_exports", 20, static_cast<ruk::result_t>(0x80010107u),
     L"'m_module.GetSymbol(RUK_GET_OBJECT_FACTORY_FUNC_NAME, m_getObjectFactory)' failed ",
     L"Symbol not found"},
    {L"module_without_unload", 21, static_cast<ruk::result_t>(0x80010107u),
     L"'m_module.GetSymbol(RUK_CAN_UNLOAD_MODULE_FUNC_NAME, m_canUnloadModule)' failed ",
     L"Symbol not found"},
};

// The message quotes the failing expression as it is written in the loader, so rewording that call
// changes the expected text even if its behaviour stays the same.
TEST(DirectServiceFactoryLoad, FailsWithTheStepsTexts) {
  for (const LoadFailure& c : kLoadFailures) {
    SCOPED_TRACE(testing::Message() << c.line);
    std::wstring fileName = std::wstring(c.module) + L".dll";
    {
      // The factory lives in an inner scope so that it is destroyed before the check below that
      // the module has left the process.
      DirectServiceFactory factory;
      ruk::InvalidResultException e = Thrown([&] { factory.Load(InProgramFolder(c.module)); });
      EXPECT_STREQ("infrastructure\\direct_service_factory", e.file());
      EXPECT_EQ(c.line, e.line());
      EXPECT_EQ(c.code, e.code());
      EXPECT_EQ(c.message, Text(e.message()));
      std::wstring full = Text(e.GetFullText());
      std::wstring expected = std::wstring(L"infrastructure\\direct_service_factory(") +
                              std::to_wstring(c.line) + L") InvalidResultException - " + c.message +
                              L": 0x" + (c.line == 18 ? L"80010100" : L"80010107") + L" (" +
                              c.codeText + L")";
      EXPECT_EQ(expected, full);
    }
    // A module that loaded but lacked an export is freed with the factory.
    EXPECT_FALSE(qvr::test::IsModuleLoaded(fileName.c_str()));
  }
}

// A test's local variables are destroyed before these members, so the factory and its objects are
// gone by the time the locator and then the module guard are torn down.
class DirectServiceFactoryTest : public ruk::test::RukTest {
 protected:
  qvr::test::ServiceModuleGuard service_;
  ruk::test::LocatorWorld world_;
};

// Covers both forms of CreateServiceInstance: one takes the interface id and an untyped pointer,
// the other takes a typed pointer alone.
TEST_F(DirectServiceFactoryTest, CreatesServicesThroughTheModulesFactories) {
  DirectServiceFactory factory;
  factory.Load(InProgramFolder(L"service"));
  EXPECT_TRUE(factory.IsLoaded());
  // Declared after the factory and therefore released before it. The objects' code is in the
  // module that the factory frees, so the order matters.
  ruk::objptr_t<ruk::IObject> serviceC;
  factory.CreateServiceInstance(world_.locator.get(), ruk::CLSID_ServiceC, ruk::IID_ServiceC,
                                serviceC.VoidRef());
  ruk::objptr_t<ruk::IThreadPool> pool;
  factory.CreateServiceInstance(world_.locator.get(), ruk::CLSID_ThreadPool, pool);
  EXPECT_TRUE(serviceC);
  EXPECT_TRUE(pool);
  // The factories are gone; the two objects remain.
  EXPECT_EQ(2, service_.control().LiveObjects());
  // Each creation asks the export for a factory by class id, then asks that factory for the object
  // by class id and interface id. The second pair shows an interface id that the test never
  // passed: the typed overload took it from the pointer.
  std::vector<std::string> expected = {
      "rukGetObjectFactory 0x7bbedf0d", "CreateInstance 0x7bbedf0d 0x239fc1db",
      "rukGetObjectFactory 0x1b494082", "CreateInstance 0x1b494082 0x0bad44eb"};
  EXPECT_EQ(expected, service_.control().Calls());
}

struct CreateFailure {
  const char* name;
  // True makes the module's export fail, false lets it hand out a factory whose CreateInstance
  // then fails.
  bool inGetObjectFactory;
  ruk::result_t code;
};

TEST_F(DirectServiceFactoryTest, AFailedCreationThrowsItsResultAndReleasesTheFactory) {
  const CreateFailure cases[] = {
      {"rukGetObjectFactory fails", true, static_cast<ruk::result_t>(0x80000042u)},
      {"the factory's creation fails", false, static_cast<ruk::result_t>(0x80000043u)},
  };
  DirectServiceFactory factory;
  factory.Load(InProgramFolder(L"service"));
  for (const CreateFailure& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the call record and the failure left by the previous row. Without this the second row
    // would count three calls instead of two.
    service_.control().Reset();
    if (c.inGetObjectFactory)
      service_.control().FailGetObjectFactory(ruk::CLSID_ServiceD, c.code);
    else
      service_.control().FailCreateInstance(ruk::CLSID_ServiceD, c.code);
    ruk::objptr_t<ruk::IObject> service;
    ruk::InvalidResultException e = Thrown([&] {
      factory.CreateServiceInstance(world_.locator.get(), ruk::CLSID_ServiceD, ruk::IID_ServiceD,
                                    service.VoidRef());
    });
    // Both failures report the same line and message because both stages run inside the single
    // CreateInstanceDirect call; the result code is what tells them apart.
    EXPECT_EQ(39, e.line());
    EXPECT_EQ(c.code, e.code());
    EXPECT_EQ(L"'ruk::CreateInstanceDirect(m_getObjectFactory, sl, clsid, service.Ref())' failed ",
              Text(e.message()));
    EXPECT_FALSE(service);
    EXPECT_EQ(0, service_.control().LiveObjects());
    // A failing export ends the creation after one recorded call, while a failing factory has been
    // reached through the export and makes it two.
    EXPECT_EQ(c.inGetObjectFactory ? 1u : 2u, service_.control().Calls().size());
  }
}

TEST_F(DirectServiceFactoryTest, CreateInstanceDirectAnswersAnUnknownClassWithItsResult) {
  DirectServiceFactory factory;
  factory.Load(InProgramFolder(L"service"));
  // The pointer starts out as its own address, which is not null, so the check below proves that
  // the failed call cleared it.
  void* out = &out;
  EXPECT_EQ(ruk::eNoInterface,
            ruk::CreateInstanceDirect(factory.GetObjectFactory(), world_.locator.get(), 0x12345678,
                                      ruk::IID_ServiceC, &out));
  EXPECT_EQ(nullptr, out);
}

// A factory that answers a creation with success and no object, and the
// module export that hands it out.
class EmptyHandedFactory : public ruk::IObjectFactory {
 public:
  ruk::result_t QueryInterface(ruk::iid_t, void** out) override {
    *out = nullptr;
    return ruk::eNoInterface;
  }
  long AddRef() override { return ++references; }
  long Release() override { return --references; }
  ruk::result_t CreateInstance(ruk::IServiceLocator*, uint32_t, void** out) override {
    *out = nullptr;
    return ruk::sOk;
  }
  long references = 0;
};
EmptyHandedFactory g_emptyHandedFactory;

ruk::result_t GetEmptyHandedFactory(ruk::IServiceLocator*, uint32_t, ruk::IObjectFactory** factory) {
  // The caller receives a reference of its own and has to release it, even when the creation
  // yields no object.
  g_emptyHandedFactory.AddRef();
  *factory = &g_emptyHandedFactory;
  return ruk::sOk;
}

ruk::result_t GetNoFactory(ruk::IServiceLocator*, uint32_t, ruk::IObjectFactory** factory) {
  *factory = nullptr;
  return ruk::sOk;
}

// Callers go on with the object as soon as the result says success: a
// success without a factory or without an object must come back as a failure.
TEST(CreateInstanceDirect, ASuccessWithoutAFactoryOrAnObjectIsAFailure) {
  // The first export stops the creation before there is a factory, the second lets it reach
  // CreateInstance. Both report success, so the null pointers are the sole sign of trouble.
  const ruk::GetObjectFactoryFunc exports[] = {&GetNoFactory, &GetEmptyHandedFactory};
  for (ruk::GetObjectFactoryFunc getObjectFactory : exports) {
    void* out = &out;
    EXPECT_EQ(ruk::eUnexpected, ruk::CreateInstanceDirect(getObjectFactory, nullptr, 1, 2, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(0, g_emptyHandedFactory.references) << "the factory is released";
  }
}

class LoadModuleAndCreateInstanceDirectTest : public ruk::test::RukTest {
 protected:
  // Loads the module through the caller's handle and asks it for a service manager factory.
  // Passing the same handle again is what lets a later call reuse the loaded module, so its
  // lifetime is left to the test.
  ruk::result_t Create(ModuleHandle& module, const wchar_t* name,
                       ruk::objptr_t<app_core::facade::IServiceManagerFactory>& out) {
    ruk::string16_t path = InProgramFolder(name);
    return ruk::LoadModuleAndCreateInstanceDirect(
        module, path.c_str(), world_.locator.get(), app_core::facade::CLSID_ServiceManagerFactory,
        app_core::facade::IServiceManagerFactory::IID, out.VoidRef());
  }

  qvr::test::AppCoreLegacyGuard appCore_;
  ruk::test::LocatorWorld world_;
};

TEST_F(LoadModuleAndCreateInstanceDirectTest, LoadsTheModuleOnceAndCreatesEachTime) {
  // Declared before the two objects, so the module would outlive them even if the test stopped
  // early at an ASSERT.
  ModuleHandle module;
  ruk::objptr_t<app_core::facade::IServiceManagerFactory> first, second;
  ASSERT_EQ(ruk::sOk, Create(module, L"app_core_legacy", first));
  HMODULE loaded = module.get();
  ASSERT_EQ(ruk::sOk, Create(module, L"app_core_legacy", second));
  EXPECT_EQ(loaded, module.get());
  EXPECT_TRUE(first);
  EXPECT_TRUE(second);
  // Only the module is shared between the calls; each call makes a new object.
  EXPECT_NE(first.get(), second.get());
  EXPECT_EQ(2, appCore_.control().LiveObjects());
  first.reset();
  second.reset();
  // One load, freed once here: the guard then finds the module unloaded.
}

TEST_F(LoadModuleAndCreateInstanceDirectTest, ReturnsTheFailingStepsResult) {
  struct Case {
    const char* name;
    const wchar_t* module;
    ruk::result_t getFactory, create;
    ruk::result_t expected;
    // Whether the handle still holds the module after the failure. Once the module has been opened
    // it stays loaded in the handle, even if an export turns out to be missing.
    bool keepsModule;
  };
  const Case cases[] = {
      {"missing module", L"no_such_module", 0, 0, static_cast<ruk::result_t>(0x80010100u), false},
      {"missing export", L"module_without_exports", 0, 0, static_cast<ruk::result_t>(0x80010107u),
       true},
      {"rukGetObjectFactory fails", L"app_core_legacy", static_cast<ruk::result_t>(0x80000042u), 0,
       static_cast<ruk::result_t>(0x80000042u), true},
      {"the factory's creation fails", L"app_core_legacy", 0,
       static_cast<ruk::result_t>(0x80000043u), static_cast<ruk::result_t>(0x80000043u), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The control is shared by all rows, so it is cleared first. A code of 0 in the table leaves
    // that step working: the last row gets past the export and reports the factory's own failure.
    appCore_.control().Reset();
    appCore_.control().FailGetObjectFactory(c.getFactory);
    appCore_.control().FailCreateInstance(c.create);
    ModuleHandle module;
    ruk::objptr_t<app_core::facade::IServiceManagerFactory> factory;
    EXPECT_EQ(c.expected, Create(module, c.module, factory));
    EXPECT_FALSE(factory);
    EXPECT_EQ(c.keepsModule, !module.IsEmpty());
    EXPECT_EQ(0, appCore_.control().LiveObjects());
  }
  // The handle was local to the loop body, so the module it kept after the missing export has been
  // freed by now.
  EXPECT_FALSE(qvr::test::IsModuleLoaded(L"module_without_exports.dll"));
}

}  // namespace
