// The converter's records-to-Params direction: the type map, the field
// filter, the primitives, the policy wrapper with its marks, and whole
// records (a policy record with a field of every kind, a profile tree) as
// golden Params text under the callers' flag combinations.
#include "common/converter.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "common/params_dump.h"
#include "common/records/firewall_records.h"
#include "common/records/framework_services.h"
#include "common/records/product_settings_records.h"
#include "common/records/profile_records.h"
#include "testbed/agent_sdk/control.h"
#include "testbed/velda/control.h"
#include "tests/common/converter_fixture.h"
#include "tests/common/converter_test_records.h"
#include "tests/support/bound_framework.h"
#include "tests/support/sdk_test_util.h"

namespace {

using qvr::test::Lines;
using qvr::test::Ref;

// A record whose serid the framework does not know.
class cTestUnregistered : public cSerializable {
  // The two error paths that need a record without a descriptor depend on this class staying
  // unregistered: as a nested field it gives 0x8000004C, and passed straight to Serialize it gives
  // 0x800000C5. Registering it anywhere in the test run would break both checks.
  SER_RECORD(cTestUnregistered, 0x00C1FFFF, cSerializable);
};

// A record whose descriptor each case of the converter's error results
// supplies itself.
class cCnvFaulty : public cSerializable {
  // The class has no descriptor of its own here. One is registered and removed again per fault
  // case, so the same serid can be described three different ways in turn.
  SER_RECORD(cCnvFaulty, 0x00C10006, cSerializable);
  // Two of the fault cases point their single field entry at this member. The nonzero default
  // would show up in the golden text if the converter wrote the field before it refused it.
  uint32_t value = 5;
  // Gives the first fault case a real member at a real offset, so that the descriptor lookup is
  // what fails and not the access to the field.
  cTestUnregistered nested;
};

// A vector of profiles stored in place, where a child list holds pointers.
class cCnvInlineProfiles : public cSerializable {
  SER_RECORD(cCnvInlineProfiles, 0x00C10007, cSerializable);
  // The elements are plain integers, although the field table below declares them as cProfileEx. A
  // converter that treated the field as a list of holders would therefore follow an integer as if
  // it were an address.
  cVector<unsigned int> profiles;
};
// The entry carries kSerFlagVector without kSerFlagPointer. That combination, together with the
// profile serid, is the case under test: the element type alone must not make the field a child
// list.
const cSerFieldDesc kInlineProfilesFields[] = {
    SER_FIELD(cCnvInlineProfiles, profiles, cProfileEx::eSerId, kSerFlagVector, "profiles"),
    SER_END(),
};
// The descriptor below is built on this factory. Both live at namespace scope, so they stay valid
// for as long as the descriptor is registered.
tSerObjFactory<cCnvInlineProfiles> g_inlineProfilesFactory;
const cSerDescriptor kInlineProfilesDescriptor =
    SER_DESCRIPTOR(cCnvInlineProfiles, kInlineProfilesFields, g_inlineProfilesFactory);

using ConverterTest = qvr::test::ConverterFixture;

// A policy record with a value in each of its fields.
void Fill(cCnvPolicy& record, cCnvItem& item) {
  // The values are chosen so that each kind of field can be told apart in the golden texts. The
  // two policy tests that print the whole record share them, so changing one here means changing
  // both expected texts.
  record.number = 7;
  // All bits set shows the widening: the golden text has 255, where a sign-extended byte would
  // give -1. The word below works the same way, with 65535.
  record.small = 0xFF;
  record.word = 0xFFFF;
  record.text = L"hello";
  // Four bytes are the three letters and their NUL. The wide copy below takes eight bytes, which
  // is three characters and the NUL at two bytes each, and that fills its member completely.
  std::memcpy(record.narrow, "abc", 4);
  std::memcpy(record.wide, L"xyz", 8);
  record.blob[0] = 1;
  record.nested.value = 3;
  record.nested.name = L"n";
  item.value = 9;
  // The same item goes into the single holder here and into the items vector below. The golden
  // texts can then show the difference: the holder's text gets an extra unique_id line, the vector
  // element does not.
  record.held.assign(&item);
  const unsigned int numbers[] = {10, 20};
  // push_back takes the address of an element, hence the loop by reference. The array indexes in
  // the output, 0 and 1, follow this order.
  for (const unsigned int& n : numbers) record.numbers.push_back(&n);
  record.items.push_back(&item);
  const unsigned char byte = 0x41;
  record.bytes.push_back(&byte);
  record.text16 = L"sixteen";
}

// Flags 0 select the plain format: each value stands directly under its field name, with no
// wrapper and no marks.
TEST_F(ConverterTest, ARecordWithEveryKindOfField) {
  cCnvPolicy record;
  cCnvItem item;
  Fill(record, item);
  // Starts at a value that is not success, so the check for 0 proves that the conversion really
  // stored its result. The other success tests do the same.
  int32_t result = 1;
  const std::wstring text = Convert(&record, 0, &result);
  EXPECT_EQ(0, result);
  // Byte, word and dword fields all come out as long. The byte vector becomes one BLOB of size 1,
  // while the vector of numbers becomes an Array with an entry per element. The held object's
  // unique_id, 12648450, is 0x00C10002. The record's two mask fields, LockedFields and
  // MandatoriedFields, have no line of their own.
  EXPECT_EQ(Lines({L"+--- (Params)",
                   L"    +---number = (long)7",
                   L"    +---small = (long)255",
                   L"    +---word = (long)65535",
                   L"    +---text = (string)hello",
                   L"    +---narrow = (string)abc",
                   L"    +---wide = (string)xyz",
                   L"    +---blob = BLOB (size = 4)",
                   L"    +---nested (Params)",
                   L"    |   +---value = (long)3",
                   L"    |   +---name = (string)n",
                   L"    +---held (Params)",
                   L"    |   +---unique_id = (long)12648450",
                   L"    |   +---value = (long)9",
                   L"    |   +---name = <empty string>",
                   L"    +---numbers (Array)",
                   L"    |   +---0 = (long)10",
                   L"    |   +---1 = (long)20",
                   L"    +---items (Array)",
                   L"    |   +---0 (Params)",
                   L"    |       +---value = (long)9",
                   L"    |       +---name = <empty string>",
                   L"    +---bytes = BLOB (size = 1)",
                   L"    +---text16 = (string)sixteen"}),
            text);
  // A record that converts completely leaves no trace line, so a stray warning about a field kind
  // would be caught here even if the text were right.
  EXPECT_TRUE(TraceTexts().empty());
}

// Three marks are set to cover three effects: mandatory on a simple field, locked on a simple
// field, and mandatory on a nested record.
TEST_F(ConverterTest, APolicyRecordWrapsEveryValueWithItsMandatoryMark) {
  cCnvPolicy record;
  cCnvItem item;
  Fill(record, item);
  record.SetFieldMandatory("number", true);
  record.SetFieldLocked("text", true);
  // The mark is set on the nested record as a whole, not on its members. The golden text
  // nevertheless shows ZQPRSS_Mnd = true on nested.value and nested.name, so a mandatory mark
  // passes down to the level below.
  record.SetFieldMandatory("nested", true);
  int32_t result = 1;
  const std::wstring text = Convert(&record, ZQParams::kFlagPolicy, &result);
  EXPECT_EQ(0, result);
  // Each field becomes a Params holding ZQPRSS_Val and then ZQPRSS_Mnd, and the fields of nested
  // and held records are wrapped again in the same way. Vector elements are not: items is wrapped
  // once as a whole, and its element 0 lists value and name plainly. The marks on number and on
  // nested leave the other fields at false.
  EXPECT_EQ(Lines({L"+--- (Params)",
                   L"    +---number (Params)",
                   L"    |   +---ZQPRSS_Val = (long)7",
                   L"    |   +---ZQPRSS_Mnd = true",
                   L"    +---small (Params)",
                   L"    |   +---ZQPRSS_Val = (long)255",
                   L"    |   +---ZQPRSS_Mnd = false",
                   L"    +---word (Params)",
                   L"    |   +---ZQPRSS_Val = (long)65535",
                   L"    |   +---ZQPRSS_Mnd = false",
                   L"    +---text (Params)",
                   L"    |   +---ZQPRSS_Val = (string)hello",
                   L"    |   +---ZQPRSS_Mnd = false",
                   L"    +---narrow (Params)",
                   L"    |   +---ZQPRSS_Val = (string)abc",
                   L"    |   +---ZQPRSS_Mnd = false",
                   L"    +---wide (Params)",
                   L"    |   +---ZQPRSS_Val = (string)xyz",
                   L"    |   +---ZQPRSS_Mnd = false",
                   L"    +---blob (Params)",
                   L"    |   +---ZQPRSS_Val = BLOB (size = 4)",
                   L"    |   +---ZQPRSS_Mnd = false",
                   L"    +---nested (Params)",
                   L"    |   +---ZQPRSS_Val (Params)",
                   L"    |   |   +---value (Params)",
                   L"    |   |   |   +---ZQPRSS_Val = (long)3",
                   L"    |   |   |   +---ZQPRSS_Mnd = true",
                   L"    |   |   +---name (Params)",
                   L"    |   |       +---ZQPRSS_Val = (string)n",
                   L"    |   |       +---ZQPRSS_Mnd = true",
                   L"    |   +---ZQPRSS_Mnd = true",
                   L"    +---held (Params)",
                   L"    |   +---ZQPRSS_Val (Params)",
                   L"    |   |   +---unique_id (Params)",
                   L"    |   |   |   +---ZQPRSS_Val = (long)12648450",
                   L"    |   |   |   +---ZQPRSS_Mnd = false",
                   L"    |   |   +---value (Params)",
                   L"    |   |   |   +---ZQPRSS_Val = (long)9",
                   L"    |   |   |   +---ZQPRSS_Mnd = false",
                   L"    |   |   +---name (Params)",
                   L"    |   |       +---ZQPRSS_Val = <empty string>",
                   L"    |   |       +---ZQPRSS_Mnd = false",
                   L"    |   +---ZQPRSS_Mnd = false",
                   L"    +---numbers (Params)",
                   L"    |   +---ZQPRSS_Val (Array)",
                   L"    |   |   +---0 = (long)10",
                   L"    |   |   +---1 = (long)20",
                   L"    |   +---ZQPRSS_Mnd = false",
                   L"    +---items (Params)",
                   L"    |   +---ZQPRSS_Val (Array)",
                   L"    |   |   +---0 (Params)",
                   L"    |   |       +---value = (long)9",
                   L"    |   |       +---name = <empty string>",
                   L"    |   +---ZQPRSS_Mnd = false",
                   L"    +---bytes (Params)",
                   L"    |   +---ZQPRSS_Val = BLOB (size = 1)",
                   L"    |   +---ZQPRSS_Mnd = false",
                   L"    +---text16 (Params)",
                   L"        +---ZQPRSS_Val = (string)sixteen",
                   L"        +---ZQPRSS_Mnd = false"}),
            text);
  // The text field was locked above, yet the written form carries no lock mark, and its own
  // ZQPRSS_Mnd stays false. The lock mark matters when reading, where ReadValue takes it from the
  // wrapper into the record.
  EXPECT_EQ(std::wstring::npos, text.find(L"ZQPRSS_ValLck"));
}

// One simple field and one vector are locked, because the lock has to drop the whole field,
// wrapper included, whatever its kind.
TEST_F(ConverterTest, SkipLockedLeavesLockedFieldsOut) {
  cCnvPolicy record;
  record.SetFieldLocked("text", true);
  record.SetFieldLocked("numbers", true);
  int32_t result = 1;
  const std::wstring text = Convert(&record, ZQParams::kFlagPolicy | ZQParams::kFlagSkipLocked, &result);
  EXPECT_EQ(0, result);
  // The trailing blank matters. Without it the search would also hit text16, which is not locked
  // and must still be written.
  EXPECT_EQ(std::wstring::npos, text.find(L"+---text "));
  EXPECT_EQ(std::wstring::npos, text.find(L"+---numbers"));
  // The unlocked neighbours with similar names have to survive. The full "number (Params)" keeps
  // this search from being satisfied by numbers.
  EXPECT_NE(std::wstring::npos, text.find(L"+---number (Params)"));
  EXPECT_NE(std::wstring::npos, text.find(L"+---text16 (Params)"));
  // Without 0x4 a locked field is written like any other.
  EXPECT_NE(std::wstring::npos, Convert(&record, ZQParams::kFlagPolicy).find(L"+---text (Params)"));
}

TEST_F(ConverterTest, TheMasksFollowFieldOrdinals) {
  cCnvPolicy record;
  // Ordinals: LockedFields 0, MandatoriedFields 1, number 2, small 3, ...
  record.SetFieldLocked("small", true);
  // Counting on through the fields in the order the golden text prints them gives word 4, text 5,
  // narrow 6, wide 7, blob 8, nested 9, held 10, numbers 11, items 12, bytes 13 and text16 14. The
  // last one is the bit expected below.
  record.SetFieldMandatory("text16", true);
  // The two masks are independent: locking small sets bit 3, value 8, in LockedFields, and the
  // mandatory mark sets bit 14, value 16384, in MandatoriedFields. Inserting a field ahead of
  // these in the descriptor would shift the bits.
  EXPECT_EQ(1u << 3, record.LockedFields[0]);
  EXPECT_EQ(1u << 14, record.MandatoriedFields[0]);
  EXPECT_TRUE(record.IsFieldLocked("small"));
  EXPECT_FALSE(record.IsFieldLocked("number"));
  // A name the record does not have is ignored: it reads back as not locked, and the mask keeps
  // exactly the bit it had. Otherwise a misspelt name could lock an unrelated field.
  record.SetFieldLocked("no such field", true);
  EXPECT_FALSE(record.IsFieldLocked("no such field"));
  EXPECT_EQ(1u << 3, record.LockedFields[0]);
  // Passing false clears the bit again, so the mask returns to 0 and does not merely gain bits.
  record.SetFieldLocked("small", false);
  EXPECT_EQ(0u, record.LockedFields[0]);
}

// A profile tree: a root and two children of type "updater".
class ProfileTree {
 public:
  // The root's name is what the tests vary. A root called "Product" keeps its children out of the
  // plain output unless a flag asks for them, while one called "Tasks" writes them with flags 0.
  explicit ProfileTree(const wchar_t* rootName, std::initializer_list<const wchar_t*> children) {
    root.type = L"folder";
    root.name = rootName;
    // Printed under the name description, and just when the flags ask for the profile texts.
    root.displayName = L"The product";
    // Appears as enabled = 1 in the golden texts. The children keep the default 0, which tells the
    // root's cfg from theirs.
    root.cfg.field4 = 1;
    for (const wchar_t* name : children) {
      // push_back without an argument appends an empty holder and returns it. The record is
      // created separately and then put into m_ptr, so the list holds pointers to profiles, which
      // is the shape the converter treats as a child list.
      cSerObj<cProfileEx>* holder = root.profiles.list.push_back();
      cSerializable* created = nullptr;
      // Creates the child from its serid rather than with new, so the framework has to know
      // cProfileEx by the time a tree is built. The fixture must therefore be set up before this
      // constructor runs.
      qvr::records::CreateRecord(cProfileEx::eSerId, &created);
      holder->m_ptr = static_cast<cProfileEx*>(created);
      // The name doubles as the child's key in the output, so empty or repeated names passed to
      // the constructor exercise the skipping rules.
      holder->m_ptr->name = name;
      holder->m_ptr->type = L"updater";
    }
  }
  // Indexes follow the order of the names given to the constructor. There is no range check, so
  // callers must stay below the number of names they passed.
  cProfileEx& Child(uint32_t i) { return *root.profiles.list[i].get(); }
  cProfileEx root;
};

// With flags 0 a root named "Product" shows neither its children nor its description, although the
// tree has both.
TEST_F(ConverterTest, AProfileTreeInPlainFormat) {
  ProfileTree tree(L"Product", {L"A", L"B"});
  int32_t result = 1;
  // No profiles line appears even though two children exist. Inside cfg the schedule and the unset
  // settings pointer are absent too. The empty applications vector still gives an Array, because
  // an empty vector is written and not left out.
  EXPECT_EQ(Lines({L"+--- (Params)",
                   L"    +---type = (string)folder",
                   L"    +---name = (string)Product",
                   L"    +---cfg (Params)",
                   L"        +---enabled = (long)1",
                   L"        +---level = (long)0",
                   L"        +---remote = (long)0",
                   L"        +---smode (Params)",
                   L"            +---words = BLOB (size = 16)",
                   L"            +---applications (Array)"}),
            Convert(&tree.root, 0, &result));
  EXPECT_EQ(0, result);
}

TEST_F(ConverterTest, AProfileTreeInPolicyFormat) {
  ProfileTree tree(L"Product", {L"A", L"B"});
  int32_t result = 1;
  // The same selection of fields as in the plain format, with a wrapper around every level down to
  // words and applications. The policy flag alone does not bring in the product's children.
  EXPECT_EQ(Lines({L"+--- (Params)",
                   L"    +---type (Params)",
                   L"    |   +---ZQPRSS_Val = (string)folder",
                   L"    |   +---ZQPRSS_Mnd = false",
                   L"    +---name (Params)",
                   L"    |   +---ZQPRSS_Val = (string)Product",
                   L"    |   +---ZQPRSS_Mnd = false",
                   L"    +---cfg (Params)",
                   L"        +---ZQPRSS_Val (Params)",
                   L"        |   +---enabled (Params)",
                   L"        |   |   +---ZQPRSS_Val = (long)1",
                   L"        |   |   +---ZQPRSS_Mnd = false",
                   L"        |   +---level (Params)",
                   L"        |   |   +---ZQPRSS_Val = (long)0",
                   L"        |   |   +---ZQPRSS_Mnd = false",
                   L"        |   +---remote (Params)",
                   L"        |   |   +---ZQPRSS_Val = (long)0",
                   L"        |   |   +---ZQPRSS_Mnd = false",
                   L"        |   +---smode (Params)",
                   L"        |       +---ZQPRSS_Val (Params)",
                   L"        |       |   +---words (Params)",
                   L"        |       |   |   +---ZQPRSS_Val = BLOB (size = 16)",
                   L"        |       |   |   +---ZQPRSS_Mnd = false",
                   L"        |       |   +---applications (Params)",
                   L"        |       |       +---ZQPRSS_Val (Array)",
                   L"        |       |       +---ZQPRSS_Mnd = false",
                   L"        |       +---ZQPRSS_Mnd = false",
                   L"        +---ZQPRSS_Mnd = false"}),
            Convert(&tree.root, ZQParams::kFlagPolicy, &result));
  EXPECT_EQ(0, result);
}

TEST_F(ConverterTest, AProfileTreeWithTheProductsChildrenAndTexts) {
  ProfileTree tree(L"Product", {L"A", L"B"});
  int32_t result = 1;
  // The first flag adds the child list and the second adds the description lines. They are tested
  // together, so the golden text below depends on both.
  const std::wstring text = Convert(&tree.root, ZQParams::kFlagProductChildren | ZQParams::kFlagProfileTexts, &result);
  EXPECT_EQ(0, result);
  // Children are entries named by their own name, A and B, not by index, and list is a Params
  // instead of an Array. Their type "updater" is written as ZQUPD_TA_UPDATE_TASK, while the root's
  // "folder" passes through unchanged. A child without children of its own still writes an empty
  // profiles and list.
  EXPECT_EQ(Lines({L"+--- (Params)",
                   L"    +---type = (string)folder",
                   L"    +---name = (string)Product",
                   L"    +---description = (string)The product",
                   L"    +---cfg (Params)",
                   L"    |   +---enabled = (long)1",
                   L"    |   +---level = (long)0",
                   L"    |   +---remote = (long)0",
                   L"    |   +---smode (Params)",
                   L"    |       +---words = BLOB (size = 16)",
                   L"    |       +---applications (Array)",
                   L"    +---profiles (Params)",
                   L"        +---list (Params)",
                   L"            +---A (Params)",
                   L"            |   +---type = (string)ZQUPD_TA_UPDATE_TASK",
                   L"            |   +---name = (string)A",
                   L"            |   +---description = <empty string>",
                   L"            |   +---cfg (Params)",
                   L"            |   |   +---enabled = (long)0",
                   L"            |   |   +---level = (long)0",
                   L"            |   |   +---remote = (long)0",
                   L"            |   |   +---smode (Params)",
                   L"            |   |       +---words = BLOB (size = 16)",
                   L"            |   |       +---applications (Array)",
                   L"            |   +---profiles (Params)",
                   L"            |       +---list (Params)",
                   L"            +---B (Params)",
                   L"                +---type = (string)ZQUPD_TA_UPDATE_TASK",
                   L"                +---name = (string)B",
                   L"                +---description = <empty string>",
                   L"                +---cfg (Params)",
                   L"                |   +---enabled = (long)0",
                   L"                |   +---level = (long)0",
                   L"                |   +---remote = (long)0",
                   L"                |   +---smode (Params)",
                   L"                |       +---words = BLOB (size = 16)",
                   L"                |       +---applications (Array)",
                   L"                +---profiles (Params)",
                   L"                    +---list (Params)"}),
            text);
  // The records keep their own type.
  EXPECT_TRUE(tree.Child(0).type == L"updater");
}

TEST_F(ConverterTest, ChildrenOfOtherProfilesAreAlwaysWritten) {
  ProfileTree tree(L"Tasks", {L"A"});
  const std::wstring text = Convert(&tree.root, 0);
  // The two lines are matched as one string, so the child has to follow its list directly. The
  // twelve blanks before A are three levels of four, for the root's fields, profiles and list.
  EXPECT_NE(std::wstring::npos, text.find(L"        +---list (Params)\n            +---A (Params)\n"));
}

TEST_F(ConverterTest, AChildWithAnEmptyKeyIsSkippedAndTheRestWritten) {
  // The empty name sits between two good ones, which shows that the loop carries on past it
  // instead of ending there.
  ProfileTree tree(L"Tasks", {L"A", L"", L"C"});
  int32_t result = 1;
  const std::wstring text = Convert(&tree.root, 0, &result);
  // A skipped child is a warning and not a failure: the conversion still answers 0, and the trace
  // line is the sole sign that something was left out.
  EXPECT_EQ(0, result);
  EXPECT_NE(std::wstring::npos, text.find(L"            +---A (Params)\n"));
  EXPECT_NE(std::wstring::npos, text.find(L"            +---C (Params)\n"));
  // The number in the trace is the zero-based position in the list, so the second child is
  // reported as profile 1.
  EXPECT_EQ((std::vector<std::string>{"300 CNV\tZQParams::SerializeProfileVector. profile 1 has an empty key, skipped"}),
            TraceTexts());
}

TEST_F(ConverterTest, ChildrenWhoseKeysCollideAreTracedAndTheFirstKept) {
  // Two CJK names have no character in the narrow code page: both become "?".
  ProfileTree tree(L"Tasks", {L"A", L"A", L"\x4E00", L"\x4E01", L"C"});
  tree.Child(0).flags = 1;
  // Of the five children, positions 0 and 1 share the key A, and positions 2 and 3 become the same
  // key once converted. Three keys remain: A, ? and C.
  int32_t result = 1;
  const std::wstring text = Convert(&tree.root, 0, &result);
  EXPECT_EQ(0, result);
  std::vector<std::wstring> children;
  // A line break, exactly twelve blanks and the branch mark pick out the direct children of the
  // list. Lines inside a child have either a bar or more blanks at that place, so they do not
  // match.
  const std::wstring prefix = L"\n            +---";
  for (size_t at = text.find(prefix); at != std::wstring::npos; at = text.find(prefix, at + 1)) {
    // Takes the key that runs from the end of the prefix up to the next blank. For "A (Params)"
    // that is one character, "A".
    children.push_back(text.substr(at + prefix.size(), text.find(L' ', at + prefix.size()) - at - prefix.size()));
  }
  // The surviving keys keep the order of the list. The later of two colliding children is dropped,
  // so an entry already written is not replaced.
  EXPECT_EQ((std::vector<std::wstring>{L"A", L"?", L"C"}), children);
  // Both lines name the position of the dropped child, 1 and 3, and the narrow key that collided.
  // For the second pair this is the converted "?", not the original character.
  EXPECT_EQ((std::vector<std::string>{
                "300 CNV\tZQParams::SerializeProfileVector. profile 1 has the key of an earlier one (A), skipped",
                "300 CNV\tZQParams::SerializeProfileVector. profile 3 has the key of an earlier one (?), skipped"}),
            TraceTexts());
}

TEST_F(ConverterTest, AProfileChildListInPolicyFormat) {
  // The root's own fields are those of the tree above; here its child list.
  ProfileTree tree(L"Tasks", {L"A"});
  int32_t result = 1;
  const std::wstring text = Convert(&tree.root, ZQParams::kFlagPolicy, &result);
  EXPECT_EQ(0, result);
  // The match begins at the line break before the field, so the remainder starts with a line break
  // just as a whole dump does and can be compared with Lines directly.
  const size_t list = text.find(L"\n    +---profiles (Params)\n");
  ASSERT_NE(std::wstring::npos, list);
  // Unlike the elements of a plain vector, each child here gets a wrapper of its own: A holds
  // ZQPRSS_Val and ZQPRSS_Mnd, and its fields are wrapped again inside. This level of wrapping
  // repeats for profiles and for list, which is why the child's type stands seven levels deep.
  EXPECT_EQ(Lines({L"    +---profiles (Params)",
                   L"        +---ZQPRSS_Val (Params)",
                   L"        |   +---list (Params)",
                   L"        |       +---ZQPRSS_Val (Params)",
                   L"        |       |   +---A (Params)",
                   L"        |       |       +---ZQPRSS_Val (Params)",
                   L"        |       |       |   +---type (Params)",
                   L"        |       |       |   |   +---ZQPRSS_Val = (string)ZQUPD_TA_UPDATE_TASK",
                   L"        |       |       |   |   +---ZQPRSS_Mnd = false",
                   L"        |       |       |   +---name (Params)",
                   L"        |       |       |   |   +---ZQPRSS_Val = (string)A",
                   L"        |       |       |   |   +---ZQPRSS_Mnd = false",
                   L"        |       |       |   +---cfg (Params)",
                   L"        |       |       |   |   +---ZQPRSS_Val (Params)",
                   L"        |       |       |   |   |   +---enabled (Params)",
                   L"        |       |       |   |   |   |   +---ZQPRSS_Val = (long)0",
                   L"        |       |       |   |   |   |   +---ZQPRSS_Mnd = false",
                   L"        |       |       |   |   |   +---level (Params)",
                   L"        |       |       |   |   |   |   +---ZQPRSS_Val = (long)0",
                   L"        |       |       |   |   |   |   +---ZQPRSS_Mnd = false",
                   L"        |       |       |   |   |   +---remote (Params)",
                   L"        |       |       |   |   |   |   +---ZQPRSS_Val = (long)0",
                   L"        |       |       |   |   |   |   +---ZQPRSS_Mnd = false",
                   L"        |       |       |   |   |   +---smode (Params)",
                   L"        |       |       |   |   |       +---ZQPRSS_Val (Params)",
                   L"        |       |       |   |   |       |   +---words (Params)",
                   L"        |       |       |   |   |       |   |   +---ZQPRSS_Val = BLOB (size = 16)",
                   L"        |       |       |   |   |       |   |   +---ZQPRSS_Mnd = false",
                   L"        |       |       |   |   |       |   +---applications (Params)",
                   L"        |       |       |   |   |       |       +---ZQPRSS_Val (Array)",
                   L"        |       |       |   |   |       |       +---ZQPRSS_Mnd = false",
                   L"        |       |       |   |   |       +---ZQPRSS_Mnd = false",
                   L"        |       |       |   |   +---ZQPRSS_Mnd = false",
                   L"        |       |       |   +---profiles (Params)",
                   L"        |       |       |       +---ZQPRSS_Val (Params)",
                   L"        |       |       |       |   +---list (Params)",
                   L"        |       |       |       |       +---ZQPRSS_Val (Params)",
                   L"        |       |       |       |       +---ZQPRSS_Mnd = false",
                   L"        |       |       |       +---ZQPRSS_Mnd = false",
                   L"        |       |       +---ZQPRSS_Mnd = false",
                   L"        |       +---ZQPRSS_Mnd = false",
                   L"        +---ZQPRSS_Mnd = false"}),
            text.substr(list));
}

TEST_F(ConverterTest, AVectorOfProfilesInPlaceIsNoChildList) {
  cCnvInlineProfiles record;
  const unsigned int garbage = 0x11111111;  // never read as a record pointer
  // Two equal elements would also collide as child keys if they were taken for profiles, so the
  // clean result rules out that path as well.
  record.profiles.push_back(&garbage);
  record.profiles.push_back(&garbage);
  // An assertion and not an expectation: without the descriptor the conversion would fail for
  // another reason and say nothing about the vector.
  ASSERT_EQ(0, control_->Root()->RegisterSerializableDescriptor(&kInlineProfilesDescriptor));
  int32_t result = 1;
  // The field becomes an Array with no entries, although the vector has two elements, and the
  // result is still 0. It is neither a child list nor an error.
  EXPECT_EQ(Lines({L"+--- (Params)", L"    +---profiles (Array)"}), Convert(&record, 0, &result));
  EXPECT_EQ(0, result);
  // Takes the descriptor out again, so that later tests start from the framework's own set of
  // records.
  EXPECT_EQ(0, control_->Root()->UnregisterSerializableDescriptor(&kInlineProfilesDescriptor));
}

// The converter's error results: each case describes cCnvFaulty's one field
// its own way.
struct FaultCase {
  // Shown through SCOPED_TRACE when a check fails, since all cases run in one loop.
  const char* what;
  // The order of the initializers is type, name, flags, offset and size, then the members left at
  // zero or null here.
  cSerFieldDesc field;
  const char* forcedOp;  // a framework call made to answer forcedResult, or null
  velda::result_t forcedResult;
  int32_t result;
  // The expected dump without its leading line break, which the loop adds. It includes what was
  // written before the failure.
  std::vector<const wchar_t*> lines;
  // The expected trace texts in order, with the specific message, if there is one, ahead of the
  // general "failed" line.
  std::vector<std::string> traces;
};

TEST_F(ConverterTest, ErrorResultsEndTheConversionAndAreTraced) {
  // The cases differ in how far they get. The nested record fails after its level was opened, so
  // an empty nested (Params) remains in the text. The other two fail before anything is written
  // for the field, leaving the bare root. In the second case the entry itself is an ordinary
  // four-byte dword, and the error arises because the framework call is made to answer 8.
  const FaultCase cases[] = {
      {"a nested level without a descriptor",
       {cTestUnregistered::eSerId, "nested", 0, offsetof(cCnvFaulty, nested), 8, 0, 0, nullptr, 0},
       nullptr,
       0,
       static_cast<int32_t>(0x8000004C),
       {L"+--- (Params)", L"    +---nested (Params)"},
       {"300 CNV\tZQParams::Serialize. failed (0x8000004c)"}},
      {"an integer of an unsupported size",
       {kSerTypeDword, "value", 0, offsetof(cCnvFaulty, value), 4, 0, 0, nullptr, 0},
       "func.1.e8e0394c",
       8,
       static_cast<int32_t>(0x80000046),
       {L"+--- (Params)"},
       {"300 CNV\tZQParams::Serialize. failed (0x80000046)"}},
      {"a simple field flagged as pointer",
       {kSerTypeDword, "value", kSerFlagPointer, offsetof(cCnvFaulty, value), 4, 0, 0, nullptr, 0},
       nullptr,
       0,
       static_cast<int32_t>(0x800000C0),
       {L"+--- (Params)"},
       {"300 CNV\tZQParams::SerializeIntegrated. serialization integrated types by pointer is not supported",
        "300 CNV\tZQParams::Serialize. failed (0x800000c0)"}},
  };
  // Kept outside the loop because every descriptor built in it refers to this one factory.
  tSerObjFactory<cCnvFaulty> factory;
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The field table and the descriptor are locals of the loop body. They must be unregistered at
    // its end, before they go out of scope, or the framework would keep pointers to dead storage.
    const cSerFieldDesc fields[] = {c.field, SER_END()};
    const cSerDescriptor descriptor = SER_DESCRIPTOR(cCnvFaulty, fields, factory);
    ASSERT_EQ(0, control_->Root()->RegisterSerializableDescriptor(&descriptor));
    // Drops trace lines from earlier cases, as the comparison below is with the complete list.
    control_->ClearTraceLines();
    // Armed after the registration and cleared right after the conversion, so the forced answer
    // reaches neither the registering nor the unregistering call.
    if (c.forcedOp != nullptr) control_->Fail(c.forcedOp, c.forcedResult, 0, -1);
    cCnvFaulty record;
    // Starts at success here, the reverse of the other tests, because each case expects an error
    // code.
    int32_t result = 0;
    const std::wstring text = Convert(&record, 0, &result);
    control_->ClearFaults();
    EXPECT_EQ(c.result, result);
    std::wstring expected = L"\n";
    for (const wchar_t* line : c.lines) expected += std::wstring(line) + L"\n";
    // The text is checked even on failure: what was written up to the error stays in the Params
    // and is not rolled back.
    EXPECT_EQ(expected, text);
    EXPECT_EQ(c.traces, TraceTexts());
    EXPECT_EQ(0, control_->Root()->UnregisterSerializableDescriptor(&descriptor));
  }
}

