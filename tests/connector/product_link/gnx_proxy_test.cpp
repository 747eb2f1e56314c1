// The GNX proxy settings of a started product link: the agent's section
// parsed into the cache and written back, the cache persisted across a stop
// and a start, the structure the routing service receives for each proxy
// status, the degradation of the route's address, the updates on the work
// queue and agent writes racing them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "common/owner.h"
#include "common/sdk_ptr.h"
#include "sdk/agent/zqerr.h"
#include "sdk/agent/zqpar.h"
#include "testbed/agent_sdk/control.h"
#include "tests/connector/product_link/product_link_fixture.h"
#include "tests/support/trace_texts.h"

namespace qvr::test {
namespace {

// Relative path: WriteAdmServer opens it under the machine root of the current test environment.
constexpr wchar_t kAvStateKey[] = L"SOFTWARE\\OstrovanLab\\Components\\34\\1103\\1.0.0.0\\Statistics\\AVState";

// One proxy element as the agent writes it; a null text or negative number
// leaves the key out.
struct Proxy {
  // Written as raw bytes without the terminating zero, so "CERT" is a key of 4 bytes, the size the
  // serialize trace reports.
  const char* cert;
  const wchar_t* address;
  long tcp;
  long udp;
  long keyType, keyId, createTime, ttl;
};

// Zero is a real value and is written; only negative numbers leave the key out. The tests use this
// to tell a port given as 0 from a port that is absent.
void AddInt(ZQPAR::Params* p, const wchar_t* name, long v) {
  if (v < 0) return;
  SdkPtr<ZQPAR::IntValue> value;
  ZQPAR::CreateValue(v, value.Receive());
  p->AddValue(name, value.get());
}

// Builds the element as the agent would, with the certificate as binary, the address as a string
// and the numbers as ints. Absent fields get no key at all, not an empty value.
SdkPtr<ZQPAR::Params> Element(const Proxy& proxy) {
  SdkPtr<ZQPAR::Params> e;
  ZQPAR_CreateParams(e.Receive());
  if (proxy.cert) {
    SdkPtr<ZQPAR::BinaryValue> cert;
    ZQPAR::CreateValue(proxy.cert, static_cast<unsigned long>(strlen(proxy.cert)), cert.Receive());
    e->AddValue(L"cert", cert.get());
  }
  if (proxy.address) {
    SdkPtr<ZQPAR::StringValue> address;
    ZQPAR::CreateValue(proxy.address, address.Receive());
    e->AddValue(L"address", address.get());
  }
  AddInt(e.get(), L"tcp_port", proxy.tcp);
  AddInt(e.get(), L"udp_port", proxy.udp);
  AddInt(e.get(), L"key_type", proxy.keyType);
  AddInt(e.get(), L"key_id", proxy.keyId);
  AddInt(e.get(), L"create_time", proxy.createTime);
  AddInt(e.get(), L"ttl", proxy.ttl);
  return e;
}

// Puts the elements, in order, into an array under "gnx_proxy_list". An empty vector still gives
// the key with an array of size 0, a different input from params that lack the key.
SdkPtr<ZQPAR::Params> Section(const std::vector<SdkPtr<ZQPAR::Params>>& elements) {
  SdkPtr<ZQPAR::ValuesFactory> factory;
  ZQPAR_CreateValuesFactory(factory.Receive());
  SdkPtr<ZQPAR::ArrayValue> list;
  factory->CreateArrayValue(list.Receive());
  // The array is given its full size first, because SetAt below fills positions by index.
  list->SetSize(static_cast<unsigned long>(elements.size()));
  for (size_t i = 0; i < elements.size(); ++i) {
    SdkPtr<ZQPAR::ParamsValue> item;
    ZQPAR::CreateValue(elements[i].get(), item.Receive());
    list->SetAt(static_cast<unsigned long>(i), item.get());
  }
  SdkPtr<ZQPAR::Params> section;
  ZQPAR_CreateParams(section.Receive());
  section->AddValue(L"gnx_proxy_list", list.get());
  return section;
}

SdkPtr<ZQPAR::Params> Section(const Proxy& proxy) { return Section({Element(proxy)}); }

// Every field has a value of its own, so two fields swapped in parsing or writing would show up in
// the round trip.
const Proxy kFull = {"CERT", L"gnx.example", 443, 53, 2, 7, 1000, 3600};

// Takes the length from KeyData itself, since the key bytes carry no terminator.
std::string KeyBytes(const cGnxProxySettings& s) {
  return std::string(reinterpret_cast<const char*>(s.KeyData.begin()), s.KeyData.size());
}

class GnxProxy : public ProductLinkTest {
 public:
  void SetUp() override {
    ProductLinkTest::SetUp();
    Start();
  }
  // Creates a new link object each time, so tests that stop the link can call it again and see
  // only what was persisted. Its assertions end this method, not the calling test.
  void Start() {
    link_ = std::make_unique<CProductConnector>();
    ASSERT_EQ(0, link_->InitProductConnector(nullptr));
    // The task's first pass (which takes and gives back a proxy) is over.
    ASSERT_TRUE(WaitFor([&] { return link_->WatchPasses() >= 1; }));
  }
  // Creates the key if needed and stores the text as REG_SZ, whose size counts the terminator:
  // "adm.example" is 11 characters, so 12 times the size of wchar_t is written.
  void WriteAdmServer(const wchar_t* text) {
    qvr::UniqueKey key;
    ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(Current().machineRoot, kAvStateKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                                               nullptr, key.addressof(), nullptr));
    ::RegSetValueExW(key.get(), L"Protection_AdmServer", 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                     static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t)));
  }
  // Matches a whole trace line, level prefix included, so a changed level fails the check as much
  // as changed wording.
  bool HasTrace(const std::string& text) {
    const auto lines = TraceTexts(control_);
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  }
  velda::testbed::ProductControl& Product() { return *control_->Product(); }
  std::vector<velda::testbed::GnxSettingsCopy> Received() { return Product().GnxSettingsReceived(); }
};

