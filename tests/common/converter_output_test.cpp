// What the converter writes is pinned: every product record type and every
// test record, filled through its descriptor, converts under the callers'
// flag combinations to exactly the tree recorded here (the dump text, which
// lists every value with its name, type and contents in order, as a digest).
// A faster converter must produce the same trees. Beside it, the framework's
// answers the converter keeps: field names widened, and the type sizes it
// asks once per bound framework.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/converter.h"
#include "common/records/framework_services.h"
#include "common/records/profile_records.h"
#include "common/records/ser_descriptor.h"
#include "common/records/ser_obj.h"
#include "tests/common/converter_fixture.h"
#include "tests/common/converter_test_records.h"
#include "tests/common/record_filler.h"

namespace {

using qvr::test::ConverterFixture;

// The flag combinations the connector converts records under.
const uint32_t kWriteFlags[] = {0, ZQParams::kFlagPolicy, ZQParams::kFlagPolicy | ZQParams::kFlagSkipLocked,
                                ZQParams::kFlagProductChildren | ZQParams::kFlagProfileTexts};

uint64_t Digest(const std::wstring& text) {
  uint64_t hash = 0xCBF29CE484222325ull;
  for (wchar_t c : text) {
    hash = (hash ^ static_cast<uint16_t>(c)) * 0x100000001B3ull;
  }
  return hash;
}

struct PinnedTree {
  uint32_t serid;
  uint64_t digest;  // of the dumps under every flag combination, in order
};

const PinnedTree kPinned[] = {
    {0x00000600, 0xDF8F2724D90175BDull}, {0x00000200, 0xB44B6E7B6FF808C5ull}, {0xE2B80200, 0x7495FC647974A119ull},
    {0x00161400, 0x9132A3D41C5E6E35ull}, {0x00000300, 0x3C39D9FD9FD4E6EDull}, {0x00161A00, 0xD057D2DA718B1169ull},
    {0x00161700, 0xC32AE1F8300B944Cull}, {0x00161800, 0x644E915DBD5401D1ull}, {0x00161900, 0xBEE3AB88A63C4901ull},
    {0x00160A00, 0x5292CEE3C14BC8D5ull}, {0x00160B00, 0xBC37EEF5C16AEA95ull}, {0x00160C00, 0x45DF455821D8E64Cull},
    {0x00160D00, 0x8882E17F59B0E749ull}, {0x00161000, 0x21268E479A54A088ull}, {0x00160E00, 0x15F640D8065517CDull},
    {0x00160600, 0xC1B95D6A4C15D65Full}, {0x00000B00, 0x1B8D5375B96E90E8ull}, {0x00220100, 0x0EFDA172FA06E7EEull},
    {0x5DC60100, 0x8D47B4D4BA1CA791ull}, {0x0022BC00, 0x1FB91CB0EC27B537ull}, {0x00229200, 0xA04FA33CFDC3D9D3ull},
    {0x00228D00, 0x1EF3A9ABB23948EDull}, {0x00229300, 0xB198E6F284BC2989ull}, {0x00228E00, 0xCECFEA29BB8A711Aull},
    {0x00160200, 0xA5D06B64EA244845ull}, {0x000F6100, 0x37BB28294DEF3C5Dull}, {0x000F6000, 0x76A33F258A489EE9ull},
    {0x00229100, 0x9826358360843DBDull}, {0x0FBB0100, 0x6D65FF6B589ED259ull}, {0x00229400, 0xE0571DCE4EFA725Bull},
    {0x00220200, 0x1CBDF51C4CD524DDull}, {0x000F1A00, 0x41A5ABFE461C1C69ull}, {0x00161600, 0x6EDBA9CD6311C643ull},
    {0x000F5200, 0x1306DFAF7A75D710ull}, {0x000F5100, 0xAF2A0ABCB96D14B2ull}, {0x0022BA00, 0x24372CF9FFCB9453ull},
    {0x0022B900, 0xAF42325829B5E0A5ull}, {0x0022B800, 0xA89C154272AF38C9ull}, {0x0022B700, 0x427B37293B83DB45ull},
    {0x0022BE00, 0x6EFF475AF113550Dull}, {0x0022B600, 0x10CBDCC4636875F9ull}, {0x00228600, 0x380B64CC02F47435ull},
    {0x23098E37, 0xBE034315CE14EE51ull}, {0x000F0400, 0x41A5CA578293E829ull}, {0x000F0600, 0x7762CA79B9F97577ull},
    {0x000F0500, 0xED88A6D3DA5604FFull}, {0x000F2000, 0xA99E465ABBD01C6Bull}, {0x000F0700, 0x85016F6BB68F1E89ull},
    {0x000F1100, 0x85A894EAAAAAC029ull}, {0x0022C700, 0x431B75A62953FA49ull}, {0x0022BD00, 0x97ED9E7D35137FDDull},
    {0x537E9D1A, 0x9A579EE457EB5975ull}, {0x6339235A, 0x6B2C6175B8AD091Bull}, {0xFE04E0B0, 0xEBE63082C7A204C7ull},
    {0x00010100, 0x5B7657BF06AB6357ull}, {0x0022B500, 0x44DFF8D072801C01ull}, {0x0022C600, 0x61238A6C88EBA90Bull},
    {0x00132C00, 0xEE8CAB55920F2AF7ull}, {0x00130600, 0x270439D52ACE7AF1ull}, {0x0013C800, 0x62F47152EA1BED35ull},
    {0x00000400, 0x4DF1700C3AA37F27ull}, {0x00C10005, 0x11F4459973B1A055ull}, {0x00C10002, 0x8FA1BDEE4A43D17Dull},
    {0x00C10001, 0x0D979AE8AB7B37FAull}, {0x00C10004, 0x5EB44963F4F5D32Bull}, {0x00C10003, 0x9232EEB0865F4551ull},
    {0xBF7E5000, 0x750284AD1367AE2Full},
};

// A record whose field names are not all plain short ASCII: a byte the
// agent's code page maps elsewhere, and a name too long for the stack.
class cCnvNames : public cSerializable {
  SER_RECORD(cCnvNames, 0x00C10010, cSerializable);
  uint32_t priced = 11;
  uint32_t plain = 12;
  uint32_t longName = 13;
};

const char kPricedName[] = "Pr\x80is";
const char kLongName[] = "a_field_name_of_well_over_sixty_four_characters_in_all_of_its_length";
const cSerFieldDesc kNamesFields[] = {
    SER_FIELD(cCnvNames, priced, kSerTypeDword, 0, kPricedName),
    SER_FIELD(cCnvNames, plain, kSerTypeDword, 0, "plain"),
    SER_FIELD(cCnvNames, longName, kSerTypeDword, 0, kLongName),
    SER_END(),
};
tSerObjFactory<cCnvNames> g_namesFactory;
const cSerDescriptor kNamesDescriptor = SER_DESCRIPTOR(cCnvNames, kNamesFields, g_namesFactory);

// The agent's own widening of a narrow text, as the SDK does it.
std::wstring AgentWide(const char* text) {
  wchar_t buffer[128] = {};
  ::MultiByteToWideChar(CP_ACP, 0, text, -1, buffer, 127);
  return buffer;
}

constexpr char kSizeOp[] = "func.1.e8e0394c";

class ConverterOutputTest : public ConverterFixture {
 protected:
  // The dumps of record type serid, filled from a fixed seed, under every
  // flag combination.
  std::wstring Dumps(uint32_t serid) {
    std::wstring all;
    for (uint32_t flags : kWriteFlags) {
      cSerializable* record = nullptr;
      if (qvr::records::CreateRecord(serid, &record) < 0 || record == nullptr) return L"<not created>";
      uint32_t seed = serid % 1000;
      qvr::test::FillRecord(record, serid, seed);
      int32_t result = 0;
      all += Convert(record, flags, &result);
      all += L"result " + std::to_wstring(result) + L"\n";
      qvr::records::DestroyRecord(record);
    }
    return all;
  }
  // How often the last conversions asked the framework for the size of a
  // simple type that has one (the others' answers are not kept).
  size_t SimpleSizeCalls() {
    std::vector<uint32_t> types;
    for (const auto& call : control_->Calls()) {
      if (call.op == kSizeOp && !call.args.empty() && call.args[0] <= kSerTypeMaxSimple) types.push_back(call.args[0]);
    }
    size_t n = 0;
    for (uint32_t type : types) n += qvr::records::SimpleTypeSize(type) != 0xFFFFFFFF;
    return n;
  }
};

TEST_F(ConverterOutputTest, EveryRecordTypeConvertsToItsPinnedTree) {
  std::vector<uint32_t> serids(std::begin(qvr::test::kProductRecordTypes), std::end(qvr::test::kProductRecordTypes));
  for (const cSerDescriptor* descriptor : kConverterTestDescriptors) serids.push_back(descriptor->serid);
  ASSERT_EQ(serids.size(), std::size(kPinned));
  for (size_t i = 0; i < serids.size(); ++i) {
    const std::wstring dumps = Dumps(serids[i]);
    char row[64];
    std::snprintf(row, sizeof row, "{0x%08X, 0x%016llXull},", static_cast<unsigned>(serids[i]),
                  static_cast<unsigned long long>(Digest(dumps)));
    EXPECT_EQ(kPinned[i].serid, serids[i]) << row;
    EXPECT_EQ(kPinned[i].digest, Digest(dumps)) << row << "\n" << Narrow(dumps);
  }
}

// The shape the conversion benchmark measures: a product root with child
// profiles, each holding a settings record and two unsupported fields.
TEST_F(ConverterOutputTest, AProfileTreeConvertsToItsPinnedTree) {
  cProfileEx root;
  root.type = L"folder";
  root.name = L"Product";
  cCnvPolicy settings;
  uint32_t seed = 7;
  qvr::test::FillRecord(&settings, cCnvPolicy::eSerId, seed);
  for (uint32_t i = 0; i < 12; ++i) {
    cSerObj<cProfileEx>* holder = root.profiles.list.push_back();
    cSerializable* created = nullptr;
    ASSERT_EQ(0, qvr::records::CreateRecord(cProfileEx::eSerId, &created));
    holder->m_ptr = static_cast<cProfileEx*>(created);
    cProfileEx& child = *holder->m_ptr;
    child.name = (L"Task" + std::to_wstring(i)).c_str();
    child.type = (i % 2) != 0 ? L"updater" : L"scan";
    settings.number = i;
    child.cfg.settings.assign(&settings);
    cTYUnsupportedFields::AddIfMissing(&child.cfg.unsupportedFields, cCnvPolicy::eSerId, cRecString("word"));
    cTYUnsupportedFields::AddIfMissing(&child.cfg.unsupportedFields, cCnvPolicy::eSerId, cRecString("text"));
  }
  int32_t result = -1;
  const std::wstring dump = Convert(&root, ZQParams::kFlagProductChildren | ZQParams::kFlagProfileTexts, &result,
                                    &root.cfg.unsupportedFields);
  EXPECT_EQ(0, result);
  EXPECT_EQ(0x576CBA3FEC9A3F8Eull, Digest(dump)) << Narrow(dump);
}

TEST_F(ConverterOutputTest, FieldNamesOtherThanShortAsciiConvertAsTheAgentWidensThem) {
  ASSERT_EQ(0, control_->Root()->RegisterSerializableDescriptor(&kNamesDescriptor));
  struct Registered {
    velda::IRoot* root;
    ~Registered() { EXPECT_EQ(0, root->UnregisterSerializableDescriptor(&kNamesDescriptor)); }
  } registered{control_->Root()};
  const std::wstring priced = AgentWide(kPricedName);
  // Widening the bytes one by one would give another name.
  ASSERT_NE(std::wstring(L"Pr\u0080is"), priced);
  cCnvNames record;
  ZQParams written(nullptr, 0);
  ASSERT_EQ(0, written.Serialize(&record));
  const struct {
    std::wstring name;
    long value;
  } kNames[] = {{priced, 11}, {L"plain", 12}, {AgentWide(kLongName), 13}};
  for (const auto& c : kNames) {
    ZQPAR::Value* value = written.ReadValue(c.name.c_str());
    ASSERT_NE(nullptr, value) << Narrow(c.name) << Narrow(Dump(written.Params()));
    ASSERT_EQ(ZQPAR::INT_T, value->GetType());
    EXPECT_EQ(c.value, static_cast<ZQPAR::IntValue*>(value)->GetValue()) << Narrow(c.name);
  }
  // The way back finds the same names.
  cCnvNames read;
  read.priced = read.plain = read.longName = 0;
  cSerializable* target = &read;
  ZQParams reading(written.Params(), 0);
  ASSERT_EQ(0, reading.Deserialize(&target, cCnvNames::eSerId));
  EXPECT_EQ(11u, read.priced);
  EXPECT_EQ(12u, read.plain);
  EXPECT_EQ(13u, read.longName);
}

TEST_F(ConverterOutputTest, ASimpleTypeSizeIsAskedOncePerBoundFramework) {
  cCnvPolicy record;
  const std::wstring expected = Convert(&record, 0);
  control_->ClearCalls();
  EXPECT_EQ(expected, Convert(&record, 0));
  EXPECT_EQ(0u, SimpleSizeCalls()) << "asked again while the same framework is bound";

  // Another framework may size its types otherwise: binding one forgets them.
  qvr::records::BindFramework(control_->Root());
  control_->ClearCalls();
  EXPECT_EQ(expected, Convert(&record, 0));
  const size_t asked = SimpleSizeCalls();
  EXPECT_GT(asked, 0u);
  control_->ClearCalls();
  Convert(&record, 0);
  EXPECT_EQ(0u, SimpleSizeCalls());
}

TEST_F(ConverterOutputTest, AFailedTypeSizeAnswerIsNotKept) {
  cCnvPolicy record;
  const std::wstring expected = Convert(&record, 0);
  // A failing framework answers its result code in place of a size.
  for (const uint32_t answer : {0u, 0xFFFFFFFFu, 0x8000004Bu}) {
    qvr::records::BindFramework(control_->Root());
    // The first answer about the record's first integer field is wrong once.
    control_->Fail(kSizeOp, velda::Code(answer), 0, 1);
    int32_t result = 0;
    EXPECT_NE(expected, Convert(&record, 0, &result)) << std::hex << answer;
    EXPECT_EQ(ZQParams::kErrInvalidArgument, result) << std::hex << answer;
    EXPECT_EQ(expected, Convert(&record, 0, &result)) << std::hex << answer;
    EXPECT_EQ(0, result);
    control_->ClearFaults();
  }
}

}  // namespace