TEST_F(ConverterTest, AProfilesOwnListLeavesItsUnsupportedFieldsOut) {
  ProfileTree tree(L"Tasks", {L"A", L"B"});
  // Just the second child gets a list, so A serves as the control: its level must be written while
  // B's must not.
  cTYUnsupportedFields::AddIfMissing(&tree.Child(1).cfg.unsupportedFields, cCfg::eSerId, cRecString("level"));
  cTYUnsupportedFields rootList;
  // The entry names cProfileEx, which is also the class of the children. If the root's list were
  // handed down, the children would lose their type as well.
  cTYUnsupportedFields::AddIfMissing(&rootList, cProfileEx::eSerId, cRecString("type"));
  const std::wstring text = Convert(&tree.root, 0, nullptr, &rootList);
  // The root's list spares the root's type; the children use their own lists.
  EXPECT_EQ(0u, text.find(L"\n+--- (Params)\n    +---name = (string)Tasks\n"));
  // The positions of A and B split the text into the part of each child. Were A missing, the
  // searches from its position below would find nothing and fail.
  const size_t a = text.find(L"+---A (Params)");
  const size_t b = text.find(L"+---B (Params)");
  ASSERT_NE(std::wstring::npos, b);
  EXPECT_NE(std::wstring::npos, text.find(L"+---type = (string)ZQUPD_TA_UPDATE_TASK", a));
  EXPECT_NE(std::wstring::npos, text.find(L"+---level = (long)0", a));
  // The level found after A must come before B, so it really belongs to A. The last check then
  // finds none from B to the end.
  EXPECT_LT(text.find(L"+---level = (long)0", a), b);
  EXPECT_EQ(std::wstring::npos, text.find(L"+---level", b));
}