TEST_F(GnxProxy, SectionRoundTripsThroughTheCache) {
  ASSERT_TRUE(link_->CacheGnxProxySettings(Section(kFull).get()));
  cGnxProxySettings cache = link_->GnxProxySettingsSnapshot();
  EXPECT_EQ("CERT", KeyBytes(cache));
  EXPECT_STREQ(L"gnx.example", cache.Address.c_str());
  EXPECT_EQ(443u, cache.PortTCP);
  EXPECT_EQ(53u, cache.PortUDP);
  // The section has no key for the port type, so it stays at 0 after parsing.
  EXPECT_EQ(0u, cache.PortType);
  EXPECT_EQ(2u, cache.KeyType);
  EXPECT_EQ(7u, cache.KeyId);
  EXPECT_EQ(1000u, cache.KeyCreateTime);
  EXPECT_EQ(3600u, cache.KeyTtl);

  // Serialize hands back a raw pointer through its out parameter; Attach below takes over that
  // reference so it is released with the test.
  ZQPAR::Params* out = nullptr;
  ASSERT_TRUE(link_->SerializeGnxProxySettings(&out));
  SdkPtr<ZQPAR::Params> written;
  written.Attach(out);
  // What was written caches back to the same values.
  ASSERT_TRUE(link_->CacheGnxProxySettings(written.get()));
  cGnxProxySettings again = link_->GnxProxySettingsSnapshot();
  EXPECT_EQ("CERT", KeyBytes(again));
  EXPECT_STREQ(L"gnx.example", again.Address.c_str());
  EXPECT_EQ(443u, again.PortTCP);
  EXPECT_EQ(3600u, again.KeyTtl);
  EXPECT_TRUE(
      HasTrace("400 CON\t[GNXProxy] CProductConnector::SerializeGnxProxySettings. PortType: 0, TCP: 443, "
               "UDP: 53, Address: 'gnx.example', KeyData.size: 4, Key Type: 2, Key ID: 7, Key CTime: 1000, "
               "Key TTL: 3600"));
}

// The second proxy is complete and valid too, so it is the position in the list that decides, not
// the content.
TEST_F(GnxProxy, OfTwoProxiesTheFirstIsCached) {
  const Proxy second = {"OTHER", L"second.example", 8443, 0, 1, 1, 1, 1};
  ASSERT_TRUE(link_->CacheGnxProxySettings(Section({Element(kFull), Element(second)}).get()));
  EXPECT_STREQ(L"gnx.example", link_->GnxProxySettingsSnapshot().Address.c_str());
}

