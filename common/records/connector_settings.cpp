#include "common/records/connector_settings.h"

#include <cstddef>
#include <utility>

static_assert(offsetof(cGnxProxySettings, PortType) == 8, "field table offsets");
static_assert(offsetof(cGnxProxySettings, Address) == 20, "field table offsets");
static_assert(offsetof(cGnxProxySettings, KeyData) == 32, "field table offsets");
static_assert(offsetof(cGnxProxySettings, KeyTtl) == 56, "field table offsets");
static_assert(offsetof(cYvCategories, YvCategories) == 8, "field table offsets");
static_assert(offsetof(cConnectorSettings, LastReportTime) == 8, "field table offsets");
static_assert(offsetof(cConnectorSettings, TaskUnique) == 20, "field table offsets");
static_assert(offsetof(cConnectorSettings, GnxProxySettings) == 24, "field table offsets");
static_assert(offsetof(cConnectorSettings, CustomCategories) == 84, "field table offsets");

namespace {
// Gives the string's buffer back to the heap (when a root is bound) and
// leaves the string zeroed.
void FreeString(cRecString& string) {
  if (string.m_buffer == nullptr) return;
  cRecString released(std::move(string));
}
}  // namespace

void cGnxProxySettings::ReleaseMembers() {
  KeyData.clear();
  FreeString(Address);
}

void cGnxProxySettings::Clear() {
  PortType = 0;
  PortTCP = 0;
  PortUDP = 0;
  if (qvr::records::BoundRoot() != nullptr) FreeString(Address);
  // Without a framework root the bytes cannot go back and stay held, so a
  // later clear can still free them.
  KeyData.clear();
  KeyType = 0;
  KeyId = 0;
  KeyCreateTime = 0;
  KeyTtl = 0;
}

bool cGnxProxySettings::IsEmpty() const {
  return PortTCP == 0 && PortUDP == 0 && Address.length() == 0 && KeyData.m_used == 0;
}

void cYvCategories::Clear() {
  YvCategories.clear();  // without a framework root the bytes stay held
}

void cConnectorSettings::ReleaseMembers() {
  CustomCategories.ReleaseMembers();
  GnxProxySettings.ReleaseMembers();
}

int32_t cConnectorSettings::Reset() {
  LastReportTime = ~uint64_t{0};
  LastReportPos = 0;
  TaskUnique = 0;
  GnxProxySettings.Clear();
  CustomCategories.Clear();
  return qvr::records::kOk;
}