TEST_F(ConverterTest, UnsupportedFieldsAreLeftOut) {
  cCnvPolicy record;
  cTYUnsupportedFields list;
  for (const char* name : {"number", "numbers", "nested"}) {
    cTYUnsupportedFields::AddIfMissing(&list, cCnvPolicy::eSerId, cRecString(name));
  }
  // Adds "number" a second time. The list is expected to stay at three entries, because
  // AddIfMissing compares both the serid and the name.
  cTYUnsupportedFields::AddIfMissing(&list, cCnvPolicy::eSerId, cRecString("number"));
  EXPECT_EQ(3u, list.fields.size());
  const std::wstring text = Convert(&record, 0, nullptr, &list);
  // small is now the first line under the root, so number, which normally comes before it, is
  // gone. The other two cover a vector and a nested record.
  EXPECT_EQ(0u, text.find(L"\n+--- (Params)\n    +---small = (long)0\n"));
  EXPECT_EQ(std::wstring::npos, text.find(L"+---numbers"));
  EXPECT_EQ(std::wstring::npos, text.find(L"+---nested"));
  EXPECT_NE(std::wstring::npos, text.find(L"+---items (Array)"));
}

TEST_F(ConverterTest, TheUnsupportedListIsSearchedWithoutFrameworkTexts) {
  cCnvPolicy record;
  cTYUnsupportedFields list;
  cTYUnsupportedFields::AddIfMissing(&list, cCnvPolicy::eSerId, cRecString("word"));
  // One list can hold entries for several classes. This one is for the class of the nested record,
  // so it also shows that the list handed to Convert reaches the levels below.
  cTYUnsupportedFields::AddIfMissing(&list, cCnvItem::eSerId, cRecString("value"));
  // The framework's text import: as many calls as a conversion without a list
  // makes (one, for the framework string field), none per field looked up.
  const char kImport[] = "func.38.0a02700b";
  // The counter is cleared before each of the two conversions, so each count covers one
  // conversion. Building the list above may import texts itself and must not be counted.
  control_->ClearCalls();
  Convert(&record, 0);
  const size_t withoutList = control_->CallCount(kImport);
  control_->ClearCalls();
  const std::wstring text = Convert(&record, 0, nullptr, &list);
  // Comparing with the run without a list keeps the test independent of the exact number. A lookup
  // that turned field names into framework texts would raise the second count with every field.
  EXPECT_EQ(withoutList, control_->CallCount(kImport));
  EXPECT_EQ(std::wstring::npos, text.find(L"+---word"));
  EXPECT_NE(std::wstring::npos, text.find(L"+---number = (long)0"));
  // The nested item keeps its name but not its listed value.
  EXPECT_NE(std::wstring::npos, text.find(L"    |   +---name = <empty string>"));
  // Searching the whole text is enough: held is null and items is empty in this record, so the
  // nested item is the one place a value line could come from.
  EXPECT_EQ(std::wstring::npos, text.find(L"+---value"));
}