struct MissingCase {
  Proxy proxy;
  const char* trace;
};
// Each row leaves out one key. A missing certificate, address or TCP port is traced at level 300,
// the other keys at level 350, yet none of them makes the call fail.
const MissingCase kMissing[] = {
    {{nullptr, L"a", 1, 1, 1, 1, 1, 1},
     "300 CON\t[GNXProxy] CProductConnector::CacheGnxProxySettings. Cant extract certificate"},
    {{"C", nullptr, 1, 1, 1, 1, 1, 1},
     "300 CON\t[GNXProxy] CProductConnector::CacheGnxProxySettings. Cant extract address"},
    {{"C", L"a", -1, 1, 1, 1, 1, 1},
     "300 CON\t[GNXProxy] CProductConnector::CacheGnxProxySettings. Cant extract TCP port"},
    {{"C", L"a", 1, -1, 1, 1, 1, 1},
     "350 CON\t[GNXProxy] CProductConnector::CacheGnxProxySettings. UDP port is not present"},
    {{"C", L"a", 1, 1, -1, 1, 1, 1},
     "350 CON\t[GNXProxy] CProductConnector::CacheGnxProxySettings. Key type is not present"},
    {{"C", L"a", 1, 1, 1, -1, 1, 1},
     "350 CON\t[GNXProxy] CProductConnector::CacheGnxProxySettings. Key ID is not present"},
    {{"C", L"a", 1, 1, 1, 1, -1, 1},
     "350 CON\t[GNXProxy] CProductConnector::CacheGnxProxySettings. Key Create Time is not present"},
    {{"C", L"a", 1, 1, 1, 1, 1, -1},
     "350 CON\t[GNXProxy] CProductConnector::CacheGnxProxySettings. Key TTL is not present"},
};

TEST_F(GnxProxy, AMissingKeyCachesItsDefaultWithItsTrace) {
  for (const MissingCase& c : kMissing) {
    // Filling the cache with kFull first shows that a missing key overwrites the old value:
    // without a TCP port the cached 443 has to become 0 instead of staying.
    ASSERT_TRUE(link_->CacheGnxProxySettings(Section(kFull).get()));
    control_->ClearTraceLines();
    EXPECT_TRUE(link_->CacheGnxProxySettings(Section(c.proxy).get())) << c.trace;
    EXPECT_TRUE(HasTrace(c.trace)) << c.trace;
    const cGnxProxySettings cache = link_->GnxProxySettingsSnapshot();
    const Proxy& p = c.proxy;
    EXPECT_EQ(p.cert ? p.cert : "", KeyBytes(cache)) << c.trace;
    EXPECT_EQ(p.address ? 1u : 0u, cache.Address.length()) << c.trace;
    // The table marks an absent number with -1, and max(0, -1) turns that into the expected
    // default 0; a number that is present is compared as it is.
    EXPECT_EQ(static_cast<uint32_t>(std::max(0L, p.tcp)), cache.PortTCP) << c.trace;
    EXPECT_EQ(static_cast<uint32_t>(std::max(0L, p.udp)), cache.PortUDP) << c.trace;
    EXPECT_EQ(static_cast<uint32_t>(std::max(0L, p.keyType)), cache.KeyType) << c.trace;
    EXPECT_EQ(static_cast<uint32_t>(std::max(0L, p.ttl)), cache.KeyTtl) << c.trace;
  }
}

TEST_F(GnxProxy, ATcpPortGivenAsTextCountsAsMissing) {
  // The element is built without tcp_port so that the text value added below is the only one under
  // that key. Its digits are not converted, and the trace is the same as for a missing key.
  SdkPtr<ZQPAR::Params> e = Element({"C", L"a", -1, 1, 1, 1, 1, 1});
  SdkPtr<ZQPAR::StringValue> text;
  ZQPAR::CreateValue(L"443", text.Receive());
  e->AddValue(L"tcp_port", text.get());
  ASSERT_TRUE(link_->CacheGnxProxySettings(Section({e}).get()));
  EXPECT_EQ(0u, link_->GnxProxySettingsSnapshot().PortTCP);
  EXPECT_TRUE(HasTrace("300 CON\t[GNXProxy] CProductConnector::CacheGnxProxySettings. Cant extract TCP port"));
}

TEST_F(GnxProxy, ASectionWithoutAProxyLeavesTheCache) {
  ASSERT_TRUE(link_->CacheGnxProxySettings(Section(kFull).get()));
  SdkPtr<ZQPAR::Params> empty;
  ZQPAR_CreateParams(empty.Receive());
  // Three inputs without a proxy: params without the list, a null pointer and a list with no
  // elements. Unlike a missing key inside an element, these return false and leave the cached
  // proxy alone.
  EXPECT_FALSE(link_->CacheGnxProxySettings(empty.get()));
  EXPECT_FALSE(link_->CacheGnxProxySettings(nullptr));
  // The vector type is spelled out because bare braces could also mean an empty Proxy, which would
  // select the other overload.
  EXPECT_FALSE(link_->CacheGnxProxySettings(Section(std::vector<SdkPtr<ZQPAR::Params>>{}).get()));
  EXPECT_TRUE(HasTrace("300 CON\t[GNXProxy] CProductConnector::CacheGnxProxySettings. Cant extract array"));
  EXPECT_TRUE(HasTrace("300 CON\t[GNXProxy] CProductConnector::CacheGnxProxySettings. Cant get params at [0]"));
  EXPECT_STREQ(L"gnx.example", link_->GnxProxySettingsSnapshot().Address.c_str());
}

