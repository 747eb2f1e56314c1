// The escrow exchange: the agent's encryption info provider (as the hub
// holds it) against the simulated product's full-disk encryption info
// provider and service provider, with the recovery-data serializer of the
// platform locator built over the testbed's "service" module; the request
// id's GUID text; SIDs; and the secrets, which no block the connector frees
// and no agent value it releases may still hold.
#include <gtest/gtest.h>
#include <windows.h>
// windows.h first: sddl.h needs its types.
#include <sddl.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common/fixed_roots.h"
#include "common/owner.h"
#include "connector/encryption/escrow_collection.h"
#include "connector/encryption/request_guid.h"
#include "connector/encryption/sid_text.h"
#include "connector/entry/app_synchronizer.h"
#include "connector/entry/encryption_info_provider.h"
#include "platform/platform_service_locator.h"
#include "ruk/exception.h"
#include "sdk/velda/ids.h"
#include "sdk/velda/object.h"
#include "testbed/agent_sdk/control.h"
#include "testbed/velda/control.h"
#include "tests/component_modules/component_module_guards.h"
#include "tests/connector/encryption/watching_allocator.h"
#include "tests/connector/network_lists/params_text.h"
#include "tests/support/bound_framework.h"
#include "tests/support/sdk_test_util.h"
#include "tests/support/test_env.h"
#include "tests/support/trace_texts.h"

namespace {

using velda::testbed::EscrowAccount;
using velda::testbed::EscrowData;
using velda::testbed::EscrowDisk;
using velda::testbed::EscrowGuid;

// Windows file times count 100-nanosecond ticks from 1601, and this is 1970 on that scale. One
// second is 10000000 ticks, so kUnixEpoch + 20000000 comes back from the provider as t:2.
constexpr uint64_t kUnixEpoch = 116444736000000000ull;
// Planted as disk key, additional data or password. The tests then look for it as raw bytes in
// freed memory, and as wide text and as hex in the dump.
const std::string kMarker = "ESCROW-SECRET-93";

// The sixteen bytes all differ and rise from A0 to AF, so a swapped or lost byte shows in the
// text. kGuidText spells them in storage order, without the byte swap that Windows applies to the
// first three fields of a GUID structure.
EscrowGuid Guid() {
  EscrowGuid g;
  for (size_t i = 0; i < g.size(); ++i) g[i] = static_cast<uint8_t>(0xA0 + i);
  return g;
}
constexpr wchar_t kGuidText[] = L"A0A1A2A3-A4A5-A6A7-A8A9-AAABACADAEAF";

// DeviceText repeats two values fixed here, the "SN-" serial prefix and a key time one second
// after 1970 (t:1), so the two must change together.
EscrowDisk Disk(const wchar_t* id, const char* key, const char* data, const wchar_t* name, uint8_t type = 1) {
  EscrowDisk disk;
  disk.deviceId = id;
  disk.key = key;
  disk.additionalData = data;
  disk.deviceType = type;
  disk.serialNumber = std::wstring(L"SN-") + id;
  disk.deviceName = name;
  disk.keyTime = kUnixEpoch + 10000000;
  return disk;
}

// The binary form contains zero bytes, so the string is built with an explicit length. Text that
// does not convert gives an empty string, and the caller's comparison with the SID text then
// fails.
std::string SidBytes(const wchar_t* text) {
  qvr::UniqueLocal<PSID> sid;
  if (!::ConvertStringSidToSidW(text, sid.addressof())) return {};
  return std::string(static_cast<const char*>(sid.get()), ::GetLengthSid(sid.get()));
}

// The defaults give fixed output: creation time t:0, password change t:2, password "pw" as b:7077.
// The default source 1 comes out as i:0, since the provider maps the number rather than copying
// it.
EscrowAccount Account(const wchar_t* name, uint32_t source = 1) {
  EscrowAccount account;
  account.winAccountName = name;
  account.userName = std::wstring(L"user ") + name;
  account.password = "pw";
  account.description = L"d";
  account.creationTime = kUnixEpoch;
  account.passwordChangeTime = kUnixEpoch + 20000000;
  account.passwordSource = source;
  return account;
}

// Fixture in which each test sets the simulated product's escrow through Encryption(), calls the
// provider held by the hub, and compares the resulting Params text and the trace lines. The
// service locator is published on the bound root for the whole test, because the provider gets its
// recovery-data serializer through it.
class EscrowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    framework_ = VdTestControl();
    // Traces are compared by position and as whole lists, so lines written while the fixture was
    // being built must not remain.
    framework_->ClearTraceLines();
    host_ = std::make_unique<qvrmain::PlatformServiceLocatorHost>(ruk::string16_t(qvr::test::ProgramFolder().c_str()));
    velda::System(bound_.Root())->PropertySetPtr(velda::kPropServiceLocator, host_->GetLocator());
  }
  void TearDown() override {
    // The root holds only a plain pointer to the locator, so the property is cleared before the
    // host that owns the locator is destroyed.
    velda::System(bound_.Root())->PropertySetPtr(velda::kPropServiceLocator, nullptr);
    host_.reset();
    // The hub is reference counted and not deleted directly. A result above zero means that
    // something still holds a reference to it.
    EXPECT_EQ(0, hub_->Release());
  }
  velda::testbed::EncryptionControl* Encryption() { return framework_->Encryption(); }
  CEncryptionInfoProviderImpl& Provider() { return hub_->EncryptionInfoProvider(); }

  // GetEncryptionInfo's Params as text; "(nothing)" when nothing was stored.
  std::wstring Collected() {
    // The impossible address 1 tells "the provider never wrote the pointer" apart from a stored
    // value. Starting from null would hide a provider that stores null where it should leave the
    // pointer untouched.
    ZQPAR::Params* out = reinterpret_cast<ZQPAR::Params*>(0x1);
    Provider().GetEncryptionInfo(&out);
    if (out == reinterpret_cast<ZQPAR::Params*>(0x1)) return L"(nothing)";
    // GetEncryptionInfo hands its caller a reference, so the pointer goes into a holder before the
    // text is built.
    qvr::test::Ref<ZQPAR::Params> held(out);
    return qvr::test::ParamsText(out);
  }
  std::vector<std::string> TraceTexts() { return qvr::test::TraceTexts(framework_); }

  // Members are built in this order and destroyed in reverse, so the framework is bound before the
  // hub exists and stays bound until after TearDown has released it.
  qvr::test::BoundFramework bound_;
  velda::testbed::Control* framework_ = nullptr;
  qvr::test::ServiceModuleGuard service_;
  std::unique_ptr<qvrmain::PlatformServiceLocatorHost> host_;
  // Created with the fixture object, so the hub exists before SetUp publishes the locator.
  CAppSynchronizerImpl* hub_ = new CAppSynchronizerImpl();
};