TEST_F(ConverterTest, AFailureInANestedLevelEndsEveryLevelWithItsResult) {
  // The bad field sits one level down and comes after a field that converts, which leaves both a
  // and bad.ok in the text.
  cCnvBroken record;
  int32_t result = 0;
  const std::wstring text = Convert(&record, 0, &result);
  EXPECT_EQ(static_cast<int32_t>(0x800000C0), result);
  EXPECT_EQ(Lines({L"+--- (Params)", L"    +---a = (long)1", L"    +---bad (Params)", L"        +---ok = (long)1"}), text);
  // The failure passes through two levels, but the "failed" line appears once. The type that has
  // no mapping, 0x39, is named in the first line.
  EXPECT_EQ((std::vector<std::string>{"300 CNV\tZQParams::VdType2WnaType. unsupported data type: 0x39",
                                      "300 CNV\tZQParams::Serialize. failed (0x800000c0)"}),
            TraceTexts());
}

TEST_F(ConverterTest, SerializeWithoutARecordOrDescriptor) {
  // The context has no Params at all. Both calls have to be refused on account of the record
  // before anything is stored.
  ZQParams context(nullptr, 0);
  EXPECT_EQ(static_cast<int32_t>(0x80000046), context.Serialize(nullptr));
  cTestUnregistered unregistered;
  // The code differs from the one for a nested record without a descriptor, 0x8000004C, so a
  // caller can tell an unknown top-level record from an unknown member.
  EXPECT_EQ(static_cast<int32_t>(0x800000C5), context.Serialize(&unregistered));
}