// An element whose reading throws an agent error at one key, as the agent
// SDK does when it runs out of memory; the rest goes to a real element.
class ThrowingElement final : public ZQPAR::Params {
 public:
  // Takes its own reference on the real element, which the destructor gives back. The new object
  // starts with a count of 1 that belongs to its creator.
  ThrowingElement(ZQPAR::Params* real, const wchar_t* failing) : real_(real), failing_(failing) { real_->AddRef(); }
  long AddRef() override { return ++count_; }
  // The object deletes itself when the count reaches 0, so it must be made with new; the private
  // destructor rules out stack objects. The count is copied first because the member is gone after
  // the delete.
  long Release() override {
    const long count = --count_;
    if (count == 0) delete this;
    return count;
  }
  bool QueryInterface(const char* name, void** out) override { return real_->QueryInterface(name, out); }
  void Clone(ZQPAR::Params** out) override { real_->Clone(out); }
  void GetValueNames(ZQSTD::TYWSTRARR* names) override { real_->GetValueNames(names); }
  bool HasValue(const wchar_t* name) override { return real_->HasValue(name); }
  void AddValue(const wchar_t* name, ZQPAR::Value* value) override { real_->AddValue(name, value); }
  void SetValue(const wchar_t* name, ZQPAR::Value* value) override { real_->SetValue(name, value); }
  void GetValue(const wchar_t* name, ZQPAR::Value** out) override { real_->GetValue(name, out); }
  bool DeleteValue(const wchar_t* name) override { return real_->DeleteValue(name); }
  void Reserved10() override {}
  bool GetValueNoThrow(const wchar_t* name, ZQPAR::Value** out) override {
    // Only this method throws, so the failure occurs only if the link reads the key through it.
    // The null test comes first because comparing a wstring with a null pointer is undefined.
    if (name && failing_ == name) throw ZQERR_CreateError("ZQSTD", 1183, "gnx_proxy_test", __LINE__, nullptr);
    return real_->GetValueNoThrow(name, out);
  }

 private:
  ~ThrowingElement() { real_->Release(); }
  ZQPAR::Params* real_;
  std::wstring failing_;
  long count_ = 1;
};

TEST_F(GnxProxy, AnAgentErrorMidwayLeavesThePreviousCacheWhole) {
  ASSERT_TRUE(link_->CacheGnxProxySettings(Section(kFull).get()));
  // Everything in this element differs from kFull, so even one field taken over before the error
  // would be seen in the checks below.
  SdkPtr<ZQPAR::Params> real = Element({"OTHER", L"other.example", 8443, 9, 9, 9, 9, 9});
  SdkPtr<ZQPAR::Params> throwing;
  // Attach adopts the initial count of 1; taking a further reference here would leave the object
  // alive after the test.
  throwing.Attach(new ThrowingElement(real.get(), L"tcp_port"));
  const size_t reports = ZqmxstdControl()->FailureReports().size();
  // The agent error must not leave the call: it becomes a false result and one failure report.
  EXPECT_FALSE(link_->CacheGnxProxySettings(Section({throwing}).get()));
  EXPECT_EQ(reports + 1, ZqmxstdControl()->FailureReports().size());
  const cGnxProxySettings cache = link_->GnxProxySettingsSnapshot();
  EXPECT_STREQ(L"gnx.example", cache.Address.c_str());
  EXPECT_EQ("CERT", KeyBytes(cache));
  EXPECT_EQ(443u, cache.PortTCP);
  // What the settings cache holds is the previous proxy too.
  ASSERT_TRUE(link_->LoadGnxProxySettings());
  EXPECT_STREQ(L"gnx.example", link_->GnxProxySettingsSnapshot().Address.c_str());
}

