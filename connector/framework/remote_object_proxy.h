// RemoteObjectProxy: the product link's hold on a named object of the
// framework's remote library ("TaskManager"): the object's name in a block of
// the framework heap and, once obtained, its proxy. Releasing frees the name
// and releases the proxy through the loader's API entry 16; destruction
// releases too.
//
// Threading: owned by the product link; not synchronised.
#pragma once

#include "connector/framework/velda_loader.h"

class RemoteObjectProxy {
 public:
  explicit RemoteObjectProxy(CVeldaLoader* loader) : m_pLoader(loader), m_pName(nullptr), m_pProxy(nullptr) {}
  ~RemoteObjectProxy() { Release(); }
  RemoteObjectProxy(const RemoteObjectProxy&) = delete;
  RemoteObjectProxy& operator=(const RemoteObjectProxy&) = delete;

  // Copies the name into a root heap block; false without a root or block.
  bool SetName(const char* name);
  // Frees the name block and releases the proxy; the release's result, 0
  // without a proxy.
  velda::result_t Release();

  CVeldaLoader* m_pLoader;
  char* m_pName;
  velda::IObject* m_pProxy;
};