TEST_F(ConverterTest, ANarrowTextFillingItsMemberEndsAtTheMember) {
  cCnvPolicy record;
  // Both members are eight bytes, filled to the last one. The narrow text must stop after eight
  // characters and the wide text after four, each of them 0x7777 because every byte is 0x77.
  std::memset(record.narrow, 'q', sizeof(record.narrow));  // no NUL inside the member
  std::memset(record.wide, 0x77, sizeof(record.wide));
  const std::wstring text = Convert(&record, 0);
  // The line break at the end of the pattern is the real check: a read past the member would put
  // more characters between the last q and the end of the line.
  EXPECT_NE(std::wstring::npos, text.find(L"+---narrow = (string)qqqqqqqq\n"));
  EXPECT_NE(std::wstring::npos, text.find(L"+---wide = (string)\x7777\x7777\x7777\x7777\n"));
}

TEST_F(ConverterTest, NullHoldersAndEmptyVectorsWriteNothingOrEmptyArrays) {
  cCnvPolicy record;
  const std::wstring text = Convert(&record, 0);
  // A null holder leaves out its field, and so does an empty byte vector.
  EXPECT_EQ(std::wstring::npos, text.find(L"+---held"));
  EXPECT_EQ(std::wstring::npos, text.find(L"+---bytes"));
  // Other empty vectors are written as Arrays without entries. Matching the two lines together
  // also proves that nothing stands between them.
  EXPECT_NE(std::wstring::npos, text.find(L"+---numbers (Array)\n    +---items (Array)\n"));
}