TEST_F(GnxProxy, KeysOnlySerializeAsEmptyAndOutStaysUntouched) {
  // Key type, id, create time and ttl are set but there is no certificate, address or port. Those
  // four values alone do not make a proxy worth writing.
  ASSERT_TRUE(link_->CacheGnxProxySettings(Section({nullptr, nullptr, -1, -1, 1, 2, 3, 4}).get()));
  // A marker that is only compared and never dereferenced. Starting from null could not show
  // whether the call had cleared the pointer.
  ZQPAR::Params* out = reinterpret_cast<ZQPAR::Params*>(0x1234);
  EXPECT_FALSE(link_->SerializeGnxProxySettings(&out));
  EXPECT_EQ(reinterpret_cast<ZQPAR::Params*>(0x1234), out);
  EXPECT_TRUE(HasTrace("400 CON\t[GNXProxy] CProductConnector::SerializeGnxProxySettings. Proxy settings is empty"));
}

TEST_F(GnxProxy, NoCertKeyWithoutCertificateBytes) {
  // The address and the TCP port make the settings non-empty, so serializing succeeds although
  // there is no certificate.
  ASSERT_TRUE(link_->CacheGnxProxySettings(Section({nullptr, L"a", 443, 0, 0, 0, 0, 0}).get()));
  ZQPAR::Params* out = nullptr;
  ASSERT_TRUE(link_->SerializeGnxProxySettings(&out));
  SdkPtr<ZQPAR::Params> written;
  written.Attach(out);
  SdkPtr<ZQPAR::Value> list;
  ASSERT_TRUE(written->GetValueNoThrow(L"gnx_proxy_list", list.Receive()));
  SdkPtr<ZQPAR::Value> item;
  static_cast<ZQPAR::ArrayValue*>(list.get())->GetAt(0, item.Receive());
  ZQPAR::Params* element = static_cast<ZQPAR::ParamsValue*>(item.get())->GetValue();
  // The key has to be absent, not present with zero bytes, so that a reader sees a missing
  // certificate just as it was in the agent's section.
  EXPECT_FALSE(element->HasValue(L"cert"));
  EXPECT_TRUE(element->HasValue(L"address"));
}

TEST_F(GnxProxy, CachedSettingsSurviveStopAndStart) {
  ASSERT_TRUE(link_->CacheGnxProxySettings(Section(kFull).get()));
  link_->DeinitProductConnector();
  // The link object is destroyed as well, so the values read after Start can come only from what
  // was persisted.
  link_.reset();
  Start();
  const cGnxProxySettings cache = link_->GnxProxySettingsSnapshot();
  EXPECT_STREQ(L"gnx.example", cache.Address.c_str());
  EXPECT_EQ("CERT", KeyBytes(cache));
  EXPECT_EQ(443u, cache.PortTCP);
  EXPECT_EQ(3600u, cache.KeyTtl);
}

// A stop empties the cache the link holds: a start of the same link whose
// loads both fail (the settings record, then the GNX record) holds nothing.
TEST_F(GnxProxy, AStopEmptiesTheHeldCache) {
  ASSERT_TRUE(link_->CacheGnxProxySettings(Section(kFull).get()));
  link_->DeinitProductConnector();
  control_->Fail("root.36", static_cast<velda::result_t>(0x8000004C), 0, 2);
  // Starts the same object directly, because Start would create a new link whose cache is empty
  // anyway and the test would prove nothing about the stop.
  ASSERT_EQ(0, link_->InitProductConnector(nullptr));
  EXPECT_TRUE(link_->GnxProxySettingsSnapshot().IsEmpty());
}

TEST_F(GnxProxy, AFailedLoadKeepsTheCacheAndStartUpGoesOn) {
  link_->DeinitProductConnector();
  link_.reset();
  // A fresh link has an empty cache and the failed load leaves it so. Start itself asserts that
  // the initialisation still returns 0.
  control_->Fail("root.36", static_cast<velda::result_t>(0x8000004C), 1);
  Start();
  EXPECT_TRUE(link_->GnxProxySettingsSnapshot().IsEmpty());
}

struct StatusCase {
  uint32_t status;
  bool applied;
  size_t routes;
  bool replace;
};
// Statuses 1 and 3 send the cached route, and only 1 also asks to replace the existing ones.
// Statuses 0 and 2 send a structure without routes, and 4 sends nothing and makes the update
// return false.
const StatusCase kStatuses[] = {
    {0, true, 0, false}, {1, true, 1, true}, {2, true, 0, false}, {3, true, 1, false}, {4, false, 0, false},
};

