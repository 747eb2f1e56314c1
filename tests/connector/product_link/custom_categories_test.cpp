// The administration server's custom categories into the product's
// records: category sections, the accepted body version, the counter entry,
// every expression kind, the built-in categories, the merge into the policy
// with its mandatory bit, and malformed sections that must neither crash nor
// leak.
#include "connector/product_link/custom_categories.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "testbed/agent_sdk/control.h"
#include "testbed/velda/control.h"
#include "tests/connector/product_link/category_params.h"
#include "tests/support/bound_framework.h"
#include "tests/support/sdk_test_util.h"

namespace qvr::test {
namespace {

// Copies by the stored length instead of stopping at a terminator, so a record whose length
// disagrees with its characters shows up as a mismatch.
std::wstring Text(const cRecString& string) { return std::wstring(string.c_str(), string.length()); }

// Thirty-two hex digits without dashes; the converter is expected to regroup them 8-4-4-4-12 into
// the category id.
constexpr wchar_t kKey[] = L"0123456789ABCDEF0123456789ABCDEF";

// Base of the fixtures below. It turns every test into a leak check by comparing framework heap
// blocks and SDK objects before and after the test body.
class CustomCategoriesTest : public ::testing::Test {
 protected:
  // Clearing the recorded traces and calls lets Traced, TracedWith and CallCount speak for one
  // test alone. The two counts taken here are the baseline for TearDown.
  void SetUp() override {
    framework_.control().ClearTraceLines();
    framework_.control().ClearCalls();
    heapBlocks_ = framework_.control().LiveHeapBlocks();
    sdkObjects_ = ZqmxstdControl()->LiveObjects();
  }
  // Runs after the locals of the test body are destroyed, so a block or object still counted here
  // was not released by its owner. Anything a test parks in a static object would fail this too.
  void TearDown() override {
    EXPECT_EQ(heapBlocks_, framework_.control().LiveHeapBlocks()) << "framework heap blocks left";
    EXPECT_EQ(sdkObjects_, ZqmxstdControl()->LiveObjects()) << "agent SDK objects left";
  }

  // Needs the same level and the whole text, including the "CON" and tab prefix; a line that
  // merely contains the text does not count.
  bool Traced(uint32_t level, const std::string& text) {
    for (const velda::testbed::TraceLine& line : framework_.control().TraceLines()) {
      if (line.level == level && line.text == text) return true;
    }
    return false;
  }
  // Counts by prefix, for lines whose tail varies. A line shorter than the prefix compares unequal
  // and is not counted.
  size_t TracedWith(uint32_t level, const std::string& start) {
    size_t count = 0;
    for (const velda::testbed::TraceLine& line : framework_.control().TraceLines()) {
      if (line.level == level && line.text.compare(0, start.size(), start) == 0) ++count;
    }
    return count;
  }