TEST_F(ConverterTest, PointerVectorsLeaveNullElementsEmpty) {
  cCnvHolders record;
  cCnvItem item;
  item.value = 5;
  item.name = L"k";
  // push_back returns the new holder, which is then given the item. The second push_back leaves
  // its holder null on purpose.
  record.held.push_back()->assign(&item);
  record.held.push_back();  // an empty holder
  cCnvValueElement element;
  element.value = 8;
  record.values.push_back(&element);
  int32_t result = 1;
  // The null element keeps its index, shown as 1(NULL), so the positions of the elements do not
  // shift. Held elements have no unique_id line here, unlike a single holder field.
  EXPECT_EQ(Lines({L"+--- (Params)",
                   L"    +---held (Array)",
                   L"    |   +---0 (Params)",
                   L"    |   |   +---value = (long)5",
                   L"    |   |   +---name = (string)k",
                   L"    |   +---1(NULL)",
                   L"    +---values (Array)",
                   L"        +---0 (Params)",
                   L"            +---value = (long)8"}),
            Convert(&record, 0, &result));
  EXPECT_EQ(0, result);
}

TEST_F(ConverterTest, TheUpdaterTypeIsMappedBothWays) {
  // Only the type entry of a profile may be mapped, so the name entry below, which is alike except
  // for its name, serves as the counterexample.
  const cSerFieldDesc typeEntry{kSerTypeRecString, "type", 0, 0, 12, 0, 0, nullptr, 0};
  const cSerFieldDesc nameEntry{kSerTypeRecString, "name", 0, 0, 12, 0, 0, nullptr, 0};
  cProfile profile;
  cRecString value(L"updater");
  cRecString spare;
  // The last argument is true for writing. The mapped text then goes into spare and a reference to
  // it is returned, which leaves the record's own value untouched. This is why a written tree
  // still holds "updater" afterwards.
  EXPECT_EQ(&spare, &ZQParams::MapUpdaterTaskType(&profile, &typeEntry, value, spare, true));
  EXPECT_TRUE(spare == L"ZQUPD_TA_UPDATE_TASK");
  EXPECT_TRUE(value == L"updater");
  // Returning the value's own address means no mapping took place, although the text is "updater".
  // The cfg case below shows the same for a type entry on a record that is no profile.
  EXPECT_EQ(&value, &ZQParams::MapUpdaterTaskType(&profile, &nameEntry, value, spare, true));
  cCfg cfg;
  EXPECT_EQ(&value, &ZQParams::MapUpdaterTaskType(&cfg, &typeEntry, value, spare, true));
  cRecString read(L"ZQUPD_TA_UPDATE_TASK");
  // For reading, the value is changed in place and returned itself, and spare is not the result.
  // The caller can then store it in the record directly.
  EXPECT_EQ(&read, &ZQParams::MapUpdaterTaskType(&profile, &typeEntry, read, spare, false));
  EXPECT_TRUE(read == L"updater");
}

struct TypeCase {
  uint32_t vdType;
  uint32_t wnaType;
};

TEST_F(ConverterTest, TheTypeMap) {
  // The second number is the expected answer. 0 means the type has no counterpart, and each of the
  // last three rows, which expect it, must leave a trace line as well.
  const TypeCase kTypes[] = {{2, 3},    {3, 3},    {4, 3},    {6, 3},    {7, 3},    {8, 3},   {0xB, 3},
                             {0xD, 3},  {0xE, 3},  {0xF, 3},  {0x11, 3}, {0x12, 3}, {0x30, 7}, {0x3A, 7},
                             {5, 7},    {0x13, 7}, {0x1E, 7}, {0x20, 7}, {9, 1},    {0xA, 1},  {0x38, 1},
                             {0x40, 1}, {0x39, 0}, {1, 0},    {0, 0}};
  for (const TypeCase& c : kTypes) EXPECT_EQ(c.wnaType, ZQParams::VdType2WnaType(c.vdType)) << c.vdType;
  // Three lines for the three unsupported types, in table order, with at least two hex digits. The
  // supported types must not add any.
  EXPECT_EQ((std::vector<std::string>{"300 CNV\tZQParams::VdType2WnaType. unsupported data type: 0x39",
                                      "300 CNV\tZQParams::VdType2WnaType. unsupported data type: 0x01",
                                      "300 CNV\tZQParams::VdType2WnaType. unsupported data type: 0x00"}),
            TraceTexts());
}

// Used as an index into the records array in TheFieldFilter, so the order here and there must stay
// the same. A new kind needs an entry at the same place in both.
enum class Kind { Cfg, ProfileEx, Policy, FwAppRule, ScanRecord, BLSettings, Schedule };

struct FilterCase {
  Kind kind;
  // May be null, as in the entry for a base class, so the filter must not compare names without
  // checking.
  const char* name;
  uint32_t type;
  uint32_t flags;       // entry flags
  uint32_t options;     // context flags
  bool serializable;
};