TEST_F(GnxProxy, StatusDecidesRoutesAndReplace) {
  // The TCP port is larger than 16 bits on purpose: the cache takes 70000, while the route carries
  // 70000 - 65536 = 4464.
  ASSERT_TRUE(link_->CacheGnxProxySettings(Section({"KEY", L"cached.example", 70000, 0, 5, 6, 7, 8}).get()));
  for (const StatusCase& c : kStatuses) {
    Product().SetGnxProxyStatus(c.status);
    // Received settings pile up over the loop, so each round compares with the count before its
    // own update.
    const size_t before = Received().size();
    EXPECT_EQ(c.applied, link_->UpdateGnxProxySettings()) << c.status;
    const auto received = Received();
    if (!c.applied) {
      // Nothing reaches the product: its routes stay as they are.
      EXPECT_EQ(before, received.size()) << c.status;
      continue;
    }
    ASSERT_EQ(before + 1, received.size()) << c.status;
    const auto& s = received.back();
    EXPECT_EQ(c.replace, s.replaceRoutes) << c.status;
    ASSERT_EQ(c.routes, s.routes.size()) << c.status;
    if (c.routes) {
      EXPECT_EQ("tcp", s.routes[0].type);
      EXPECT_EQ("cached.example", s.routes[0].address);
      EXPECT_EQ("", s.routes[0].reserved);
      EXPECT_EQ(70000u & 0xFFFFu, s.routes[0].port);
      EXPECT_EQ(1u, s.routes[0].weight);
    }
    // The key goes along with every applied status, including 0 and 2, which send no route.
    ASSERT_EQ(1u, s.keys.size()) << c.status;
    EXPECT_EQ(5u, s.keys[0].type);
    EXPECT_EQ(6u, s.keys[0].id);
    EXPECT_EQ(7u, s.keys[0].ctime);
    EXPECT_EQ(8u, s.keys[0].ttl);
    ASSERT_EQ(1u, s.keys[0].pubKeys.size());
    EXPECT_EQ(3u, s.keys[0].pubKeys[0].first);
    EXPECT_EQ("KEY", s.keys[0].pubKeys[0].second);
    EXPECT_TRUE(s.keys[0].privKeys.empty());
  }
}

TEST_F(GnxProxy, AnUnreadableProfileAppliesNothing) {
  ASSERT_TRUE(link_->CacheGnxProxySettings(Section(kFull).get()));
  // Two separate failures with a trace each: the product answers without usable settings, or the
  // call for them fails. The first is switched off before the second is set, and neither may send
  // anything to the routing service.
  Product().SetProductSettingsMissing(true);
  EXPECT_FALSE(link_->UpdateGnxProxySettings());
  EXPECT_TRUE(HasTrace("300 CON\t[GNXProxy] CProductConnector::GetGnxProxyStatus. Invalid product profile"));
  Product().SetProductSettingsMissing(false);
  control_->Fail("tm.2", static_cast<velda::result_t>(0x80000063));
  EXPECT_FALSE(link_->UpdateGnxProxySettings());
  EXPECT_TRUE(HasTrace("300 CON\t[GNXProxy] CProductConnector::GetGnxProxyStatus. Can't obtain product profile"));
  EXPECT_TRUE(Received().empty());
}

TEST_F(GnxProxy, ARefusingRoutingServiceIsReported) {
  Product().SetGnxProxyStatus(1);
  ASSERT_TRUE(link_->CacheGnxProxySettings(Section(kFull).get()));
  // Fails the update at two points, gnx.3 and then locator.3. Both must come back as false, with
  // no settings recorded.
  control_->Fail("gnx.3", static_cast<velda::result_t>(0x80000063));
  EXPECT_FALSE(link_->UpdateGnxProxySettings());
  control_->Fail("locator.3", static_cast<velda::result_t>(0x80000063));
  EXPECT_FALSE(link_->UpdateGnxProxySettings());
  EXPECT_TRUE(Received().empty());
}

struct AddressCase {
  const wchar_t* registry;  // null: no value
  std::vector<std::string> resolved;
  bool resolveFails;
  const char* route;
};

