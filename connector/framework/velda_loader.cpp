#include "connector/framework/velda_loader.h"

#include <cstring>
#include <string>

#include "common/records/framework_services.h"
#include "connector/framework/velda_imports.h"
#include "sdk/velda/ids.h"

namespace {

// A bare name is looked up only in the application's folder, System32 and
// the folders added on purpose, never in the current folder, where a planted
// vdremote.dll would be loaded into the agent's process.
constexpr DWORD kBareNameSearch = LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;

HMODULE LoadRemoteLibrary(const std::string& path) {
  if (path.find('\\') != std::string::npos) {
    HMODULE module = ::LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module) return module;
  }
  return ::LoadLibraryExA(kVeldaRemoteLibrary, nullptr, kBareNameSearch);
}

}  // namespace

CVeldaLoader::CVeldaLoader(velda::IRoot* root)
    : m_api{}, m_hModule(nullptr), m_pRoot(root), m_result(velda::kErrNotInitialized) {
  if (!root) return;
  uint32_t propertyId = 0;
  root->RegisterCustomPropertyId(&propertyId, velda::kRemoteApiPropertyName, velda::kRemoteApiPropertyType);
  const velda::Api* api = nullptr;
  uint32_t size = 0;
  velda::System(root)->PropertyGet(&size, propertyId, &api, sizeof api);
  if (!api) {
    m_result = velda::kErrNoRemoteApi;
    return;
  }
  std::memcpy(&m_api, api, sizeof m_api);
}

CVeldaLoader::~CVeldaLoader() { Unload(); }

velda::result_t CVeldaLoader::Load(HMODULE ownModule, uint32_t flags, uint32_t parameter) {
  char path[MAX_PATH] = {};
  DWORD length = ::GetModuleFileNameA(ownModule, path, MAX_PATH);
  // A truncated name is no path to build on.
  if (length == 0 || length >= MAX_PATH) path[0] = '\0';
  std::string libraryPath = path;
  size_t slash = libraryPath.rfind('\\');
  libraryPath = slash == std::string::npos ? std::string(kVeldaRemoteLibrary)
                                           : libraryPath.substr(0, slash + 1) + kVeldaRemoteLibrary;
  m_hModule = LoadRemoteLibrary(libraryPath);
  return InitApi(flags, parameter);
}

velda::result_t CVeldaLoader::InitApi(uint32_t flags, uint32_t parameter) {
  if (!m_hModule) {
    m_result = velda::kErrModuleNotLoaded;
    return m_result;
  }
  auto getApi = reinterpret_cast<VDGetAPIFn>(reinterpret_cast<void*>(::GetProcAddress(m_hModule, "VDGetAPI")));
  if (getApi) {
    m_api = velda::Api{};
    m_result = getApi(&m_api);
    // A table handed back without the entries start-up calls is no table:
    // calling through it would jump to null.
    if (velda::Succeeded(m_result) && (m_api.Init == nullptr || m_api.GetRoot == nullptr || m_api.Deinit == nullptr))
      m_result = velda::kErrNoRemoteApi;
  } else {
    // Unload must not call into a library that gave no table.
    m_api.Deinit = nullptr;
  }
  if (velda::Succeeded(m_result)) {
    m_result = m_api.Init(flags ? flags : 1, parameter);
    if (velda::Succeeded(m_result)) {
      m_pRoot = nullptr;
      m_result = m_api.GetRoot(&m_pRoot);
      // Success without a root leaves nothing to work with.
      if (velda::Succeeded(m_result) && m_pRoot == nullptr) m_result = velda::kErrNotCreated;
      if (velda::Succeeded(m_result)) qvr::records::BindFramework(m_pRoot);
    }
  }
  return m_result;
}

velda::result_t CVeldaLoader::LoadPlugin(const char* name) {
  if (velda::Failed(m_result)) return m_result;
  return m_pRoot->LoadPlugin(nullptr, name, static_cast<uint32_t>(std::strlen(name)), velda::kCodePageNarrow);
}

void CVeldaLoader::Unload() {
  if (!m_hModule) return;
  if (m_api.Deinit) m_api.Deinit();
  m_hModule = nullptr;
  // Whoever still asks for the framework now meets null and answers as it
  // does before the framework is loaded, instead of calling into a root and
  // functions that were torn down.
  // Unbinding forgets the lazily resolved functions too.
  if (m_pRoot != nullptr && g_root == m_pRoot) qvr::records::BindFramework(nullptr);
  ForgetVeldaImports();
  m_pRoot = nullptr;
  m_result = velda::kErrNotInitialized;
}