// Rules the rows pin down: the masks are left out for the policy records but not for
// cTaskSchedule. cCfg and cProfileEx accept named fields and reject the rest, except that a
// cProfileEx field of type cCfg passes under any name or none. Hash is refused for cFwAppRule yet
// accepted for cTaskSchedule. ScanObjects and AffinityMask depend on the context flags, while
// statistics and description need 0x10.
const FilterCase kFilter[] = {
    {Kind::Cfg, "LockedFields", kSerTypeBinary, 0, 0, false},
    {Kind::Cfg, "MandatoriedFields", kSerTypeBinary, 0, 0, false},
    {Kind::Cfg, nullptr, cPolicySettings::eSerId, kSerFlagBase, 0, true},
    {Kind::Cfg, "enabled", kSerTypeDword, 0, 0, true},
    {Kind::Cfg, "level", kSerTypeDword, 0, 0, true},
    {Kind::Cfg, "settings", cTaskSettings::eSerId, kSerFlagPointer, 0, true},
    {Kind::Cfg, "smode", cTaskSleepingMode::eSerId, 0, 0, true},
    {Kind::Cfg, "remote", kSerTypeDword, 0, 0, true},
    {Kind::Cfg, "schedule", cTaskSchedule::eSerId, 0, 0, false},
    {Kind::Cfg, "anything", cCfg::eSerId, 0, 0, false},
    {Kind::ProfileEx, "profiles", cProfileExList::eSerId, 0, 0, true},
    {Kind::ProfileEx, "type", kSerTypeRecString, 0, 0, true},
    {Kind::ProfileEx, "name", kSerTypeRecString, 0, 0, true},
    {Kind::ProfileEx, "statistics", kSerIdBase, kSerFlagPointer, 0, false},
    {Kind::ProfileEx, "statistics", kSerIdBase, kSerFlagPointer, 0x10, true},
    {Kind::ProfileEx, "description", kSerTypeRecString, 0, 0, false},
    {Kind::ProfileEx, "description", kSerTypeRecString, 0, 0x10, true},
    {Kind::ProfileEx, "anyName", cCfg::eSerId, 0, 0, true},
    {Kind::ProfileEx, nullptr, cCfg::eSerId, 0, 0, true},
    {Kind::ProfileEx, nullptr, kSerTypeDword, 0, 0, false},
    {Kind::ProfileEx, "kind", kSerTypeDword, 0, 0x10, false},
    {Kind::ProfileEx, "reports", cTaskReportDsc::eSerId, kSerFlagVector, 0, false},
    {Kind::Policy, "LockedFields", kSerTypeBinary, 0, 0, false},
    {Kind::Policy, "number", kSerTypeDword, 0, 0, true},
    {Kind::FwAppRule, "Hash", kSerTypeDword, 0, 0, false},
    {Kind::FwAppRule, "Other", kSerTypeDword, 0, 0, true},
    {Kind::ScanRecord, "ScanObjects", kSerTypeDword, 0, 0, true},
    {Kind::ScanRecord, "ScanObjects", kSerTypeDword, 0, 1, false},
    {Kind::ScanRecord, "Other", kSerTypeDword, 0, 1, true},
    {Kind::BLSettings, "AffinityMask", kSerTypeDword, 0, 0, true},
    {Kind::BLSettings, "AffinityMask", kSerTypeDword, 0, 0x21, false},
    {Kind::BLSettings, "Other", kSerTypeDword, 0, 1, true},
    {Kind::BLSettings, "MandatoriedFields", kSerTypeBinary, 0, 0, false},
    {Kind::Schedule, "LockedFields", kSerTypeBinary, 0, 0, true},
    {Kind::Schedule, "Hash", kSerTypeDword, 0, 1, true},
};

TEST_F(ConverterTest, TheFieldFilter) {
  cCfg cfg;
  cProfileEx profile;
  cCnvPolicy policy;
  cFwAppRule rule;  // the product's own, registered by the simulated product
  cCnvScanRecord scan;
  cBLSettings bl;  // the product's own, registered by the simulated product
  cTaskSchedule schedule;
  // Listed in the order of Kind. The pointers are to the base class, so the filter has to find out
  // the actual class from the record itself.
  const cSerializable* records[] = {&cfg, &profile, &policy, &rule, &scan, &bl, &schedule};
  for (size_t i = 0; i < sizeof(kFilter) / sizeof(kFilter[0]); ++i) {
    const FilterCase& c = kFilter[i];
    // A row supplies the type, name and flags. Offset 0 and size 4 are the same for every row.
    const cSerFieldDesc entry{c.type, c.name, c.flags, 0, 4, 0, 0, nullptr, 0};
    // A new context for each row, because the flags are fixed when it is constructed.
    ZQParams context(nullptr, c.options);
    // The row number and name are added to the message, since several rows repeat a name with
    // different flags.
    EXPECT_EQ(c.serializable, context.IsFieldSerializable(records[static_cast<int>(c.kind)], entry))
        << "row " << i << " " << (c.name ? c.name : "(no name)");
  }
}

class PrimitivesTest : public ConverterTest {
 protected:
  // The fixture's own setup comes first, then each test gets a fresh and empty Params.
  void SetUp() override {
    ConverterTest::SetUp();
    ZQPAR_CreateParams(params_.out());
  }
  // The local reference ends with this helper, so the Params has to hold its own for the tests to
  // read the value later.
  void PutString(const wchar_t* name, const wchar_t* text) {
    Ref<ZQPAR::StringValue> value;
    ZQPAR::CreateValue(text, value.out());
    params_->SetValue(name, value.get());
  }
  Ref<ZQPAR::Params> params_;
};

TEST_F(PrimitivesTest, DeleteValueOfAMissingNameChangesNothing) {
  PutString(L"a", L"x");
  ZQParams context(params_.get(), 0);
  // A missing name is answered with 0x8000004B and leaves the other values alone. Deleting a name
  // that exists answers 0 and really removes it.
  EXPECT_EQ(static_cast<int32_t>(0x8000004B), context.DeleteValue("b"));
  EXPECT_TRUE(params_->HasValue(L"a"));
  EXPECT_EQ(0, context.DeleteValue("a"));
  EXPECT_FALSE(params_->HasValue(L"a"));
}

TEST_F(PrimitivesTest, ValueNamesComeAsNarrowTextInTheParamsOrder) {
  // The names are added in an order that is not alphabetical, so a sorted result would be noticed.
  PutString(L"zeta", L"1");
  PutString(L"alpha", L"2");
  PutString(L"mid", L"3");
  ZQParams context(params_.get(), 0);
  // The vector starts with an old entry to prove that the call replaces the contents and does not
  // append. An empty context must clear it too.
  std::vector<std::string> names{"left over"};
  context.GetValueNames(names);
  EXPECT_EQ((std::vector<std::string>{"zeta", "alpha", "mid"}), names);
  ZQParams empty;
  empty.GetValueNames(names);
  EXPECT_TRUE(names.empty());
}

TEST_F(PrimitivesTest, SubParamsOfAValueThatIsNoParamsIsEmptyEvenWhenWriting) {
  PutString(L"s", L"x");
  ZQParams context(params_.get(), 0);
  ZQParams sub;
  // The fifth argument asks for the writing side, where a missing level would be created. A string
  // already under that name must not be replaced by a Params, so the result is empty and the
  // string stays.
  context.GetSubParams(sub, "s", nullptr, true, true, false);
  EXPECT_TRUE(sub.IsEmpty());
  Ref<ZQPAR::Value> kept;
  params_->GetValue(L"s", kept.out());
  EXPECT_EQ(ZQPAR::STRING_T, kept->GetType());
}

TEST_F(PrimitivesTest, SubParamsWithoutANameIsTheSameLevel) {
  cCnvItem item;
  ZQParams context(params_.get(), ZQParams::kFlagPolicy);
  ZQParams sub;
  // An empty name opens no new level: the result shares the same Params and takes over the flags,
  // but is bound to the given record. The tests below use this to attach a record to a context.
  context.GetSubParams(sub, "", &item, false, true, false);
  EXPECT_EQ(params_.get(), sub.Params());
  EXPECT_EQ(&item, sub.Record());
  EXPECT_EQ(ZQParams::kFlagPolicy, sub.Flags());
  // With a null name and the fourth argument true the result is empty. The same sub was filled
  // before, so the call also has to drop what it held.
  context.GetSubParams(sub, nullptr, &item, true, true, false);
  EXPECT_TRUE(sub.IsEmpty());
}