TEST_F(GnxProxy, TheRouteAddressDegradesInOrder) {
  ASSERT_NE(nullptr, link_->DnsResolver());
  // The calls that building the resolver makes during start-up, in order. They are compared here,
  // before the loop below resets the control.
  EXPECT_EQ((std::vector<std::string>{"GetClassObject 0x89a14d89", "CreateInstance 0x89a14d89 0x4bc2df50",
                                      "DnsResolverCache::Construct 0 0 0 0 0 0", "GetClassObject 0xf092c894",
                                      "CreateInstance 0xf092c894 0xbd2ce545", "DnsResolver::Construct 5000",
                                      "DnsResolverCache::CreateCachedResolver"}),
            service_.control().DnsCalls());
  Product().SetGnxProxyStatus(1);
  ASSERT_TRUE(link_->CacheGnxProxySettings(Section({"C", L"cached.example", 443, 0, 0, 0, 0, 0}).get()));
  // The preferred address is the resolved registry name, then the registry text itself if it
  // resolves to nothing or fails, and the cached address only if there is no registry value. The
  // row without a value has to stay first, since later rows write one and nothing in the loop
  // deletes it.
  const AddressCase cases[] = {
      {nullptr, {}, false, "cached.example"},
      {L"adm.example", {"10.0.0.1"}, false, "10.0.0.1"},
      {L"adm.example", {"10.0.0.2", "10.0.0.3"}, false, "10.0.0.2"},
      {L"adm.example", {}, false, "adm.example"},
      {L"adm.example", {}, true, "adm.example"},
  };
  for (const AddressCase& c : cases) {
    service_.control().Reset();
    if (c.registry) {
      WriteAdmServer(c.registry);
      service_.control().SetDnsAnswer(c.registry, c.resolved);
      if (c.resolveFails) service_.control().FailResolve(c.registry, static_cast<ruk::result_t>(0x80000063));
    }
    ASSERT_TRUE(link_->UpdateGnxProxySettings()) << c.route;
    ASSERT_EQ(1u, Received().back().routes.size());
    EXPECT_EQ(c.route, Received().back().routes[0].address);
  }
}

struct ResolverFailure {
  // Names the step without its recorded arguments: "DnsResolverCache::Construct" stands for the
  // call that is logged with six zeros after it.
  const char* step;
  const char* trace;
};
// Follows the order in which the resolver is built. The two ways of failing to get the cache
// object share one trace text, so the step name in the failure message is what tells them apart.
const ResolverFailure kResolverFailures[] = {
    {"GetClassObject 0x89a14d89", "Cannot create DnsResolverCache instance: 0x80000063"},
    {"CreateInstance 0x89a14d89", "Cannot create DnsResolverCache instance: 0x80000063"},
    {"DnsResolverCache::Construct", "Cannot construct DnsResolverCache: 0x80000063"},
    {"GetClassObject 0xf092c894", "Cannot create DnsResolver instance: 0x80000063"},
    {"DnsResolver::Construct", "Cannot construct DnsResolver: 0x80000063"},
    {"DnsResolverCache::CreateCachedResolver", "Cannot create CachedDnsResolver: 0x80000063"},
};

// Start-up goes on without a resolver; nothing made on the way stays alive.
TEST_F(GnxProxy, AResolverThatCannotBeBuiltIsTracedAndStartUpGoesOn) {
  // The link from SetUp already has a resolver, so it is stopped and destroyed before any step is
  // made to fail.
  link_->DeinitProductConnector();
  link_.reset();
  for (const ResolverFailure& c : kResolverFailures) {
    service_.control().Reset();
    service_.control().FailDnsStep(c.step, static_cast<ruk::result_t>(0x80000063));
    control_->ClearTraceLines();
    link_ = std::make_unique<CProductConnector>();
    ASSERT_EQ(0, link_->InitProductConnector(nullptr)) << c.step;
    // A failure at any step, even the last one, must leave no resolver at all, not a partly built
    // one.
    EXPECT_EQ(nullptr, link_->DnsResolver()) << c.step;
    EXPECT_TRUE(HasTrace(std::string("300 CON\t[GNXProxy] CProductConnector::InitDnsResolver. ") + c.trace)) << c.step;
    link_->DeinitProductConnector();
    link_.reset();
  }
  // Leaves a started link behind, as SetUp did, now that the last one in the loop has been
  // destroyed.
  Start();
}

TEST_F(GnxProxy, WithoutAResolverTheRegistryTextIsUsed) {
  link_->DeinitProductConnector();
  link_.reset();
  service_.control().FailDnsStep("DnsResolver::Construct", static_cast<ruk::result_t>(0x80000063));
  Start();
  EXPECT_EQ(nullptr, link_->DnsResolver());
  Product().SetGnxProxyStatus(1);
  WriteAdmServer(L"adm.example");
  // The cached address is gnx.example, so seeing adm.example in the route shows that the registry
  // text still comes first when it cannot be resolved.
  ASSERT_TRUE(link_->CacheGnxProxySettings(Section(kFull).get()));
  ASSERT_TRUE(link_->UpdateGnxProxySettings());
  EXPECT_EQ("adm.example", Received().back().routes[0].address);
  EXPECT_TRUE(
      HasTrace("300 CON\t[GNXProxy] CProductConnector::GetRealGnxProxyAddress. DnsResolver is not initialized"));
}

