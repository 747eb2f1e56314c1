// What the tests of the APS objects share: the manager made as the product
// link makes it (tests/connector/network_lists/receivers_fixture.h), objects
// put into the simulated GNX store, and the product's "ProductServices"
// object held for the test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "common/remote_helpers.h"
#include "connector/list_sources/aps_objects_manager.h"
#include "sdk/product/task_manager.h"
#include "tests/connector/network_lists/receivers_fixture.h"

namespace qvr::test {

// The id 00 01 02 ... 0f plus `first` on byte 0, and its item id.
inline velda::testbed::ApsId ApsIdBytes(uint8_t first = 0) {
  velda::testbed::ApsId id;
  for (uint8_t i = 0; i < 16; ++i) id[i] = i;
  id[0] = first;
  return id;
}
inline std::wstring ApsItemId(uint8_t first = 0) {
  gnx::ApsObjectId id;
  const velda::testbed::ApsId bytes = ApsIdBytes(first);
  std::copy(bytes.begin(), bytes.end(), id.bytes);
  return ApsObjectsManager::ApsIdToText(id);
}

// FILETIME of 1970-01-01 plus the seconds.
constexpr uint64_t FileTimeOfUnix(int64_t seconds) {
  return static_cast<uint64_t>(116444736000000000LL + seconds * 10000000LL);
}

// The "ProductServices" object of the simulated product, for the scope.
class HeldProductServices {
 public:
  HeldProductServices() {
    m_tm = static_cast<product::ITaskManager*>(m_proxy.get());
    EXPECT_NE(nullptr, m_tm);
    if (m_tm) EXPECT_EQ(0, m_tm->GetService(0, m_tm, product::kServiceProductServices, &m_services, 0));
  }
  ~HeldProductServices() {
    if (m_tm && m_services) m_tm->ReleaseService(0, m_services);
  }
  velda::IObject* get() const { return m_services; }

 private:
  remote_api::ScopedTaskManagerProxy m_proxy;
  product::ITaskManager* m_tm = nullptr;
  velda::IObject* m_services = nullptr;
};

class ApsTest : public ReceiverTest<ApsObjectsManager> {
 protected:
  void TearDown() override {
    receiver_->UnsubscribeGnxApsEvents();
    receiver_->SetProductServices(nullptr);
  }

  velda::testbed::GnxApsStoreControl* Store() { return framework_->GnxApsStore(); }

  // An object of the store with the id of ApsIdBytes(first).
  velda::testbed::ApsStoreObject PutObject(uint8_t first, const std::wstring& path, const std::string& body,
                                           uint64_t addTime = FileTimeOfUnix(1000)) {
    velda::testbed::ApsStoreObject object;
    object.id = ApsIdBytes(first);
    object.filePath = path;
    object.fileSize = body.size();
    object.addTime = addTime;
    for (uint8_t i = 0; i < 16; ++i) object.digest[i] = static_cast<uint8_t>(0xA0 + i);
    object.body = body;
    Store()->SetObject(object);
    return object;
  }

  // The lines of one method's traces: "<level> <message>" without the
  // method format's prefix.
  std::vector<std::string> MethodTraces(const std::string& method) {
    const std::string prefix = "CON\t[" + method + "] ";
    std::vector<std::string> lines;
    for (const auto& line : framework_->TraceLines())
      if (line.text.compare(0, prefix.size(), prefix) == 0)
        lines.push_back(std::to_string(line.level) + " " + line.text.substr(prefix.size()));
    return lines;
  }
};

}  // namespace qvr::test
