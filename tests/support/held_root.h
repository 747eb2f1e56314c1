// HeldRoot: the connector's root object as a test's agent holds it, created
// through ZQCONN_CreateConnector in this program's copy of the connector.
// The holder keeps the agent's reference; when it ends it releases that
// reference and lets the module's go with ZQCONN_Deinit, so a test that ends
// early on a failed assertion leaves no root behind.
//
// Threading: on the test's thread.
#pragma once

#include <gtest/gtest.h>

#include "common/sdk_ptr.h"
#include "connector/entry/connector_impl.h"
#include "connector/entry/module_entry.h"

namespace qvr::test {

class HeldRoot {
 public:
  HeldRoot() {
    long result = -1;
    ZQCONN::Connector* created = nullptr;
    ZQCONN_CreateConnector(nullptr, nullptr, &created, &result);
    m_root.Attach(created);
    EXPECT_NE(nullptr, created);
    EXPECT_EQ(0, result);
  }
  ~HeldRoot() {
    m_root.Attach(nullptr);
    ZQCONN_Deinit();
  }
  HeldRoot(const HeldRoot&) = delete;
  HeldRoot& operator=(const HeldRoot&) = delete;

  ZQCONN::Connector* get() const { return m_root.get(); }
  ZQCONN::Connector* operator->() const { return m_root.get(); }
  // The object behind the interface, as the module holds it.
  CConnectorImpl* Impl() const { return g_pConnector.Get(); }
  // Gives up the holder's reference without releasing it.
  ZQCONN::Connector* Detach() { return m_root.Detach(); }

 private:
  SdkPtr<ZQCONN::Connector> m_root;
};

}  // namespace qvr::test