TEST_F(GnxProxy, EachEnqueueRunsOneUpdateOnTheQueueThreadInOrder) {
  Product().SetGnxProxyStatus(1);
  ASSERT_TRUE(link_->CacheGnxProxySettings(Section({"A", L"first", 1, 0, 0, 0, 0, 0}).get()));
  Product().HoldGnxService(true);
  EXPECT_TRUE(link_->EnqueueGnxProxySettingsUpdate());
  // Waits until the first update is inside the routing service call, when it has already taken its
  // values from the cache. Without this the second write could come earlier and both updates would
  // carry "second".
  ASSERT_TRUE(WaitFor([&] { return Product().GnxCallsHeld() == 1; }));
  // The second write and update come while the first is still running.
  ASSERT_TRUE(link_->CacheGnxProxySettings(Section({"B", L"second", 2, 0, 0, 0, 0, 0}).get()));
  EXPECT_TRUE(link_->EnqueueGnxProxySettingsUpdate());
  Product().HoldGnxService(false);
  // Two enqueues give two deliveries: the one made while an update was running is neither dropped
  // nor merged with it.
  ASSERT_TRUE(WaitFor([&] { return Received().size() == 2; }));
  const auto received = Received();
  EXPECT_EQ("first", received[0].routes[0].address);
  EXPECT_EQ("second", received[1].routes[0].address);
  // The update must not run on the thread that enqueued it, since a slow routing service would
  // then block the caller.
  EXPECT_NE(::GetCurrentThreadId(), received[0].thread);
  EXPECT_TRUE(HasTrace("500 CON\t[GNXProxy] UpdateGnxProxySettings: enqueue..."));
}

TEST_F(GnxProxy, StopWaitsForARunningUpdate) {
  Product().SetGnxProxyStatus(1);
  ASSERT_TRUE(link_->CacheGnxProxySettings(Section(kFull).get()));
  Product().HoldGnxService(true);
  link_->EnqueueGnxProxySettingsUpdate();
  ASSERT_TRUE(WaitFor([&] { return Product().GnxCallsHeld() == 1; }));
  std::atomic<bool> stopped{false};
  // The stop runs on its own thread because it blocks while the update is held, and this thread is
  // the one that has to release the hold.
  std::thread stopper([&] {
    link_->DeinitProductConnector();
    stopped = true;
  });
  // The stop cannot end while the update is held.
  EXPECT_FALSE(WaitFor([&] { return stopped.load(); }, 200));
  Product().HoldGnxService(false);
  stopper.join();
  EXPECT_TRUE(stopped);
  // The update that was under way is finished and delivered once, not abandoned by the stop.
  EXPECT_EQ(1u, Received().size());
}

TEST_F(GnxProxy, AgentWritesDuringUpdatesNeverTearWhatIsApplied) {
  Product().SetGnxProxyStatus(1);
  // The two proxies differ in address, port, key bytes and key type, and their texts differ in
  // length, so any mixture of the two is recognisable.
  const Proxy a = {"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", L"alpha.example.one", 1111, 0, 1, 1, 1, 1};
  const Proxy b = {"BBBB", L"b.ex", 2222, 0, 2, 2, 2, 2};
  constexpr int kWrites = 40;
  // Writes a on even rounds and b on odd ones, and enqueues after each write, so queued updates
  // read the cache while it is being rewritten.
  std::thread writer([&] {
    for (int i = 0; i < kWrites; ++i) {
      link_->CacheGnxProxySettings(Section(i % 2 ? b : a).get());
      link_->EnqueueGnxProxySettingsUpdate();
    }
  });
  writer.join();
  // Each of the 40 enqueues must lead to one delivery, even when several are waiting at once.
  ASSERT_TRUE(WaitFor([&] { return Received().size() == kWrites; }));
  for (const auto& s : Received()) {
    ASSERT_EQ(1u, s.routes.size());
    // Which proxy an update finds depends on timing, so no order is expected. The address tells
    // which one it was, and the port, key and key type must then belong to the same one.
    const bool isA = s.routes[0].address == "alpha.example.one";
    EXPECT_EQ(isA ? 1111 : 2222, s.routes[0].port);
    EXPECT_EQ(isA ? std::string(a.cert) : std::string(b.cert), s.keys[0].pubKeys[0].second);
    EXPECT_EQ(isA ? 1u : 2u, s.keys[0].type);
  }
}

}  // namespace
}  // namespace qvr::test