TEST_F(PrimitivesTest, AMissingSubParamsOnTheReadingSideIsListedOnce) {
  cCnvPolicy record;
  cTYUnsupportedFields list;
  ZQParams context(params_.get(), 0, nullptr, &list);
  ZQParams level;
  // Binds the record to the level first, because the entry added to the list needs the serid of
  // the record whose field is missing.
  context.GetSubParams(level, "", &record, false, false, true);
  ZQParams sub;
  level.GetSubParams(sub, "nested", nullptr, false, false, true);
  EXPECT_TRUE(sub.IsEmpty());
  // The second identical request must not add a second entry, and the expected size stays 1.
  level.GetSubParams(sub, "nested", nullptr, false, false, true);
  ASSERT_EQ(1u, list.fields.size());
  EXPECT_EQ(cCnvPolicy::eSerId, list.fields[0].serId);
  EXPECT_TRUE(list.fields[0].fieldName == L"nested");
  EXPECT_FALSE(params_->HasValue(L"nested"));
  // On the writing side a listed name gets no sub-Params either.
  level.GetSubParams(sub, "nested", nullptr, false, true, true);
  EXPECT_TRUE(sub.IsEmpty());
  // The control for the listed name: an unlisted one is created on the writing side and is then
  // present in the parent.
  level.GetSubParams(sub, "other", nullptr, false, true, true);
  EXPECT_FALSE(sub.IsEmpty());
  EXPECT_TRUE(params_->HasValue(L"other"));
}

struct RefusedStoreCase {
  const char* what;
  bool nullError;  // the store's error cannot be created: it throws null
  // The code the refused store fails with, next to the code that must reach the failure report.
  // They differ when the error object itself cannot be created.
  long storeCode;
  long reportedCode;
};
const RefusedStoreCase kRefusedStores[] = {
    {"the store's own error", false, ZQSTDERR_NO_MEMORY, ZQSTDERR_NO_MEMORY},
    {"a null error, reported as no memory", true, ZQSTDERR_OPERATION_FAILED, ZQSTDERR_NO_MEMORY},
};

// A store that throws must not let the exception out of WriteInt: the caller gets 0x800000C6, and
// the cause goes into a failure report.
TEST_F(PrimitivesTest, ARefusedStoreIsReportedAndAnswered) {
  for (const RefusedStoreCase& c : kRefusedStores) {
    SCOPED_TRACE(c.what);
    // Clears faults and reports left by the previous row, so that exactly one report can be
    // expected below.
    ZqmxstdControl()->Reset();
    // Two faults are needed for the null error: the store has to fail, and creating the error
    // object for that failure has to fail as well. The report then says no memory instead of the
    // store's own code.
    if (c.nullError) ZqmxstdControl()->FailNext(qvr::testbed::agent_sdk::Operation::CreateError, ZQSTDERR_NO_MEMORY);
    ZqmxstdControl()->FailNext(qvr::testbed::agent_sdk::Operation::ParamsSetValue, c.storeCode);
    ZQParams context(params_.get(), 0);
    EXPECT_EQ(static_cast<int32_t>(0x800000C6), context.WriteInt("n", 1));
    EXPECT_FALSE(params_->HasValue(L"n"));
    const auto reports = ZqmxstdControl()->FailureReports();
    ASSERT_EQ(1u, reports.size());
    EXPECT_EQ(5, reports[0].severity);
    EXPECT_TRUE(reports[0].hadError);
    EXPECT_EQ("ZQSTD", reports[0].module);
    EXPECT_EQ(c.reportedCode, reports[0].code);
    EXPECT_EQ(L"", reports[0].text);
    // Also reset at the end, so no armed fault is left for the next row or for the teardown.
    ZqmxstdControl()->Reset();
  }
}

TEST_F(PrimitivesTest, ReadingAWrapperSetsTheMasksAndGivesItsValue) {
  cCnvPolicy record;
  // Set beforehand on purpose. The wrapper below has no ZQPRSS_Mnd, and reading it must clear this
  // mark, so an absent mark counts as false and does not leave the old state.
  record.SetFieldMandatory("number", true);
  Ref<ZQPAR::Params> wrapper;
  ZQPAR_CreateParams(wrapper.out());
  Ref<ZQPAR::IntValue> five;
  ZQPAR::CreateValue(5L, five.out());
  wrapper->SetValue(L"ZQPRSS_Val", five.get());
  Ref<ZQPAR::BoolValue> yes;
  ZQPAR::CreateValue(true, yes.out());
  wrapper->SetValue(L"ZQPRSS_ValLck", yes.get());
  Ref<ZQPAR::ParamsValue> wrapped;
  ZQPAR::CreateValue(wrapper.get(), wrapped.out());
  params_->SetValue(L"number", wrapped.get());
  PutString(L"text", L"plain");

  ZQParams context(params_.get(), ZQParams::kFlagPolicy);
  ZQParams level;
  // Attaches the record to the same Params through the empty name, so that reading has masks to
  // update.
  context.GetSubParams(level, "", &record, false, false, false);
  // Compares addresses: ReadValue hands out the very value stored under ZQPRSS_Val, not the
  // wrapper around it.
  EXPECT_EQ(five.get(), level.ReadValue(L"number"));
  EXPECT_TRUE(record.IsFieldLocked("number"));
  EXPECT_FALSE(record.IsFieldMandatory("number"));
  // A value without a wrapper is accepted in the policy format too. It is returned as it is and
  // sets no lock.
  ZQPAR::Value* plain = level.ReadValue(L"text");
  ASSERT_NE(nullptr, plain);
  EXPECT_EQ(ZQPAR::STRING_T, plain->GetType());
  EXPECT_FALSE(record.IsFieldLocked("text"));

  // Mandatory only: an unmarked wrapped value counts as absent; with 0x80
  // the marks are not read and every wrapped value is absent.
  ZQParams mandatoryOnly(params_.get(), ZQParams::kFlagPolicy | ZQParams::kFlagMandatoryOnly);
  EXPECT_EQ(nullptr, mandatoryOnly.ReadValue(L"number"));
  // Removes the lock set by the earlier read, so that the last check can prove the wrapper's
  // ZQPRSS_ValLck was not applied again.
  record.SetFieldLocked("number", false);
  ZQParams ignoreMarks(params_.get(), ZQParams::kFlagPolicy | ZQParams::kFlagMandatoryOnly | ZQParams::kFlagIgnoreMarks);
  ZQParams ignoring;
  ignoreMarks.GetSubParams(ignoring, "", &record, false, false, false);
  EXPECT_EQ(nullptr, ignoring.ReadValue(L"number"));
  EXPECT_FALSE(record.IsFieldLocked("number"));
}

TEST_F(ConverterTest, ElementKeys) {
  // Without a record the key is the position as four decimal digits, so 3 gives "0003". A record
  // that offers no key, as in the next case, falls back to the same form, and 12 gives "0012".
  EXPECT_EQ("0003", ZQParams::ElementKey(nullptr, 3));
  cCnvBad keyless;
  EXPECT_EQ("0012", ZQParams::ElementKey(&keyless, 12));
  cCnvItem item;
  // A record that has a name uses it even when it is empty, and does not fall back to the
  // position. An empty key of this sort is what makes the child list skip a profile.
  EXPECT_EQ("", ZQParams::ElementKey(&item, 0));
  item.name = L"key";
  EXPECT_EQ("key", ZQParams::ElementKey(&item, 0));
}

}  // namespace
