#include "connector/framework/remote_object_proxy.h"

#include <cstring>

namespace {

// The block came from the root heap; without a root it cannot be given back.
void FreeName(CVeldaLoader* loader, char*& name) {
  if (!loader->m_pRoot) return;
  if (name) velda::System(loader->m_pRoot)->ObjHeapFree(name);
  name = nullptr;
}

}  // namespace

bool RemoteObjectProxy::SetName(const char* name) {
  if (!m_pLoader->m_pRoot || !name) return false;
  // A name set before would otherwise stay allocated for good.
  FreeName(m_pLoader, m_pName);
  size_t size = std::strlen(name) + 1;
  void* block = nullptr;
  if (velda::Failed(velda::System(m_pLoader->m_pRoot)->ObjHeapAlloc(&block, static_cast<uint32_t>(size))) ||
      !block)
    return false;
  std::memcpy(block, name, size);
  m_pName = static_cast<char*>(block);
  return true;
}

velda::result_t RemoteObjectProxy::Release() {
  FreeName(m_pLoader, m_pName);
  velda::result_t result = velda::kOk;
  if (m_pProxy) {
    result = m_pLoader->m_api.ReleaseObjectProxy(m_pProxy);
    m_pProxy = nullptr;
  }
  return result;
}
