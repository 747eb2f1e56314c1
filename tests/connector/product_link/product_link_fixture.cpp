/*
 * Puts a known registry and product state around each test, takes the link down again, and turns
 * the simulated framework's logs into values a test can compare. SetUp opens the environment key
 * that both ProductRoot writers use later, so they depend on it having succeeded. The log helpers
 * all read the logs of `control_`, so their counts and indexes hold only until a test clears them.
 */
#include "tests/connector/product_link/product_link_fixture.h"

#include <ostream>

#include "connector/records/connector_descriptors.h"
#include "ruk/object.h"

namespace qvr::test {

std::ostream& operator<<(std::ostream& out, const LinkFootprint& f) {
  return out << "{objects " << f.frameworkObjects << ", heap " << f.heapBlocks << ", tasks " << f.poolTasks
             << ", service " << f.serviceObjects << ", app_core " << f.appCoreObjects << ", metainfo " << f.metainfo
             << ", connector objects " << f.connectorObjects << ", descriptors " << f.descriptors << "}";
}

void ProductLinkTest::SetUp() {
  control_ = VdTestControl();
  // Start-up, shutdown and the message code are looked at on their own: a
  // product that is not ready is never attached by the connector task.
  // Tests of the connection make it ready.
  control_->Product()->SetReady(false);
  savedRoot_ = g_root;
  ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(Current().machineRoot, kProductEnvironmentKey, 0, nullptr, 0,
                                             KEY_ALL_ACCESS, nullptr, environmentKey_.addressof(), nullptr));
  WriteProductRootText(ProgramFolder());
}

void ProductLinkTest::TearDown() {
  // The link is shut down and destroyed while the hooks, the key and g_root are still those it was
  // started with. Only then are they put back.
  if (link_) link_->DeinitProductConnector();
  link_.reset();
  startup_seams::SetCreationHook(nullptr);
  startup_seams::SetEventCreator(nullptr);
  environmentKey_.reset();
  ::RegDeleteTreeW(Current().machineRoot, L"Software");
  g_root = savedRoot_;
}

void ProductLinkTest::WriteProductRoot(const void* bytes, DWORD size, DWORD type) {
  if (bytes == nullptr) {
    ::RegDeleteValueW(environmentKey_.get(), L"ProductRoot");
    return;
  }
  ASSERT_EQ(ERROR_SUCCESS,
            ::RegSetValueExW(environmentKey_.get(), L"ProductRoot", 0, type, static_cast<const BYTE*>(bytes), size));
}

void ProductLinkTest::WriteProductRootText(const std::wstring& text, bool withNul) {
  // RegSetValueExW takes bytes, not characters: L"ab" is written as 6 bytes with its NUL and as 4
  // without it.
  WriteProductRoot(text.c_str(), static_cast<DWORD>((text.size() + (withNul ? 1 : 0)) * sizeof(wchar_t)));
}

LinkFootprint ProductLinkTest::Footprint() {
  size_t descriptors = 0;
  for (const cSerDescriptorNode* node = g_serDescriptorList; node != nullptr; node = node->next) {
    const cSerDescriptor* found = nullptr;
    // A descriptor counts only when the root finds this very object under its id; another object
    // registered with the same serid is left out.
    if (control_->Root()->FindSerializableDescriptor(&found, node->descriptor->serid) >= 0 && found == node->descriptor)
      ++descriptors;
  }
  return LinkFootprint{control_->LiveObjects().size(),
                       control_->LiveHeapBlocks(),
                       control_->PoolTasks().size(),
                       service_.control().LiveObjects(),
                       appCore_.control().LiveObjects(),
                       appCore_.control().RegisteredMetaInfo().size(),
                       ruk::detail::ObjectModuleAutoLock::GetCount(),
                       descriptors};
}

std::vector<std::string> ProductLinkTest::ConnectorLines() {
  std::vector<std::string> lines;
  for (const auto& line : control_->TraceLines())
    if (line.text.rfind("CON\t", 0) == 0) lines.push_back(std::to_string(line.level) + " " + line.text);
  return lines;
}

size_t ProductLinkTest::CallsBefore(const std::string& op, const std::string& format) {
  size_t count = 0;
  for (const auto& call : control_->Calls()) {
    // The first match ends the count. The result serves as the number of calls that Control::Fail
    // lets through: two calls of `op` before the trace give 2, and the third call is the one to
    // fail.
    if (call.op == "func.1.5ec5256c" && call.text == format) return count;
    if (call.op == op) ++count;
  }
  ADD_FAILURE() << "no trace \"" << format << "\" in the call log";
  return count;
}

size_t ProductLinkTest::IndexOf(const std::string& op, size_t from) {
  std::vector<velda::testbed::CallRecord> calls = control_->Calls();
  for (size_t i = from; i < calls.size(); ++i)
    if (calls[i].op == op) return i;
  return std::string::npos;
}

}  // namespace qvr::test