  BoundFramework framework_;
  size_t heapBlocks_ = 0;
  long sdkObjects_ = 0;
};

// Follows one entry through the whole conversion: the section key becomes the id, the body gives
// name and description, and both expression arrays end up in one criteria list.
TEST_F(CustomCategoriesTest, OneValidCategoryWithTwoInclusionsAndOneExclusion) {
  cVector<cEntAppCustomCategory> out;
  {
    // The SDK objects live in this block alone. The checks after it read the records once their
    // source is released, so a record still pointing into a Params object would be caught.
    Ref<ZQPAR::Params> body = Body(L"Tools", 0x10000);
    Ref<ZQPAR::Params> first = Expression(4, L"tool.exe");
    Ref<ZQPAR::Params> second = Expression(5, L"C:\\Tools");
    Ref<ZQPAR::Params> excluded = Expression(1, L"beta");
    PutArray(body.get(), L"inclusions", {first.get(), second.get()});
    PutArray(body.get(), L"exclusions", {excluded.get()});
    Ref<ZQPAR::Params> section = NewParams();
    PutParams(section.get(), kKey, Entry(body.get()).get());
    uint64_t counter = 5;
    YvParams2CustomCategories(section.get(), out, &counter);
    EXPECT_EQ(5u, counter) << "no counter entry, no change";
  }
  ASSERT_EQ(1u, out.size());
  const cEntAppCustomCategory& category = out[0];
  EXPECT_EQ(L"01234567-89AB-CDEF-0123-456789ABCDEF", Text(category.id));
  EXPECT_EQ(L"Tools", Text(category.name));
  EXPECT_EQ(L"made by the server", Text(category.description));
  // Two inclusions and one exclusion make three criteria in a single list, inclusions first; only
  // the exclusion field tells them apart, so the order matters to the indexes below.
  ASSERT_EQ(3u, category.criteria.size());
  EXPECT_EQ(0u, category.criteria[0].exclusion);
  EXPECT_EQ(0u, category.criteria[1].exclusion);
  EXPECT_EQ(1u, category.criteria[2].exclusion);
  EXPECT_EQ(L"tool.exe", Text(category.criteria[0].fileInfo.fileName));
  EXPECT_EQ(L"C:\\Tools\\*", Text(category.criteria[1].pathMask));
  EXPECT_EQ(L"beta", Text(category.criteria[2].fileInfo.textValue));
  EXPECT_TRUE(Traced(500, "CON\tTools category will be accepted its version 0x00010000 is correct."));
  out.clear();
}

// The name doubles as the test's suffix, so it has to consist of letters, digits or underscores
// and be unique within the table.
struct VersionCase {
  const char* name;
  long version;  // 0: no "version" value
  std::string trace;
};

// The two wrong numbers lie directly beside the accepted 0x10000, so a comparison by "at least" or
// "at most" would fail one of them. The trace pads to eight digits: 0xFFFF is printed as
// 0x0000FFFF.
const VersionCase kVersions[] = {
    {"Newer", 0x10001,
     "CON\tTools category will not be accepted since its version 0x00010001 != 0x00010000 (desired ver number)"},
    {"Older", 0xFFFF,
     "CON\tTools category will not be accepted since its version 0x0000FFFF != 0x00010000 (desired ver number)"},
    {"Missing", 0, "CON\tTools category will not be accepted since its version doesnt exist."},
};

class CategoryVersionTest : public CustomCategoriesTest, public ::testing::WithParamInterface<VersionCase> {};

// A refused body must leave the caller's record as it was. The body carries a usable inclusion, so
// an empty criteria list shows that the version is judged before any criterion is kept.
TEST_P(CategoryVersionTest, OnlyTheOneVersionIsAccepted) {
  const VersionCase& c = GetParam();
  cEntAppCustomCategory category;
  // A marker value: it would be lost if the refused conversion cleared or overwrote the id.
  category.id.assign(L"kept");
  {
    Ref<ZQPAR::Params> body = Body(L"Tools", c.version);
    Ref<ZQPAR::Params> included = Expression(4, L"a.exe");
    PutArray(body.get(), L"inclusions", {included.get()});
    EXPECT_FALSE(YvParams2CustomCategory(Entry(body.get()).get(), category));
  }
  EXPECT_TRUE(Traced(350, c.trace)) << c.name;
  EXPECT_TRUE(category.criteria.empty());
  EXPECT_EQ(L"kept", Text(category.id));
}

INSTANTIATE_TEST_SUITE_P(Table, CategoryVersionTest, ::testing::ValuesIn(kVersions),
                         [](const ::testing::TestParamInfo<VersionCase>& info) { return info.param.name; });

// Three conversions of the section under the reserved key: a proper counter, a caller that wants
// no counter, and a counter of the wrong type.
TEST_F(CustomCategoriesTest, TheCounterEntrySetsTheCounterAndAddsNoCategory) {
  cVector<cEntAppCustomCategory> out;
  uint64_t counter = 1;
  {
    Ref<ZQPAR::Params> counterEntry = NewParams();
    PutLong(counterEntry.get(), L"modificationcount", 7);
    Ref<ZQPAR::Params> section = NewParams();
    PutParams(section.get(), kCustomCategoriesCounterKey, counterEntry.get());
    YvParams2CustomCategories(section.get(), out, &counter);
    EXPECT_EQ(7u, counter);
    EXPECT_EQ(0u, out.size());
    // A null counter pointer is allowed, and the entry must still not be mistaken for a category.
    YvParams2CustomCategories(section.get(), out, nullptr);
    EXPECT_EQ(0u, out.size());

    Ref<ZQPAR::Params> wrongType = NewParams();
    PutInt(wrongType.get(), L"modificationcount", 9);
    // Goes under the same key as before. The counter still holds 7 from the first call, so neither
    // 9 nor a reset to 0 may appear.
    PutParams(section.get(), kCustomCategoriesCounterKey, wrongType.get());
    YvParams2CustomCategories(section.get(), out, &counter);
    EXPECT_EQ(7u, counter) << "a counter that is not a long is no counter";
  }
}

// --- expression kinds ---

struct ExpressionCase {
  const char* name;
  // A function and not a ready object: the table is initialized before any fixture binds the
  // framework, and an SDK object stored in it would also outlive the leak counts.
  std::function<Ref<ZQPAR::Params>()> build;
  std::function<void(const cEntAppControlCriterion&)> check;
};

// Serves types 6 and 7, which carry the same values for the product version and the file version.
// The four numbers differ from one another so that swapped fields are noticed.
Ref<ZQPAR::Params> VersionExpression(long type) {
  Ref<ZQPAR::Params> expression = Expression(type);
  PutInt(expression.get(), L"ver_major", 1);
  PutInt(expression.get(), L"ver_minor", 2);
  PutInt(expression.get(), L"ver_revision", 3);
  PutInt(expression.get(), L"ver_build", 4);
  PutString(expression.get(), L"ver_suffix", L"beta");
  PutString(expression.get(), L"ver_raw", L"1.2.3.4 beta");
  PutInt(expression.get(), L"ver_op", 2);
  return expression;
}

// The operator is left to the callers, because it is stored beside the version in the file info
// and not inside it.
void ExpectVersion(const cEntAppControlCriterionFileVersion& version) {
  EXPECT_EQ(1u, version.major);
  EXPECT_EQ(2u, version.minor);
  EXPECT_EQ(3u, version.revision);
  EXPECT_EQ(4u, version.build);
  EXPECT_EQ(L"beta", Text(version.suffix));
  EXPECT_EQ(L"1.2.3.4 beta", Text(version.raw));
}

// Packs the five flags into one number so that a single comparison also proves the other flags
// clear: file name 0x1, file version 0x2, product name 0x4, product version 0x8, text value 0x10.
// This works only while each flag is 0 or 1; a file name flag of 2 would read as a file version.
uint32_t FlagsInUse(const cEntAppControlCriterionFileInfo& info) {
  return info.fileNameInUse | info.fileVersionInUse << 1 | info.productNameInUse << 2 | info.productVersionInUse << 3 |
         info.textValueInUse << 4;
}

// The expected kinds are 0 for file information, 1 for a path mask, 2 for product, file and text
// together, 3 for an identifier and 4 for a media type. Kind 0 is also the result when nothing
// usable was found, so those cases check the flags or the fields as well.
const ExpressionCase kExpressions[] = {
    {"TextValue", [] { return Expression(1, L"text"); },
     [](const cEntAppControlCriterion& c) {
       EXPECT_EQ(0u, c.kind);
       EXPECT_EQ(0x10u, FlagsInUse(c.fileInfo));
       EXPECT_EQ(L"text", Text(c.fileInfo.textValue));
     }},
    {"ProductName", [] { return Expression(2, L"Suite"); },
     [](const cEntAppControlCriterion& c) {
       EXPECT_EQ(0u, c.kind);
       EXPECT_EQ(0x4u, FlagsInUse(c.fileInfo));
       EXPECT_EQ(L"Suite", Text(c.fileInfo.productName));
     }},
    {"ProductFileText",
     [] {
       Ref<ZQPAR::Params> e = Expression(3, L"second");
       PutString(e.get(), L"prodname", L"Suite");
       PutString(e.get(), L"filename", L"s.exe");
       return e;
     },
     [](const cEntAppControlCriterion& c) {
       EXPECT_EQ(2u, c.kind);
       // File name 0x1 and product name 0x4 give 0x5. Bit 0x10 stays clear because the text of a
       // type 3 expression goes to secondText and not to the text value.
       EXPECT_EQ(0x5u, FlagsInUse(c.fileInfo));
       EXPECT_EQ(L"Suite", Text(c.fileInfo.productName));
       EXPECT_EQ(L"s.exe", Text(c.fileInfo.fileName));
       EXPECT_EQ(L"second", Text(c.secondText));
     }},
    {"FileName", [] { return Expression(4, L"a.exe"); },
     [](const cEntAppControlCriterion& c) {
       EXPECT_EQ(0u, c.kind);
       EXPECT_EQ(0x1u, FlagsInUse(c.fileInfo));
       EXPECT_EQ(L"a.exe", Text(c.fileInfo.fileName));
     }},
    {"PathWithoutSeparator", [] { return Expression(5, L"C:\\Tools"); },
     [](const cEntAppControlCriterion& c) {
       EXPECT_EQ(1u, c.kind);
       EXPECT_EQ(0u, FlagsInUse(c.fileInfo));
       EXPECT_EQ(L"C:\\Tools\\*", Text(c.pathMask));
     }},
    {"PathWithSlash", [] { return Expression(5, L"C:/Tools/"); },
     [](const cEntAppControlCriterion& c) {
       EXPECT_EQ(1u, c.kind);
       // The path already ends in a slash, so no second separator is added and the slash is not
       // turned into a backslash.
       EXPECT_EQ(L"C:/Tools/*", Text(c.pathMask));
     }},
    {"PathMissing", [] { return Expression(5); },
     [](const cEntAppControlCriterion& c) {
       EXPECT_EQ(1u, c.kind);
       // Without a path the mask is the bare star. A separator in front of it would give a
       // different mask, which is why the empty row of kSeparators has to stay empty.
       EXPECT_EQ(L"*", Text(c.pathMask));
     }},
    {"ProductVersion", [] { return VersionExpression(6); },
     [](const cEntAppControlCriterion& c) {
       EXPECT_EQ(0u, c.kind);
       EXPECT_EQ(0x8u, FlagsInUse(c.fileInfo));
       ExpectVersion(c.fileInfo.productVersion);
       // The operator must land beside the version it belongs to; the one for the file version
       // keeps 0.
       EXPECT_EQ(2u, c.fileInfo.productVersionOperator);
       EXPECT_EQ(0u, c.fileInfo.fileVersionOperator);
     }},
    {"FileVersion", [] { return VersionExpression(7); },
     [](const cEntAppControlCriterion& c) {
       EXPECT_EQ(0u, c.kind);
       EXPECT_EQ(0x2u, FlagsInUse(c.fileInfo));
       ExpectVersion(c.fileInfo.fileVersion);
       EXPECT_EQ(2u, c.fileInfo.fileVersionOperator);
     }},
    {"Identifier",
     [] {
       Ref<ZQPAR::Params> e = Expression(8);
       // The explicit length is needed because the ninth byte is zero and would end a plain C
       // string. Seventeen bytes are one more than an identifier holds, and the last, 0x88, must
       // not appear in the text.
       PutBinary(e.get(), L"uuid",
                 std::string("\x01\x23\x45\x67\x89\xab\xcd\xef\x00\x11\x22\x33\x44\x55\x66\x77\x88", 17));
       return e;
     },
     [](const cEntAppControlCriterion& c) {
       EXPECT_EQ(3u, c.kind);
       EXPECT_EQ(L"01234567-89ab-cdef-0011-223344556677", Text(c.identifier));
     }},
    {"IdentifierTooShort",
     [] {
       Ref<ZQPAR::Params> e = Expression(8);
       // One byte short of an identifier. The criterion stays at kind 0 with no identifier, yet
       // the parser still reports success.
       PutBinary(e.get(), L"uuid", std::string(15, '\x01'));
       return e;
     },
     [](const cEntAppControlCriterion& c) {
       EXPECT_EQ(0u, c.kind);
       EXPECT_TRUE(c.identifier.empty());
     }},
    {"LeftAndRight",
     [] {
       Ref<ZQPAR::Params> e = Expression(9);
       // Both halves are written into the same criterion: the file name from the left, 0x1, and
       // the product version from the right, 0x8, add up to the 0x9 checked below.
       PutParams(e.get(), L"l_expr", Expression(4, L"left.exe").get());
       PutParams(e.get(), L"r_expr", VersionExpression(6).get());
       return e;
     },
     [](const cEntAppControlCriterion& c) {
       EXPECT_EQ(0u, c.kind);
       EXPECT_EQ(0x9u, FlagsInUse(c.fileInfo));
       EXPECT_EQ(L"left.exe", Text(c.fileInfo.fileName));
       ExpectVersion(c.fileInfo.productVersion);
     }},
    {"MediaType",
     [] {
       Ref<ZQPAR::Params> e = Expression(12);
       PutInt(e.get(), L"media_type", 3);
       return e;
     },
     [](const cEntAppControlCriterion& c) {
       EXPECT_EQ(4u, c.kind);
       EXPECT_EQ(3u, c.mediaType);
     }},
    {"MediaTypeMissing", [] { return Expression(12); },
     [](const cEntAppControlCriterion& c) {
       EXPECT_EQ(4u, c.kind);
       // A type 12 expression without its value gives 0, while the case without any type below
       // reads 1, so the two must not be treated alike.
       EXPECT_EQ(0u, c.mediaType);
     }},
    {"TypeMissing",
     [] {
       Ref<ZQPAR::Params> e = NewParams();
       PutString(e.get(), L"str", L"ignored");
       return e;
     },
     [](const cEntAppControlCriterion& c) {
       EXPECT_EQ(0u, c.kind);
       EXPECT_EQ(0u, FlagsInUse(c.fileInfo));
       EXPECT_EQ(1u, c.mediaType);
     }},
    {"TypeUnknown", [] { return Expression(10, L"ignored"); },
     [](const cEntAppControlCriterion& c) {
       // An unknown type is not an error: the shared test body expects success here too, with a
       // criterion that has nothing filled in.
       EXPECT_EQ(0u, c.kind);
       EXPECT_EQ(0u, FlagsInUse(c.fileInfo));
       EXPECT_TRUE(c.pathMask.empty());
     }},
};

class ExpressionKindTest : public CustomCategoriesTest, public ::testing::WithParamInterface<ExpressionCase> {};

// The expression is released before the check runs, so the criterion must own its strings. Success
// is expected for the whole table, including missing and unknown types.
TEST_P(ExpressionKindTest, FillsTheCriterionByItsType) {
  cEntAppControlCriterion criterion;
  {
    Ref<ZQPAR::Params> expression = GetParam().build();
    EXPECT_TRUE(ParseCriterionExpression(expression.get(), criterion));
  }
  GetParam().check(criterion);
}

INSTANTIATE_TEST_SUITE_P(Table, ExpressionKindTest, ::testing::ValuesIn(kExpressions),
                         [](const ::testing::TestParamInfo<ExpressionCase>& info) { return info.param.name; });

// An expression of type 9 nested `levels` deep, with a file-name expression at the bottom.
Ref<ZQPAR::Params> Nested(int levels) {
  Ref<ZQPAR::Params> inner = Expression(4, L"deep.exe");
  // Starts at 1 because the file-name expression is itself a level: Nested(3) is two type 9
  // expressions around one of type 4.
  for (int i = 1; i < levels; ++i) {
    Ref<ZQPAR::Params> outer = Expression(9);
    PutParams(outer.get(), L"l_expr", inner.get());
    // The local reference in outer is released at the end of this round, so inner needs one of its
    // own to take over. The previous inner can be let go, since outer already holds it as its left
    // half.
    outer->AddRef();
    inner.reset(outer.get());
  }
  return inner;
}

// Tries both sides of the limit: 64 levels parse without a trace, 65 are refused with one.
TEST_F(CustomCategoriesTest, ExpressionsNestToABoundedDepth) {
  cEntAppControlCriterion criterion;
  EXPECT_TRUE(ParseCriterionExpression(Nested(kMaxExpressionDepth).get(), criterion));
  EXPECT_EQ(L"deep.exe", Text(criterion.fileInfo.fileName));
  EXPECT_EQ(0u, TracedWith(350, "CON\t[ParseCriterionExpression]"));

  cEntAppControlCriterion deeper;
  EXPECT_FALSE(ParseCriterionExpression(Nested(kMaxExpressionDepth + 1).get(), deeper));
  // In the refused expression the file name sits at level 65, past the limit, so it must never
  // reach the criterion.
  EXPECT_TRUE(deeper.fileInfo.fileName.empty());
  EXPECT_TRUE(Traced(350, "CON\t[ParseCriterionExpression]. Expression nested deeper than 64 levels is refused."));
  // Far beyond the limit the answer must still be a plain refusal, since the parser may not
  // descend as deep as the sender likes.
  EXPECT_FALSE(ParseCriterionExpression(Nested(1000).get(), deeper));
}

struct TextCase {
  const wchar_t* text;
  // True asks for a trailing separator to be added, false for one to be removed.
  bool add;
  const wchar_t* expected;
};

// The added separator repeats the last one found in the text: C:\a/b gets a slash, C:/a\b a
// backslash. Text without any gets a backslash, and empty text stays empty. A separator already at
// the end is not doubled, and removal can leave nothing, as with a lone backslash.
const TextCase kSeparators[] = {
    {L"C:\\Tools", true, L"C:\\Tools\\"},
    {L"C:\\Tools\\", true, L"C:\\Tools\\"},
    {L"C:/Tools", true, L"C:/Tools/"},
    {L"C:\\a/b", true, L"C:\\a/b/"},
    {L"C:/a\\b", true, L"C:/a\\b\\"},
    {L"Tools", true, L"Tools\\"},
    {L"", true, L""},
    {L"C:\\Tools\\", false, L"C:\\Tools"},
    {L"C:/Tools/", false, L"C:/Tools"},
    {L"C:\\Tools", false, L"C:\\Tools"},
    {L"\\", false, L""},
    {L"", false, L""},
};

class SeparatorTest : public CustomCategoriesTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(SeparatorTest, AddsOrRemovesTheTrailingSeparator) {
  cRecString text(GetParam().text);
  FixTrailingSeparator(text, GetParam().add);
  EXPECT_EQ(GetParam().expected, Text(text)) << GetParam().text << " " << GetParam().add;
}

// No name function is given, so these tests are numbered by their place in the table; inserting a
// row renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Table, SeparatorTest, ::testing::ValuesIn(kSeparators));

TEST_F(CustomCategoriesTest, HexGuidTextIsLowerCaseInStorageOrder) {
  // The first four bytes must print as eac00600. Reading them as a little-endian number, as
  // Windows does for its GUID structure, would give 0006c0ea. The small values also prove the
  // padding: 1 prints as 01.
  const uint8_t bytes[16] = {0xea, 0xc0, 0x06, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0xa, 0xb, 0xFF};
  EXPECT_EQ(L"eac00600-0102-0304-0506-0708090a0bff", HexGuidText(bytes));
}

// A null section is a normal input: the list is rebuilt from the built-ins, and the counter keeps
// its 3 because nothing supplied another.
TEST_F(CustomCategoriesTest, WithoutASectionThePolicyHoldsExactlyTheThreeBuiltIns) {
  cEntAppControlPolicySettings policy;
  // A leftover entry that must disappear; if the merge appended to the list, four categories would
  // be counted.
  policy.customCategories.push_back()->name.assign(L"old");
  policy.modificationCounter = 3;
  ASSERT_TRUE(ApplyCustomCategories(nullptr, policy));
  // Has to stop the test on failure, because the lines below index three entries through a raw
  // pointer.
  ASSERT_EQ(3u, policy.customCategories.size());
  EXPECT_EQ(3u, policy.modificationCounter);
  const cEntAppCustomCategory* categories = policy.customCategories.begin();
  EXPECT_EQ(L"Allow all", Text(categories[0].name));
  EXPECT_EQ(L"Golden Images", Text(categories[1].name));
  EXPECT_EQ(L"Trusted Updaters", Text(categories[2].name));
  // This framework's rewrite of the ids upper-cases them.
  EXPECT_EQ(L"EAC00600-0000-0000-0000-000000000000", Text(categories[0].id));
  EXPECT_EQ(L"EAC00500-0000-0000-0000-000000000000", Text(categories[1].id));
  EXPECT_EQ(L"EAC00200-0000-0000-0000-000000000000", Text(categories[2].id));
  // One call for each of the three built-in ids; SetUp cleared the record, so earlier calls are
  // not counted.
  EXPECT_EQ(3u, framework_.control().CallCount("func.38.dae8a8d0"));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(categories[i].description.empty()) << i;

  ASSERT_EQ(1u, categories[0].criteria.size());
  EXPECT_EQ(1u, categories[0].criteria[0].kind);
  EXPECT_EQ(L"*", Text(categories[0].criteria[0].pathMask));

  // Only the last two digits differ between these identifiers. They are compared by index, so
  // their order is part of the expectation.
  const wchar_t* golden[] = {L"06", L"07", L"09", L"0b", L"0c", L"0d", L"0f", L"11", L"12", L"13", L"14", L"74"};
  ASSERT_EQ(12u, categories[1].criteria.size());
  for (uint32_t i = 0; i < 12; ++i) {
    EXPECT_EQ(0u, categories[1].criteria[i].exclusion) << i;
    EXPECT_EQ(3u, categories[1].criteria[i].kind) << i;
    EXPECT_EQ(std::wstring(L"00000000-0000-0000-0000-0000000000") + golden[i],
              Text(categories[1].criteria[i].identifier))
        << i;
  }
  ASSERT_EQ(1u, categories[2].criteria.size());
  EXPECT_EQ(L"00000000-0000-0000-0000-000000000015", Text(categories[2].criteria[0].identifier));
}

TEST_F(CustomCategoriesTest, TheAgentsCategoriesComeFirstAndTheCounterIsSet) {
  cEntAppControlPolicySettings policy;
  {
    Ref<ZQPAR::Params> body = Body(L"Tools", 0x10000);
    Ref<ZQPAR::Params> section = NewParams();
    PutParams(section.get(), kKey, Entry(body.get()).get());
    Ref<ZQPAR::Params> counterEntry = NewParams();
    // Larger than 32 bits on purpose: a counter cut to 32 bits would arrive as 7.
    PutLong(counterEntry.get(), L"modificationcount", 0x100000007LL);
    PutParams(section.get(), kCustomCategoriesCounterKey, counterEntry.get());
    ASSERT_TRUE(ApplyCustomCategories(section.get(), policy));
  }
  // One agent category plus three built-ins. The body has no expressions at all, which does not
  // stop it from being accepted.
  ASSERT_EQ(4u, policy.customCategories.size());
  EXPECT_EQ(L"Tools", Text(policy.customCategories[0].name));
  EXPECT_EQ(L"Allow all", Text(policy.customCategories[1].name));
  EXPECT_EQ(0x100000007ull, policy.modificationCounter);
}

struct MandatoryCase {
  bool rules;
  bool controllerBefore;
};

class MandatoryBitTest : public CustomCategoriesTest, public ::testing::WithParamInterface<MandatoryCase> {};

// The bit is copied in both directions, so a clear rules bit also has to clear a controller bit
// set before. The rules bit itself must not move.
TEST_P(MandatoryBitTest, TheRulesBitIsCopiedToTheControllerSettings) {
  cEntAppControlPolicySettings policy;
  policy.SetFieldMandatory("rules", GetParam().rules);
  policy.SetFieldMandatory("controllerSettings", GetParam().controllerBefore);
  // Confirms the starting state, and that the two names have separate bits: if they shared one,
  // the second call would have undone the first whenever the values differ.
  ASSERT_EQ(GetParam().rules, policy.IsFieldMandatory("rules"));
  ASSERT_EQ(GetParam().controllerBefore, policy.IsFieldMandatory("controllerSettings"));
  const uint32_t before = policy.MandatoriedFields[0];
  ASSERT_TRUE(ApplyCustomCategories(nullptr, policy));
  EXPECT_EQ(GetParam().rules, policy.IsFieldMandatory("controllerSettings"));
  EXPECT_EQ(GetParam().rules, policy.IsFieldMandatory("rules"));
  // When the two bits already agree there is nothing to copy, so the whole word must be unchanged,
  // including the bits of other fields.
  if (GetParam().rules == GetParam().controllerBefore) EXPECT_EQ(before, policy.MandatoriedFields[0]);
}

INSTANTIATE_TEST_SUITE_P(BothWays, MandatoryBitTest,
                         ::testing::Values(MandatoryCase{true, false}, MandatoryCase{false, true},
                                           MandatoryCase{true, true}, MandatoryCase{false, false}));

// --- malformed sections ---

// A small deterministic generator, so a failing case can be replayed by its number.
struct Lcg {
  uint32_t state;
  // The multiplication wraps at 32 bits, which is well defined for unsigned values. The shift
  // drops the low eight bits, the least random ones in a generator of this kind, and leaves 24.
  uint32_t Next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
};

// Category entries no server would send: each must be refused (or, where
// the body simply has nothing usable, accepted without criteria) without an
// exception, a crash or a leak.
TEST_F(CustomCategoriesTest, MalformedEntriesAreRefusedWithoutCrashOrLeak) {
  // Keeps the serialized bytes alone; the SDK objects are gone when the lambda returns, so they do
  // not affect the leak counts.
  const std::string valid = [] {
    Ref<ZQPAR::Params> body = Body(L"Tools", 0x10000);
    PutArray(body.get(), L"inclusions", {Expression(4, L"a.exe").get()});
    return Serialized(body.get());
  }();
  // These eight must be refused outright: three wrong types, no body, an empty one, half of one,
  // one with a byte too many and one with a wrong first byte. The check on the case number below
  // relies on there being eight of them, at the front.
  std::vector<std::function<void(ZQPAR::Params*)>> malformed = {
      [](ZQPAR::Params* e) { PutString(e, L"parbody", L"not binary"); },
      [](ZQPAR::Params* e) { PutInt(e, L"parbody", 7); },
      [](ZQPAR::Params* e) { PutParams(e, L"parbody", NewParams().get()); },
      [](ZQPAR::Params*) {},
      [](ZQPAR::Params* e) { PutBinary(e, L"parbody", std::string()); },
      [&](ZQPAR::Params* e) { PutBinary(e, L"parbody", valid.substr(0, valid.size() / 2)); },
      [&](ZQPAR::Params* e) { PutBinary(e, L"parbody", valid + "x"); },
      [&](ZQPAR::Params* e) {
        std::string bad = valid;
        bad[0] = 'X';
        PutBinary(e, L"parbody", bad);
      },
  };
  // The fixed seed makes the same 40 bodies on every run, as cases 8 to 47.
  Lcg random{21};
  for (int i = 0; i < 40; ++i) {
    std::string bytes = valid;
    // Overwrites up to three bytes. Positions can repeat and a new byte can equal the old one, and
    // a change inside a text leaves the body readable, so these cases may rightly be accepted.
    for (int flips = 0; flips < 3; ++flips) bytes[random.Next() % bytes.size()] = static_cast<char>(random.Next());
    // Captured by value, because bytes is a new local in each round and the function runs after
    // the loop.
    malformed.push_back([bytes](ZQPAR::Params* e) { PutBinary(e, L"parbody", bytes); });
  }
  for (size_t i = 0; i < malformed.size(); ++i) {
    // Each case is judged by its own lines; without this, the count of one below would include
    // earlier refusals.
    framework_.control().ClearTraceLines();
    cEntAppCustomCategory category;
    Ref<ZQPAR::Params> entry = NewParams();
    malformed[i](entry.get());
    // Starts as true so that a conversion that throws cannot pass for a refusal.
    bool accepted = true;
    const CaughtError error = Catch([&] { accepted = YvParams2CustomCategory(entry.get(), category); });
    EXPECT_FALSE(error.thrown) << "case " << i;
    if (i < 8) {
      EXPECT_FALSE(accepted) << "case " << i;
      EXPECT_TRUE(Traced(350, "CON\t[YvParams2CustomCategory]. Failed to get CustomCategory Body.")) << "case " << i;
    } else if (!accepted) {
      // Whatever the reason, a refused body leaves exactly one line at level 350.
      EXPECT_EQ(1u, TracedWith(350, "CON\t")) << "a refused category says why, case " << i;
    }
  }
}

TEST_F(CustomCategoriesTest, WronglyTypedBodyValuesCountAsMissing) {
  cVector<cEntAppCustomCategory> out;
  {
    Ref<ZQPAR::Params> body = NewParams();
    PutInt(body.get(), L"name", 5);
    PutLong(body.get(), L"descr", 5);
    // The version is the one value of the right type; without it the category would be refused
    // before the wrong types came into play.
    PutInt(body.get(), L"version", 0x10000);
    PutString(body.get(), L"exclusions", L"not an array");
    Ref<ZQPAR::Params> wrongTypes = NewParams();
    PutString(wrongTypes.get(), L"ex_type", L"4");
    Ref<ZQPAR::Params> wrongValues = Expression(9);
    PutString(wrongValues.get(), L"l_expr", L"not params");
    PutInt(wrongValues.get(), L"r_expr", 1);
    Ref<ZQPAR::Params> wrongUuid = Expression(8);
    // Sixteen characters, the length of an identifier in bytes, but stored as text and therefore
    // not accepted as one.
    PutString(wrongUuid.get(), L"uuid", L"0123456789abcdef");
    // Four items, of which the null one is skipped. The other three each yield a criterion with
    // nothing filled in, because a wrongly typed value counts as absent and not as an error.
    PutArray(body.get(), L"inclusions", {nullptr, wrongTypes.get(), wrongValues.get(), wrongUuid.get()});

    Ref<ZQPAR::Params> section = NewParams();
    PutParams(section.get(), L"short", Entry(body.get()).get());
    // This entry and the one without a body are dropped without stopping the conversion, so one
    // category remains of three entries.
    PutString(section.get(), kKey, L"an entry that is not Params");
    PutParams(section.get(), L"no body", NewParams().get());
    YvParams2CustomCategories(section.get(), out, nullptr);
  }
  ASSERT_EQ(1u, out.size());
  EXPECT_EQ(L"short", Text(out[0].id)) << "a key shorter than 20 characters is the id as it is";
  EXPECT_TRUE(out[0].name.empty());
  EXPECT_TRUE(out[0].description.empty());
  ASSERT_EQ(3u, out[0].criteria.size()) << "the null item is skipped";
  for (const cEntAppControlCriterion& c : out[0].criteria) {
    EXPECT_EQ(0u, c.kind);
    EXPECT_EQ(0u, FlagsInUse(c.fileInfo));
  }
  // The name is of the wrong type and therefore empty, which leaves the tab directly followed by
  // the space before "category".
  EXPECT_TRUE(Traced(500, "CON\t category will be accepted its version 0x00010000 is correct."));
  out.clear();
}

}  // namespace
}  // namespace qvr::test