std::wstring DeviceText(const wchar_t* id, const wchar_t* key, const wchar_t* additional, const wchar_t* name,
                        int type = 1) {
  // Key and additional data are expected as hex already, so callers pass them through Hex first.
  // The letter before each value marks its kind, such as s for text, b for bytes and t for
  // seconds.
  return std::wstring(L"{DeviceId=s:") + id + L"; EncryptionKey=b:" + key + L"; EncryptedDeviceType=i:" +
         std::to_wstring(type) + L"; EncryptedDeviceSerialNum=s:SN-" + id + L"; EncryptedDeviceName=s:" + name +
         L"; EncryptionKeyTime=t:1; EncryptionAdditionalData=b:" + additional + L"}";
}

// Upper-case hex of the bytes of a narrow text.
std::wstring Hex(const std::string& bytes) {
  static const wchar_t kDigits[] = L"0123456789ABCDEF";
  std::wstring hex;
  // Taking each byte as unsigned keeps the shift result between 0 and 15. A signed byte of 0x80 or
  // more would give a negative index.
  for (unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

TEST_F(EscrowTest, RecordsOfOneDeviceFoldIntoItsFirstEntry) {
  EscrowData escrow;
  escrow.version = Guid();
  escrow.disksValid = true;
  // Four records for three devices. A's second record differs from its first in every value but
  // the id and the serial number, so the result shows which record each field came from.
  escrow.disks = {Disk(L"A", "K1", "a1", L"nA1"), Disk(L"B", "K2", "b", L"nB", 0), Disk(L"A", "K3", "a3", L"nA3", 0),
                  Disk(L"C", "", "c", L"nC")};
  Encryption()->SetEscrow(escrow);
  // Devices keep the order in which they first appear. A's entry takes key, name and type from its
  // first record, while its additional data is the serialized form of both records,
  // [a1|K1|nA1|1][a3|K3|nA3|0]. C has no key and still gets an entry.
  const std::wstring expected = std::wstring(L"EncDataVersion=s:") + kGuidText + L"; Devices=[" +
                                DeviceText(L"A", Hex("K1").c_str(), Hex("[a1|K1|nA1|1][a3|K3|nA3|0]").c_str(), L"nA1") +
                                L", " + DeviceText(L"B", Hex("K2").c_str(), Hex("[b|K2|nB|0]").c_str(), L"nB", 0) +
                                L", " + DeviceText(L"C", L"", Hex("[c||nC|1]").c_str(), L"nC") + L"]";
  EXPECT_EQ(expected, Collected());
  // One call per device, not per record: A's two records are serialized together, so four records
  // need three calls.
  EXPECT_EQ(3, service_.control().SerializeCalls());
  // A successful read also marks this version as sent in the product, exactly once.
  EXPECT_EQ(std::vector<EscrowGuid>{Guid()}, Encryption()->SentVersions());
  const std::vector<std::string> traces = TraceTexts();
  ASSERT_LE(2u, traces.size());
  EXPECT_EQ("400 CON\tCEncryptionInfoProviderImpl::GetEncryptionInfo. Called", traces[0]);
  // The traced count is that of the records read, before folding.
  EXPECT_EQ("400 CON\tCEncryptionInfoProviderImpl::GetEncryptionInfo. Disks are valid. Count: 4", traces[1]);
}

TEST_F(EscrowTest, TheDisksAndAccountsFlags) {
  EscrowData escrow;
  // A valid but empty list still yields Devices=[], which the agent can tell apart from a missing
  // Devices value.
  escrow.disksValid = true;
  Encryption()->SetEscrow(escrow);
  EXPECT_EQ(L"EncDataVersion=s:00000000-0000-0000-0000-000000000000; Devices=[]", Collected());
  // Both lists now hold data while both flags are off. Only the version may come out, which shows
  // that the flags decide and not the contents.
  escrow.disksValid = false;
  escrow.disks = {Disk(L"A", "K", "a", L"n")};
  escrow.accounts = {Account(L"x")};
  Encryption()->SetEscrow(escrow);
  EXPECT_EQ(L"EncDataVersion=s:00000000-0000-0000-0000-000000000000", Collected());
  escrow.accountsValid = true;
  Encryption()->SetEscrow(escrow);
  EXPECT_EQ(
      L"EncDataVersion=s:00000000-0000-0000-0000-000000000000; Users=[{UserWinAccountName=s:x; "
      L"UserDescription=s:d; UserCreationTime=t:0; UserChangePswdTime=t:2; UserName=s:user x; "
      L"UserWinAccountSID=s:; UserPassword=b:7077; UserActiveState=o:1; UserForceChangePassword=o:0; "
      L"UserPasswordSource=i:0}]",
      Collected());
}

// Times the agent's seconds cannot hold (an unknown 0, before 1970, past
// 2038) are 0, never wrapped.
TEST_F(EscrowTest, TimesOutsideTheAgentsRangeAreZero) {
  // The last two rows sit on either side of the signed 32-bit limit: 0x7FFFFFFF seconds is kept as
  // 2147483647, and one second more gives 0.
  const struct {
    uint64_t time;
    const wchar_t* text;
  } kTimes[] = {{0, L"t:0"},
                {kUnixEpoch - 10000000, L"t:0"},
                {kUnixEpoch + 30000000, L"t:3"},
                {kUnixEpoch + 0x7FFFFFFFull * 10000000, L"t:2147483647"},
                {kUnixEpoch + 0x80000000ull * 10000000, L"t:0"}};
  for (const auto& c : kTimes) {
    EscrowData escrow;
    escrow.accountsValid = true;
    EscrowAccount account = Account(L"x");
    account.creationTime = c.time;
    escrow.accounts = {account};
    Encryption()->SetEscrow(escrow);
    const std::wstring collected = Collected();
    // The closing semicolon makes the match exact. Without it, t:3 would also be found in
    // t:30000000, the value left if ticks were not divided into seconds.
    EXPECT_NE(std::wstring::npos, collected.find(std::wstring(L"UserCreationTime=") + c.text + L";"))
        << c.time << " " << std::string(collected.begin(), collected.end());
  }
}

TEST_F(EscrowTest, AccountValues) {
  struct Case {
    uint32_t source;
    uint8_t inactive;
    uint8_t force;
    const wchar_t* expected;
  };
  // The inactive flag comes out inverted as UserActiveState. Source 1 becomes 0, while 0, 2 and
  // the out-of-range 7 all become 1.
  const Case kCases[] = {
      {1, 0, 0, L"UserActiveState=o:1; UserForceChangePassword=o:0; UserPasswordSource=i:0"},
      {0, 1, 1, L"UserActiveState=o:0; UserForceChangePassword=o:1; UserPasswordSource=i:1"},
      {2, 0, 0, L"UserActiveState=o:1; UserForceChangePassword=o:0; UserPasswordSource=i:1"},
      {7, 0, 0, L"UserActiveState=o:1; UserForceChangePassword=o:0; UserPasswordSource=i:1"},
  };
  for (const Case& c : kCases) {
    EscrowData escrow;
    escrow.accountsValid = true;
    EscrowAccount account = Account(L"x", c.source);
    account.inactive = c.inactive;
    account.forceChangePassword = c.force;
    // A real SID, so the conversion to text is checked through the whole provider. Accounts
    // without one give an empty UserWinAccountSID.
    account.sid = SidBytes(L"S-1-5-32-544");
    escrow.accounts = {account};
    Encryption()->SetEscrow(escrow);
    const std::wstring text = Collected();
    EXPECT_NE(std::wstring::npos, text.find(c.expected)) << c.source;
    EXPECT_NE(std::wstring::npos, text.find(L"UserWinAccountSID=s:S-1-5-32-544;"));
  }
}

// The product's escrow read is the whole answer: without it the agent gets
// nothing, never the current accounts under an empty version and without the
// devices, which it would take for devices no longer escrowed.
TEST_F(EscrowTest, AFailedReadHandsOverNothing) {
  EscrowData escrow;
  escrow.version = Guid();
  escrow.disksValid = true;
  escrow.disks = {Disk(L"A", "K", "a", L"n")};
  Encryption()->SetEscrow(escrow);
  // Gives the product current accounts to offer, so a fallback to them would be visible in the
  // result.
  Encryption()->SetFdeAccounts({Account(L"now")});
  framework_->Fail("fdeinfo.3", velda::Code(0x80000063u));
  // Cleared after the set-up, so the call count and the traces below belong to the one failing
  // read.
  framework_->ClearTraceLines();
  framework_->ClearCalls();
  EXPECT_EQ(L"(nothing)", Collected());
  EXPECT_EQ(0u, framework_->CallCount("fdeservice.4")) << "the current accounts are not asked";
  EXPECT_EQ(
      (std::vector<std::string>{
          "400 CON\tCEncryptionInfoProviderImpl::GetEncryptionInfo. Called",
          "400 CON\tCEncryptionInfoProviderImpl::GetEncryptionInfo. Failed to GetEncryptionInfoAndMarkAsSentToYV. "
          "Return code: 0x80000063"}),
      TraceTexts());
  // The injected failure applies to one call. The second read returns the version and the device
  // in full, so the failed one lost nothing.
  const std::wstring next = Collected();
  // Position 0 means that the text begins with this, not merely that it contains it.
  EXPECT_EQ(0u, next.find(std::wstring(L"EncDataVersion=s:") + kGuidText + L"; Devices=[{DeviceId=s:A;")) << next;
}

TEST_F(EscrowTest, WhatEndsWithoutAnAgentError) {
  // First case: the info provider cannot be obtained. GetEncryptionInfo returns normally with a
  // trace and leaves the out pointer untouched, whereas the failures in the next test are thrown.
  framework_->Fail("locator.3", velda::Code(0x8000004Cu));
  EXPECT_EQ(L"(nothing)", Collected());
  EXPECT_EQ(
      "300 CON\tCEncryptionInfoProviderImpl::GetEncryptionInfo. Can't get data_protection::facade::"
      "IFdeInfoProvider interface! ruk::GetInterface return code: 0x8000004c",
      TraceTexts().back());

  EscrowData escrow;
  escrow.disksValid = true;
  Encryption()->SetEscrow(escrow);
  // Second case: without a locator there is no serializer. It is asked for even though the disk
  // list is empty, so an empty list does not avoid this ending.
  velda::System(bound_.Root())->PropertySetPtr(velda::kPropServiceLocator, nullptr);
  EXPECT_EQ(L"(nothing)", Collected());
  EXPECT_EQ(
      "300 ADM\t[CEncryptionInfoProviderImpl::GetEncryptionInfo]. Can't get IRecoveryDataSerializer. Error = "
      "0x8000006b",
      TraceTexts().back());
}

TEST_F(EscrowTest, FailuresThatBecomeAgentErrors) {
  EscrowData escrow;
  escrow.disksValid = true;
  escrow.disks = {Disk(L"A", "K", "a", L"n")};
  Encryption()->SetEscrow(escrow);
  // Stays in force until it is set back to sOk further down, which lets the later cases fail for
  // their own reasons.
  service_.control().FailSerialize(static_cast<ruk::result_t>(0x80000043u));
  ZQPAR::Params* out = nullptr;
  qvr::test::CaughtError caught = qvr::test::Catch([&] { Provider().GetEncryptionInfo(&out); });
  EXPECT_TRUE(caught.thrown);
  EXPECT_EQ(1185, caught.code);
  // A throw must leave the out pointer as it was, or the agent might release something it was
  // never given.
  EXPECT_EQ(nullptr, out);
  const std::vector<std::string> traces = TraceTexts();
  ASSERT_LE(2u, traces.size());
  // The cause is traced before the exception is raised, so it is the line before the last, and the
  // exception's own line is last.
  EXPECT_EQ("300 ADM\t[CEncryptionInfoProviderImpl::GetEncryptionInfo] Cannot serialize recovery data, 0x80000043",
            traces[traces.size() - 2]);
  EXPECT_EQ(0u, traces.back().find("400 ResultCodeException occurred: encryption_info_provider_impl(156)"));
  service_.control().FailSerialize(ruk::sOk);

  // A SID that is no SID.
  escrow = EscrowData{};
  escrow.accountsValid = true;
  EscrowAccount account = Account(L"x");
  // Revision 1 with five sub-authorities needs 8 + 5 * 4 = 28 bytes, but only 10 are here.
  account.sid = "\x01\x05nonsense";
  escrow.accounts = {account};
  Encryption()->SetEscrow(escrow);
  caught = qvr::test::Catch([&] { Provider().GetEncryptionInfo(&out); });
  EXPECT_EQ(1185, caught.code);
  EXPECT_EQ(0u, TraceTexts().back().find("400 ResultCodeException occurred: fde_utils(128)"));

  // No product at all.
  framework_->SetProductRunning(false);
  caught = qvr::test::Catch([&] { Provider().GetEncryptionInfo(&out); });
  EXPECT_EQ(1182, caught.code);
  // The acknowledgement path reports a stopped product with the same code as the read.
  caught = qvr::test::Catch([&] { Provider().OnEncyptionInfoAccepted(kGuidText); });
  EXPECT_EQ(1182, caught.code);
  framework_->SetProductRunning(true);

  // A null out pointer is refused as a bad argument, with the parameter's name in the error.
  caught = qvr::test::Catch([&] { Provider().GetEncryptionInfo(nullptr); });
  EXPECT_EQ(1187, caught.code);
  EXPECT_EQ("ppInfo", caught.param);
}

TEST_F(EscrowTest, AcknowledgementsReachTheProductByTheirGuid) {
  // The id is accepted with and without braces, and both forms give the product the same sixteen
  // bytes.
  Provider().OnEncyptionInfoAccepted((std::wstring(L"{") + kGuidText + L"}").c_str());
  Provider().OnEncyptionInfoFailed(kGuidText, 5);
  // The flag is true for accepted and false for failed. The error number 5 is not part of what is
  // compared.
  const std::vector<std::pair<EscrowGuid, bool>> expected{{Guid(), true}, {Guid(), false}};
  EXPECT_EQ(expected, Encryption()->Acknowledgements());
  EXPECT_EQ((std::vector<std::string>{"400 CON\tCEncryptionInfoProviderImpl::OnEncyptionInfoAccepted. Called",
                                      "400 CON\tCEncryptionInfoProviderImpl::OnEncyptionInfoFailed. Called"}),
            TraceTexts());
}

TEST_F(EscrowTest, ARefusedOrMalformedAcknowledgement) {
  // Any answer other than ruk::sOk counts as a refusal, and the provider turns it into error 1185
  // for both kinds of acknowledgement.
  Encryption()->SetAcknowledgeAnswer(1);
  qvr::test::CaughtError caught = qvr::test::Catch([&] { Provider().OnEncyptionInfoAccepted(kGuidText); });
  EXPECT_EQ(1185, caught.code);
  EXPECT_NE(std::string::npos,
            TraceTexts().back().find("'ruk::sOk' is not equal to 'provider->OnEncyptionInfoAccepted(requestId)' "));
  caught = qvr::test::Catch([&] { Provider().OnEncyptionInfoFailed(kGuidText, 0); });
  EXPECT_EQ(1185, caught.code);
  EXPECT_NE(std::string::npos, TraceTexts().back().find("encryption_info_provider_impl(281)"));
  // The product accepts again, so the errors below can come only from the ids.
  Encryption()->SetAcknowledgeAnswer(0);

  // Empty, too short and null ids are all reported as a bad requestId. The cast is needed because
  // a bare nullptr has another type and the list's element type could not be deduced.
  for (const wchar_t* bad : {L"", L"A0A1", static_cast<const wchar_t*>(nullptr)}) {
    caught = qvr::test::Catch([&] { Provider().OnEncyptionInfoAccepted(bad); });
    EXPECT_EQ(1187, caught.code);
    EXPECT_EQ("requestId", caught.param);
  }
  // The two entries are the refused acknowledgements from above. The malformed ids added none, so
  // they were stopped before reaching the product.
  EXPECT_TRUE(Encryption()->Acknowledgements().size() == 2u);

  // The provider not available: traced and dropped.
  framework_->ClearTraceLines();
  framework_->Fail("locator.3", velda::Code(0x8000004Cu));
  // No Catch here: the call must return normally, and an escaping exception would fail the test.
  Provider().OnEncyptionInfoFailed(kGuidText, 0);
  EXPECT_EQ(
      "300 CON\tCEncryptionInfoProviderImpl::OnEncyptionInfoFailed. Can't get data_protection::facade::"
      "IFdeInfoProvider interface! ruk::GetInterface return code: 0x8000004c",
      TraceTexts().back());
}

TEST_F(EscrowTest, QueryInterfaceByName) {
  void* out = nullptr;
  EXPECT_TRUE(Provider().QueryInterface("ZQCONN::EncryptionInfoProvider", &out));
  // The untyped pointer must be the address of the interface part of the object, hence the cast
  // before comparing. The next statement casts it straight back to that interface.
  EXPECT_EQ(static_cast<ZQCONN::EncryptionInfoProvider*>(&Provider()), out);
  // A successful query hands over a reference, which is given back here.
  static_cast<ZQCONN::EncryptionInfoProvider*>(out)->Release();
  // Starts as a non-null value so that the check below proves that a refused name sets the pointer
  // to null.
  out = reinterpret_cast<void*>(0x1);
  EXPECT_FALSE(Provider().QueryInterface("ZQCONN::NetworkList3", &out));
  EXPECT_EQ(nullptr, out);
  qvr::test::CaughtError caught = qvr::test::Catch([&] { Provider().QueryInterface("ZQSTD::ZQBaseQI", nullptr); });
  EXPECT_EQ(1187, caught.code);
  EXPECT_EQ("ppObject", caught.param);
}

// The marker as a disk key and an account password: the connector's blocks
// and the agent values it releases never hold it; the Params handed over do,
// by design, and the dump shows sizes only.
TEST_F(EscrowTest, SecretsAreWipedAndNeverDumped) {
  // CreateDirectoryW makes only the last folder of a path, so each level is created in turn,
  // outermost first.
  const std::wstring folder = qvr::FixedFolder(L"c:\\.log\\.tasks");
  ::CreateDirectoryW(qvr::FixedFolder(L"c:\\").c_str(), nullptr);
  ::CreateDirectoryW(qvr::FixedFolder(L"c:\\.log").c_str(), nullptr);
  ::CreateDirectoryW(folder.c_str(), nullptr);
  EscrowData escrow;
  escrow.disksValid = true;
  // The marker takes several routes: as the key of two records that fold into one entry, as
  // additional data, and as a password below.
  escrow.disks = {Disk(L"A", kMarker.c_str(), "a", L"n"), Disk(L"A", kMarker.c_str(), "b", L"n"),
                  Disk(L"B", "k", kMarker.c_str(), L"n")};
  escrow.accountsValid = true;
  EscrowAccount account = Account(L"x");
  account.password = kMarker;
  escrow.accounts = {account};
  Encryption()->SetEscrow(escrow);
  const std::vector<unsigned char> marker(kMarker.begin(), kMarker.end());
  ZqmxstdControl()->WatchReleasedBinaries(marker);
  ruk::objptr_t<qvr::test::WatchingAllocator> allocator =
      qvr::test::MakeWatchingAllocator(std::vector<uint8_t>(kMarker.begin(), kMarker.end()));
  {
    // Called directly instead of through the provider, so that the watching allocator can be
    // passed in.
    SdkPtr<ZQPAR::Params> info = encryption_info::CollectEscrowInfo(allocator.get());
    ASSERT_TRUE(info);
    // These checks must run while info is alive. Its values hold the secrets by design, and
    // releasing them would count as released binaries with the marker.
    EXPECT_EQ(0, allocator->FreedHoldingMarker());
    // Nothing is outstanding, so the check on freed blocks has covered every block taken from this
    // allocator.
    EXPECT_EQ(0u, allocator->Outstanding());
    EXPECT_EQ(0, ZqmxstdControl()->ReleasedBinariesHoldingMarker());
    // Shows that the secret really passed through the collection. Without this, the zero counts
    // would also hold if the marker had been lost early.
    EXPECT_NE(std::wstring::npos, qvr::test::ParamsText(info.get()).find(Hex(kMarker)));
  }
  // The dump.
  std::vector<std::wstring> dumps;
  WIN32_FIND_DATAW data;
  {
    const qvr::UniqueFindHandle find(::FindFirstFileW((folder + L"\\*FDE.FDE.zqt").c_str(), &data));
    ASSERT_TRUE(find);
    // FindFirstFileW has already filled in the first match, so the name is stored before the next
    // one is asked for.
    do dumps.push_back(data.cFileName);
    while (::FindNextFileW(find.get(), &data));
  }
  // Exactly one file, so a dump left in the folder by an interrupted run also fails here.
  ASSERT_EQ(1u, dumps.size());
  std::ifstream in((folder + L"\\" + dumps[0]).c_str(), std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // Closed before the file is deleted below, since an open handle can make DeleteFileW fail.
  in.close();
  const std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
  // Proves that the account values were dumped and that the file was decoded properly, which gives
  // the two absence checks below their meaning.
  EXPECT_NE(std::wstring::npos, text.find(L"UserPassword"));
  EXPECT_EQ(std::wstring::npos, text.find(std::wstring(kMarker.begin(), kMarker.end())));
  EXPECT_EQ(std::wstring::npos, text.find(Hex(kMarker)));
  // RemoveDirectoryW removes only empty folders, so the files go first and then the folders from
  // the innermost outwards.
  for (const std::wstring& dump : dumps) ::DeleteFileW((folder + L"\\" + dump).c_str());
  ::RemoveDirectoryW(folder.c_str());
  ::RemoveDirectoryW(qvr::FixedFolder(L"c:\\.log").c_str());
  ::RemoveDirectoryW(qvr::FixedFolder(L"c:\\").c_str());
}

// The agent SDK failing at each of its value creations in turn: the
// failure reaches the agent as the SDK raised it, and no value the connector
// lets go on the way holds a key or a password.
TEST_F(EscrowTest, AnSdkFailureAtAnyStepReleasesNoSecret) {
  EscrowData escrow;
  escrow.disksValid = true;
  escrow.disks = {Disk(L"A", kMarker.c_str(), "a", L"n"), Disk(L"B", kMarker.c_str(), "b", L"n")};
  escrow.accountsValid = true;
  EscrowAccount account = Account(L"x");
  account.password = kMarker;
  escrow.accounts = {account};
  Encryption()->SetEscrow(escrow);
  ZqmxstdControl()->WatchReleasedBinaries(std::vector<unsigned char>(kMarker.begin(), kMarker.end()));
  unsigned skip = 0;
  for (; skip < 200; ++skip) {
    // Lets the first skip value creations succeed and fails the next one. With skip at 0 the first
    // creation fails, with 1 the second, and so on through the whole collection.
    ZqmxstdControl()->FailNext(qvr::testbed::agent_sdk::Operation::CreateValue, 1183, skip);
    ZQPAR::Params* out = nullptr;
    const qvr::test::CaughtError caught = qvr::test::Catch([&] { Provider().GetEncryptionInfo(&out); });
    // No error means that the collection made no more than skip creations, so each of them has had
    // its turn to fail and the loop can end.
    if (!caught.thrown) {
      ASSERT_NE(nullptr, out);
      // These values rightly hold the marker, so the count of released binaries is not checked
      // after this point.
      out->Release();  // the agent's own release of what it was handed
      break;
    }
    EXPECT_EQ(1183, caught.code) << skip;
    EXPECT_EQ(nullptr, out) << skip;
    EXPECT_EQ(0, ZqmxstdControl()->ReleasedBinariesHoldingMarker()) << skip;
  }
  // Guards against a loop that proves nothing: if the injected failure never took effect, the
  // first round would succeed and skip would still be 0.
  EXPECT_LT(10u, skip);
  // The last round's failure was never used up and the marker is still being watched, so the
  // control is reset for the tests that follow.
  ZqmxstdControl()->Reset();
}

TEST(RequestGuid, TextToBytesAndBack) {
  const uint8_t bytes[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                             0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
  const encryption_info::RequestGuid expected{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                              0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
  // Braces and dashes are skipped and either letter case is accepted. The digits fill the bytes
  // from left to right, with no field reversed.
  EXPECT_EQ(expected, encryption_info::ParseRequestGuid(ruk::string16_t(L"{01234567-89AB-CDEF-FEDC-BA9876543210}")));
  EXPECT_EQ(expected, encryption_info::ParseRequestGuid(ruk::string16_t(L"01234567-89ab-cdef-fedc-ba9876543210")));
  // 33 digits: the last is ignored.
  EXPECT_EQ(expected, encryption_info::ParseRequestGuid(ruk::string16_t(L"0123456789ABCDEFFEDCBA98765432107")));
  // Wide characters outside ASCII are no digits, even where a library would
  // take them for one.
  EXPECT_EQ(expected,
            encryption_info::ParseRequestGuid(ruk::string16_t(L"\uFF11\u0661{0123456789ABCDEFFEDCBA9876543210}")));
  EXPECT_EQ(L"01234567-89AB-CDEF-FEDC-BA9876543210", std::wstring(encryption_info::GuidToText(bytes).c_str()));
  const encryption_info::RequestGuid back = encryption_info::ParseRequestGuid(encryption_info::GuidToText(bytes));
  EXPECT_EQ(expected, back);

  struct Refused {
    const wchar_t* text;
    const char* what;
  };
  // Together with the accepted texts these fix the limits: 31 digits are too few, 32 and 33 pass,
  // and 34 are too many. A text of separators alone counts as having no digits.
  const Refused kRefused[] = {{L"0123456789ABCDEFFEDCBA987654321", "Invalid GUID. Not enough hexes"},
                              {L"0123456789ABCDEFFEDCBA98765432101A", "Invalid GUID. Too much hexes"},
                              {L"", "Invalid GUID. Not enough hexes"},
                              {L"{-}", "Invalid GUID. Not enough hexes"}};
  for (const Refused& r : kRefused) {
    try {
      encryption_info::ParseRequestGuid(ruk::string16_t(r.text));
      // Reached only when the parser accepted the text.
      ADD_FAILURE() << r.what;
    } catch (const encryption_info::RequestIdError& e) {
      EXPECT_STREQ(r.what, e.what());
    }
  }
}

// Blocks placed against a page that cannot be read, so a read past a
// block's end faults instead of finding a neighbour's bytes.
class PageEndAllocatorImpl : public ruk::IAllocator {
 public:
  using Interfaces = ruk::InterfaceList<ruk::IAllocator>;
  void* Alloc(std::size_t size) override {
    // Rounds the size up to whole pages and adds one for the fence. For 7 bytes that is 1 + 1 = 2
    // pages.
    const size_t pages = (size + kPage - 1) / kPage + 1;
    auto* base =
        static_cast<uint8_t*>(::VirtualAlloc(nullptr, pages * kPage, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    if (base == nullptr) return nullptr;
    uint8_t* fence = base + (pages - 1) * kPage;
    DWORD before = 0;
    if (!::VirtualProtect(fence, kPage, PAGE_NOACCESS, &before)) {
      ::VirtualFree(base, 0, MEM_RELEASE);
      return nullptr;
    }
    // The block ends exactly where the fence begins. Seven bytes start at base + 4089, so reading
    // index 7 faults. The address follows the size and not any alignment, which suits byte data.
    return fence - size;
  }
  // Growing in place is not supported, so users must take their full size with Alloc.
  void* Realloc(void*, std::size_t) override { return nullptr; }
  void Free(void* block) override {
    // The block starts inside its allocation, but MEM_RELEASE needs the address VirtualAlloc
    // returned, so the base is looked up. A null block is ignored.
    MEMORY_BASIC_INFORMATION info{};
    if (block != nullptr && ::VirtualQuery(block, &info, sizeof info) != 0)
      ::VirtualFree(info.AllocationBase, 0, MEM_RELEASE);
  }

 private:
  // Must match the system's page size. VirtualProtect works on whole pages, so with larger ones
  // the fence would cover the data as well.
  static constexpr size_t kPage = 4096;
};
using PageEndAllocator = ruk::Object<PageEndAllocatorImpl, ruk::SimpleObjectFactory>;

// Revision 1, no sub-authority, cut before the authority ends: refused
// without a byte read past the end.
TEST(SidText, ASidUnderEightBytesIsRefused) {
  ruk::objptr_t<PageEndAllocator> allocator;
  ASSERT_EQ(ruk::sOk, PageEndAllocator::CreateInstance(allocator.Ref()));
  const uint8_t prefix[] = {1, 0, 0, 0, 0, 0, 0};
  // Eight bytes is the smallest SID: revision, sub-authority count and a six-byte authority. Sizes
  // 1 to 7 stop short of that, and size 1 lacks even the count.
  for (size_t size = 1; size <= sizeof prefix; ++size) {
    ruk::vector_t<uint8_t> sid(allocator.get());
    // Reserved in one step to keep the block as small as the SID. Spare room behind the bytes
    // would be readable and would hide an overrun.
    sid.reserve(size);
    sid.append(prefix, prefix + size);
    try {
      encryption_info::SidBytesToText(sid);
      ADD_FAILURE() << size << " bytes";
    } catch (const ruk::ResultCodeException& e) {
      EXPECT_EQ(static_cast<ruk::result_t>(0x80000071u), e.code()) << size << " bytes";
    }
  }
}

TEST(SidText, ValidInvalidAndEmpty) {
  const std::string valid = SidBytes(L"S-1-5-21-1-2-3-500");
  ruk::vector_t<uint8_t> bytes;
  for (char c : valid) bytes.push_back(static_cast<uint8_t>(c));
  EXPECT_EQ(L"S-1-5-21-1-2-3-500", encryption_info::SidBytesToText(bytes));
  // No bytes means no SID, which gives empty text and not an error.
  EXPECT_EQ(L"", encryption_info::SidBytesToText(ruk::vector_t<uint8_t>()));
  // Cut short: its sub-authority count claims more than the bytes hold.
  ruk::vector_t<uint8_t> cut;
  // Five sub-authorities make 28 bytes, of which 24 are kept. Adding 4 to the index, instead of
  // subtracting it from the size, avoids unsigned wrap-around if the SID were empty.
  for (size_t i = 0; i + 4 < valid.size(); ++i) cut.push_back(static_cast<uint8_t>(valid[i]));
  ruk::vector_t<uint8_t> garbage;
  // Revision 7 is not a valid one, and the count of 1 calls for 12 bytes where only 10 are
  // present.
  for (char c : std::string("\x07\x01zzzzzzzz")) garbage.push_back(static_cast<uint8_t>(c));
  ruk::vector_t<uint8_t> tiny;
  tiny.push_back(1);
  for (const ruk::vector_t<uint8_t>* refused : {&cut, &garbage, &tiny}) {
    try {
      encryption_info::SidBytesToText(*refused);
      ADD_FAILURE();
    } catch (const ruk::ResultCodeException& e) {
      EXPECT_EQ(static_cast<ruk::result_t>(0x80000071u), e.code());
      // The file name and position are part of the error that reaches the agent's trace.
      // FailuresThatBecomeAgentErrors expects the same pair, fde_utils(128).
      EXPECT_STREQ("fde_utils", e.file());
      EXPECT_EQ(128, e.line());
    }
  }
}

}  // namespace
