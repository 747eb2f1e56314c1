// The Params dump: the exact text of trees with every value type, the dump
// file's name and bytes in the debug folder, and silence without the folder.
#include "common/params_dump.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <ctime>
#include <cwchar>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/converter.h"
#include "common/fixed_roots.h"
#include "common/owner.h"
#include "common/records/framework_binding.h"
#include "testbed/agent_sdk/control.h"
#include "testbed/velda/control.h"
#include "tests/support/bound_framework.h"
#include "tests/support/sdk_test_util.h"
#include "tests/support/test_env.h"

namespace {

using qvr::test::Ref;

// The returned Ref owns the new tree; callers pass get() on and keep the Ref as long as they use
// the pointer.
Ref<ZQPAR::Params> NewParams() {
  Ref<ZQPAR::Params> params;
  ZQPAR_CreateParams(params.out());
  return params;
}

// The argument types pick the CreateValue overload and V must fit it, which is why callers write
// 5L for an IntValue, 5LL style literals for a LongValue and cast a byte array to a plain pointer.
template <class V, class... A>
void Put(ZQPAR::Params* params, const wchar_t* name, A... args) {
  Ref<V> value;
  ZQPAR::CreateValue(args..., value.out());
  params->AddValue(name, value.get());
}

void PutParams(ZQPAR::Params* params, const wchar_t* name, ZQPAR::Params* child) {
  Ref<ZQPAR::ParamsValue> value;
  ZQPAR::CreateValue(child, value.out());
  params->AddValue(name, value.get());
}

// Renders a whole tree as a root: with no prefix and no name the text opens with an empty line and
// a nameless top. The last argument marks the root as the last entry, so its children are indented
// with spaces and not with a bar.
std::wstring Dump(ZQPAR::Params* params) {
  Ref<ZQPAR::ParamsValue> top;
  ZQPAR::CreateValue(params, top.out());
  return ParamsToText(L"", L"", top.get(), true);
}

// Uses the C library's local date and time format, so the expected text follows the time zone and
// locale of the machine running the test. A result that does not fit has length 0 and gives an
// empty string.
std::wstring LocalDateTime(long seconds) {
  const time_t when = seconds;
  wchar_t buffer[257];
  const size_t length = std::wcsftime(buffer, 256, L"%x %X", std::localtime(&when));
  return std::wstring(buffer, length);
}

TEST(ParamsToText, TheExampleTreeIsFiveLines) {
  auto params = NewParams();
  Put<ZQPAR::IntValue>(params.get(), L"a", 5L);
  auto b = NewParams();
  Put<ZQPAR::StringValue>(b.get(), L"c", L"x");
  PutParams(params.get(), L"b", b.get());
  // Entry b is the last of its level, so its child c stands behind four more spaces; an entry with
  // a sibling after it would show a bar there.
  EXPECT_EQ(L"\n+--- (Params)\n    +---a = (long)5\n    +---b (Params)\n        +---c = (string)x\n",
            Dump(params.get()));
}

TEST(ParamsToText, EveryValueType) {
  auto params = NewParams();
  Put<ZQPAR::StringValue>(params.get(), L"s", L"text");
  Put<ZQPAR::StringValue>(params.get(), L"e", L"");
  Put<ZQPAR::BoolValue>(params.get(), L"t", true);
  Put<ZQPAR::BoolValue>(params.get(), L"f", false);
  Put<ZQPAR::IntValue>(params.get(), L"i", -42L);
  Put<ZQPAR::LongValue>(params.get(), L"l", 1234567890123LL);
  Put<ZQPAR::DateTimeValue>(params.get(), L"dt", 1767225600L);
  Put<ZQPAR::DateValue>(params.get(), L"d", ZQPAR::Date{2026, 1, 2});
  const unsigned char bytes[16] = {1, 2, 3};
  Put<ZQPAR::BinaryValue>(params.get(), L"b", static_cast<const void*>(bytes), 16UL);
  Put<ZQPAR::FloatValue>(params.get(), L"fl", 1.5f);
  Put<ZQPAR::DoubleValue>(params.get(), L"db", -2.25);
  auto inner = NewParams();
  Put<ZQPAR::IntValue>(inner.get(), L"x", 1L);
  PutParams(params.get(), L"p", inner.get());
  // The temporary Ref lives until the end of this statement, so the child is still there while
  // PutParams wraps and adds it.
  PutParams(params.get(), L"empty", NewParams().get());
  Ref<ZQPAR::ArrayValue> array;
  {
    Ref<ZQPAR::ValuesFactory> factory;
    ZQPAR_CreateValuesFactory(factory.out());
    factory->CreateArrayValue(array.out());
  }
  // Three slots are made but only 0 and 1 are filled, so that slot 2 shows how an empty one is
  // printed: its index followed by (NULL), without an equals sign.
  array->SetSize(3);
  Ref<ZQPAR::IntValue> item;
  ZQPAR::CreateValue(7L, item.out());
  array->SetAt(0, item.get());
  auto element = NewParams();
  Put<ZQPAR::StringValue>(element.get(), L"name", L"n");
  Ref<ZQPAR::ParamsValue> elementValue;
  ZQPAR::CreateValue(element.get(), elementValue.out());
  array->SetAt(1, elementValue.get());
  params->AddValue(L"arr", array.get());

  // Entries appear in the order they were added. Below p the bar runs on because others follow it;
  // arr comes last, so its elements stand behind spaces, and element 1 has a bar again because
  // slot 2 follows. A BLOB shows only its size, and floating-point values have six decimals.
  const std::wstring expected =
      L"\n+--- (Params)\n"
      L"    +---s = (string)text\n"
      L"    +---e = <empty string>\n"
      L"    +---t = true\n"
      L"    +---f = false\n"
      L"    +---i = (long)-42\n"
      L"    +---l = (__int64)1234567890123\n"
      L"    +---dt = " +
      LocalDateTime(1767225600) +
      L"\n"
      L"    +---d = (date)2026-01-02\n"
      L"    +---b = BLOB (size = 16)\n"
      L"    +---fl = (float)1.500000\n"
      L"    +---db = (double)-2.250000\n"
      L"    +---p (Params)\n"
      L"    |   +---x = (long)1\n"
      L"    +---empty (Params)\n"
      L"    +---arr (Array)\n"
      L"        +---0 = (long)7\n"
      L"        +---1 (Params)\n"
      L"        |   +---name = (string)n\n"
      L"        +---2(NULL)\n";
  EXPECT_EQ(expected, Dump(params.get()));
}

TEST(ParamsToText, TheLargestNumbersKeepTheirWholeLine) {
  auto params = NewParams();
  Put<ZQPAR::DoubleValue>(params.get(), L"db", 1e300);
  Put<ZQPAR::FloatValue>(params.get(), L"fl", -0x1p127f);  // 39 digits
  // Written as a subtraction because 2147483648 does not fit a 32-bit long, and the minus sign
  // would be applied to the literal only afterwards.
  Put<ZQPAR::IntValue>(params.get(), L"i", -2147483647L - 1);
  Put<ZQPAR::LongValue>(params.get(), L"l", -9223372036854775807LL - 1);
  const std::wstring text = Dump(params.get());
  std::vector<std::wstring> lines;
  // Collects only text that ends in a newline. A last line cut short would be missing, leaving
  // five lines instead of six.
  for (size_t start = 0, end; (end = text.find(L'\n', start)) != std::wstring::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  // The empty first line, the top and four values; the first value is therefore lines[2].
  ASSERT_EQ(6u, lines.size());
  // 1e300 has 301 digits before the point, whatever digits the C library prints.
  const std::wstring db = lines[2];
  EXPECT_EQ(L"    +---db = (double)1", db.substr(0, 22));
  // 22 characters reach up to and including the first digit, 300 more digits follow, then the
  // point and six zeros: 329 in all.
  EXPECT_EQ(22u + 300u + 7u, db.size());
  EXPECT_EQ(L".000000", db.substr(db.size() - 7));
  EXPECT_EQ(L"    +---fl = (float)-1", lines[3].substr(0, 22));
  // The same count for 39 digits: the first is within the 22, 38 follow, and 7 characters make up
  // the fraction, 67 in all.
  EXPECT_EQ(22u + 38u + 7u, lines[3].size());
  EXPECT_EQ(L"    +---i = (long)-2147483648", lines[4]);
  EXPECT_EQ(L"    +---l = (__int64)-9223372036854775808", lines[5]);
}

// A value of a type code the dump does not know.
class UnknownValue : public ZQPAR::Value {
 public:
  // The object lives on the test's stack, so references are not counted and Release never deletes
  // it.
  long AddRef() override { return 1; }
  long Release() override { return 1; }
  long GetType() override { return 12; }
  void Clone(ZQPAR::Value** copy) override { *copy = nullptr; }
  void Reserved4() override {}
};

TEST(ParamsToText, AnUnknownTypeLeavesItsLineOpen) {
  UnknownValue unknown;
  // Indent and name are written before the type is looked at, and an unknown type adds neither a
  // value nor a newline. In a larger tree the next entry would go on in the same line.
  EXPECT_EQ(L"    +---u", ParamsToText(L"    ", L"u", &unknown, false));
}

TEST(ParamsToText, AnEmptyParamsAndANullValue) {
  EXPECT_EQ(L"\n+--- (Params)\n", Dump(NewParams().get()));
  EXPECT_EQ(L"    +---x(NULL)\n", ParamsToText(L"    ", L"x", nullptr, false));
}

TEST(ParamsToText, ChildrenOfAnEntryThatIsNotLastAreBarred) {
  auto inner = NewParams();
  Put<ZQPAR::IntValue>(inner.get(), L"v", 1L);
  Ref<ZQPAR::ParamsValue> value;
  ZQPAR::CreateValue(inner.get(), value.out());
  // The prefix is copied in front of each line as it is. The last argument only changes what the
  // children get: a bar and three spaces when false, four spaces when true.
  EXPECT_EQ(L"ab+---n (Params)\nab|   +---v = (long)1\n", ParamsToText(L"ab", L"n", value.get(), false));
  EXPECT_EQ(L"ab+---n (Params)\nab    +---v = (long)1\n", ParamsToText(L"ab", L"n", value.get(), true));
}

TEST(ParamsToText, DeepTreesStopAtTheDepthLimit) {
  auto top = NewParams();
  {
    Ref<ZQPAR::Params> level;
    level.reset(top.get());
    // Ref takes a pointer over without adding a reference, and both top and level will release it,
    // so one more is needed. The same holds for each child below.
    top->AddRef();
    // Ten levels more than the limit, so the cut is certain to be reached.
    for (int i = 0; i < kParamsDumpMaxDepth + 10; ++i) {
      auto child = NewParams();
      PutParams(level.get(), L"n", child.get());
      child->AddRef();
      level.reset(child.get());
    }
  }
  const std::wstring text = Dump(top.get());
  size_t lines = 0;
  for (wchar_t c : text) lines += c == L'\n' ? 1 : 0;
  // The empty first line, the top, kParamsDumpMaxDepth levels and the cut.
  EXPECT_EQ(static_cast<size_t>(kParamsDumpMaxDepth) + 3, lines);
  // The cut is visible in the text: an entry of three dots stands in place of everything deeper.
  EXPECT_NE(std::wstring::npos, text.find(L"+---...\n"));
}

// Runs the dump against a real folder that is missing at first; a test that wants files calls
// MakeFolder. The framework is bound by a member, so it is in place before SetUp fetches its
// control and clears the trace lines.
class ParamsTraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    framework_ = VdTestControl();
    framework_->ClearTraceLines();
    folder_ = qvr::FixedFolder(L"c:\\.log\\.tasks");
  }
  void TearDown() override {
    // Files go first and folders from the inside out, because RemoveDirectoryW takes only an empty
    // folder. The results are ignored, since a test may have made no folder at all.
    for (const std::wstring& file : Files()) DeleteFileW((folder_ + L"\\" + file).c_str());
    RemoveDirectoryW(folder_.c_str());
    RemoveDirectoryW(qvr::FixedFolder(L"c:\\.log").c_str());
    RemoveDirectoryW(qvr::FixedFolder(L"c:\\").c_str());
  }
  void MakeFolder() {
    // Only the root may exist already. A .log folder left over from another run fails the test, as
    // its contents would be mixed up with the dumps. A failed ASSERT here leaves just this helper,
    // not the calling test.
    ASSERT_TRUE(CreateDirectoryW(qvr::FixedFolder(L"c:\\").c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    ASSERT_TRUE(CreateDirectoryW(qvr::FixedFolder(L"c:\\.log").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr));
  }
  // A missing folder gives an empty list, the same as an empty folder, so a test that needs the
  // difference has to ask for the folder itself.
  std::vector<std::wstring> Files() {
    std::vector<std::wstring> files;
    WIN32_FIND_DATAW data;
    const qvr::UniqueFindHandle find(FindFirstFileW((folder_ + L"\\*").c_str(), &data));
    if (!find) return files;
    do {
      // Leaving out directories also drops the . and .. entries.
      if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) files.push_back(data.cFileName);
    } while (FindNextFileW(find.get(), &data));
    return files;
  }
  // Binary mode keeps the bytes untranslated. A file that cannot be opened reads as an empty
  // string, so an expected empty content means something only once the file is known to exist.
  std::string Bytes(const std::wstring& file) {
    std::ifstream in((folder_ + L"\\" + file).c_str(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static std::wstring Name(const SYSTEMTIME& t, const wchar_t* rest) {
    wchar_t prefix[32];
    // Two digits each for hour, minute and second and three for the milliseconds: 9:05:07 and 34
    // ms gives 09.05.07.034. with the closing dot. _snwprintf adds no terminator when the buffer
    // is full, hence the one set by hand.
    _snwprintf(prefix, 31, L"%02d.%02d.%02d.%03d.", t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
    prefix[31] = L'\0';
    return std::wstring(prefix) + rest;
  }

  qvr::test::BoundFramework bound_;
  velda::testbed::Control* framework_ = nullptr;
  std::wstring folder_;
};

TEST_F(ParamsTraceTest, WritesTheDumpAsUtf16WithoutAByteOrderMark) {
  MakeFolder();
  qvr::test::Current().clock->Advance(1234);
  SYSTEMTIME now;
  // Read before the dump is written; the names agree to the millisecond only because the test
  // clock stands still in between.
  qvr::GetClock().LocalTime(&now);
  auto params = NewParams();
  Put<ZQPAR::IntValue>(params.get(), L"a", 5L);

  ZQParams::Trace(L"Firewall", L"get_section", params.get());

  const std::wstring name = Name(now, L"Firewall.get_section.zqt");
  EXPECT_EQ(234, now.wMilliseconds);
  ASSERT_EQ(std::vector<std::wstring>{name}, Files());
  const std::wstring text = L"\n+--- (Params)\n    +---a = (long)5\n";
  // Two bytes per character and nothing else: no mark in front, no terminator behind, and each
  // newline stays a single character.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2), Bytes(name));
  const auto lines = framework_->TraceLines();
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ(500u, lines[0].level);
  // Narrows character by character, which holds as long as the path is plain ASCII.
  std::string path(folder_.begin(), folder_.end());
  path += "\\";
  path += std::string(name.begin(), name.end());
  EXPECT_EQ("CNV\tZQParams::Trace. Parameters saved to file " + path, lines[0].text);
}

TEST_F(ParamsTraceTest, ASecondDumpInTheSameMillisecondReplacesTheFirst) {
  MakeFolder();
  auto first = NewParams();
  Put<ZQPAR::IntValue>(first.get(), L"a", 5L);
  ZQParams::Trace(L"s", L"put_section", first.get());
  // The clock has not moved, so both dumps get the same name. The second text is 30 bytes and
  // equals the start of the first one's 70, so only a file that is really cut short passes the
  // comparison.
  ZQParams::Trace(L"s", L"put_section", NewParams().get());
  const auto files = Files();
  ASSERT_EQ(1u, files.size());
  const std::wstring text = L"\n+--- (Params)\n";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2), Bytes(files[0]));
}

TEST_F(ParamsTraceTest, NothingWithoutTheFolder) {
  ZQParams::Trace(L"Firewall", L"get_section", NewParams().get());
  EXPECT_TRUE(Files().empty());
  // Tracing must not create the folder: its presence is what turns the dump on.
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(folder_.c_str()));
  EXPECT_TRUE(framework_->TraceLines().empty());
}

TEST_F(ParamsTraceTest, ADumpThatCouldNotBeRenderedIsNotReportedAsSaved) {
  MakeFolder();
  // Built before the fault is set, so the CreateValue that fails is the one Trace makes for the
  // top of the tree.
  auto params = NewParams();
  ZqmxstdControl()->Reset();
  ZqmxstdControl()->FailNext(qvr::testbed::agent_sdk::Operation::CreateValue, ZQSTDERR_NO_MEMORY);
  ZQParams::Trace(L"Firewall", L"get_section", params.get());
  ZqmxstdControl()->Reset();
  const auto files = Files();
  ASSERT_EQ(1u, files.size());
  // The file has already been created when rendering fails and stays behind empty; the missing
  // trace line is what tells that nothing was saved.
  EXPECT_EQ("", Bytes(files[0]));
  EXPECT_TRUE(framework_->TraceLines().empty());
}

TEST_F(ParamsTraceTest, LabelsCannotLeaveTheFolder) {
  MakeFolder();
  SYSTEMTIME now;
  qvr::GetClock().LocalTime(&now);
  ZQParams::Trace(L"..\\..\\up", L"a/b:c*?\"<>|", NewParams().get());
  // Each character that is not allowed in a file name becomes one underscore, six in a row after
  // the c, while dots stay. Without backslashes the dots of the first label no longer lead to a
  // parent folder.
  EXPECT_EQ(std::vector<std::wstring>{Name(now, L".._.._up.a_b_c______.zqt")}, Files());
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(qvr::FixedFolder(L"c:\\up").c_str()));
}

}  // namespace
