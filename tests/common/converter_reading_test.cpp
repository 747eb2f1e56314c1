// The converter's Params-to-records direction: the round trip over every
// product record type, the strict value-type rules, vectors, consuming and
// pruning, profile child lists, held records named by "unique_id", the
// depth bound, sub-Params found or created, and a generated stream of
// malformed trees.
#include "common/converter_reading.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/converter.h"
#include "common/params_helpers.h"
#include "common/records/framework_services.h"
#include "common/records/profile_records.h"
#include "common/records/ser_walkers.h"
#include "testbed/agent_sdk/control.h"
#include "tests/common/converter_fixture.h"
#include "tests/common/converter_test_records.h"
#include "tests/common/record_filler.h"

namespace {

using qvr::test::CountOf;
using qvr::test::Lines;
using qvr::test::Ref;

// Builds agent trees by hand, reads them with ZQParams::Deserialize and checks the result code,
// the fields, the list of unread fields, the trace lines and the number of heap blocks. The Put
// helpers attach a value to its parent and lend out the new level, so a tree lives as long as its
// top Ref. Tests on ReadingTest share list_, which gathers unread fields over several reads;
// Blocks empties it, so a test must ask Listed first. The round trip has its own fixture and
// compares a record with its copy after writing and reading.
constexpr int32_t kOk = 0;
// These codes are written out as numbers and not taken from ZQParams, so a changed value in the
// converter makes the tests fail.
constexpr int32_t kErrInvalidArgument = static_cast<int32_t>(0x80000046);
constexpr int32_t kErrNoStorage = static_cast<int32_t>(0x80000041);
constexpr int32_t kErrNotSupported = static_cast<int32_t>(0x80000042);
constexpr int32_t kErrNotFound = static_cast<int32_t>(0x8000004C);
constexpr int32_t kErrTooLong = static_cast<int32_t>(0x8000005C);
constexpr int32_t kErrWrongType = static_cast<int32_t>(0x800000C0);
constexpr int32_t kErrNoDescriptor = static_cast<int32_t>(0x800000C5);

// The settings records a new task may carry in its configuration: every
// product record type based on cTaskSettings.
std::vector<uint32_t> TaskSettingsTypes() {
  // The list follows the product table, so a new settings type is covered as soon as it is added
  // there.
  std::vector<uint32_t> types;
  for (uint32_t serid : qvr::test::kProductRecordTypes) {
    // Only an answer of exactly 1 counts as "based on"; any other answer leaves the type out.
    if (IsSerIdBasedOn(serid, cTaskSettings::eSerId) == 1) types.push_back(serid);
  }
  return types;
}

// --- building Params ---

Ref<ZQPAR::Params> NewParams() {
  // The Ref takes the reference from the creation, so the whole tree goes when the test lets go of
  // its top.
  Ref<ZQPAR::Params> params;
  ZQPAR_CreateParams(params.out());
  return params;
}
// The helpers below release their own reference on return; from then on the value lives through
// the Params that holds it.
void Put(ZQPAR::Params* params, const wchar_t* name, ZQPAR::Value* value) { params->SetValue(name, value); }
void PutInt(ZQPAR::Params* params, const wchar_t* name, long number) {
  Ref<ZQPAR::IntValue> value;
  ZQPAR::CreateValue(number, value.out());
  Put(params, name, value.get());
}
void PutLong(ZQPAR::Params* params, const wchar_t* name, long long number) {
  Ref<ZQPAR::LongValue> value;
  ZQPAR::CreateValue(number, value.out());
  Put(params, name, value.get());
}
void PutBool(ZQPAR::Params* params, const wchar_t* name, bool flag) {
  Ref<ZQPAR::BoolValue> value;
  ZQPAR::CreateValue(flag, value.out());
  Put(params, name, value.get());
}
void PutString(ZQPAR::Params* params, const wchar_t* name, const wchar_t* text) {
  Ref<ZQPAR::StringValue> value;
  ZQPAR::CreateValue(text, value.out());
  Put(params, name, value.get());
}
// A size of 0 is allowed and makes an empty binary value, which the stream vector test uses to
// clear a vector.
void PutBinary(ZQPAR::Params* params, const wchar_t* name, uint32_t size, unsigned char fill) {
  std::vector<unsigned char> bytes(size, fill);
  Ref<ZQPAR::BinaryValue> value;
  ZQPAR::CreateValue(bytes.data(), size, value.out());
  Put(params, name, value.get());
}
// A new sub-Params under name, borrowed from its parent.
ZQPAR::Params* PutParams(ZQPAR::Params* params, const wchar_t* name) {
  // The sub-Params is attached before it is returned, so calls can be nested:
  // PutParams(PutParams(p, L"a"), L"b") builds a/b. The pointer must not be released by the
  // caller, nor used after the parent is gone.
  Ref<ZQPAR::Params> sub = NewParams();
  Ref<ZQPAR::ParamsValue> value;
  ZQPAR::CreateValue(sub.get(), value.out());
  Put(params, name, value.get());
  return value->GetValue();
}
// A new array under name with size items, borrowed from its parent.
ZQPAR::ArrayValue* PutArray(ZQPAR::Params* params, const wchar_t* name, unsigned long size) {
  Ref<ZQPAR::ArrayValue> array;
  // CreateArrayValue hands over a reference, and reset takes it without adding another. The slots
  // stay unset until a test fills them.
  array.reset(params_helpers::CreateArrayValue());
  array->SetSize(size);
  Put(params, name, array.get());
  return array.get();
}
void SetIntItem(ZQPAR::ArrayValue* array, unsigned long index, long number) {
  Ref<ZQPAR::IntValue> value;
  ZQPAR::CreateValue(number, value.out());
  array->SetAt(index, value.get());
}
// A Params item at index of array, borrowed from the array.
ZQPAR::Params* SetParamsItem(ZQPAR::ArrayValue* array, unsigned long index) {
  Ref<ZQPAR::Params> sub = NewParams();
  Ref<ZQPAR::ParamsValue> value;
  ZQPAR::CreateValue(sub.get(), value.out());
  array->SetAt(index, value.get());
  return value->GetValue();
}

// A field is listed under the serid of the record that declares its level, so a miss in a nested
// record is looked up with the nested type, not the top one.
bool Listed(const cTYUnsupportedFields& list, uint32_t serid, const char* name) {
  return cTYUnsupportedFields::Contains(&list, serid, cRecString(name));
}

class ReadingTest : public qvr::test::ConverterFixture {
 protected:
  // Reads params into *record under flags; the list collects what was not read.
  int32_t Read(ZQPAR::Params* params, cSerializable** record, uint32_t serid, uint32_t flags = 0) {
    // Each read gets a new context but the same list, so entries from an earlier read stay until a
    // test clears them.
    ZQParams context(params, flags, nullptr, &list_);
    return context.Deserialize(record, serid);
  }
  // Reads into a record the test owns. The pointer must still lead to that record afterwards, also
  // when the read fails, since the converter may fill it but not replace it.
  template <class T>
  int32_t ReadInto(ZQPAR::Params* params, T& record, uint32_t flags = 0) {
    cSerializable* at = &record;
    const int32_t result = Read(params, &at, T::eSerId, flags);
    EXPECT_EQ(static_cast<cSerializable*>(&record), at);
    return result;
  }
  void TearDown() override {
    // The list is a member and would outlive the base class's TearDown with its heap blocks still
    // in use, so it is emptied first.
    list_.fields.clear();
    ConverterFixture::TearDown();
  }
  // The framework heap blocks in use once the list has let go of its own.
  size_t Blocks() {
    // What the list held is lost here. Without this its entries would look like blocks leaked by
    // the records.
    list_.fields.clear();
    return LiveBlocks();
  }
  // Compares whole lines, the "300 CNV" prefix and tab included, so part of a message does not
  // match.
  bool HasTrace(const std::string& text) {
    for (const std::string& line : TraceTexts()) {
      if (line == text) return true;
    }
    return false;
  }

  cTYUnsupportedFields list_;
};

// --- the round trip ---

struct RoundTripCase {
  uint32_t serid;
  uint32_t flags;
};

class RoundTripTest : public qvr::test::ConverterFixture, public ::testing::WithParamInterface<RoundTripCase> {};

// Fills a record, writes it, reads it back into a new one and compares the two by descriptor. At
// the end the heap must be where it started, so neither direction may keep a block.
TEST_P(RoundTripTest, AFilledRecordComesBackEqual) {
  const RoundTripCase c = GetParam();
  const size_t blocks = LiveBlocks();
  cSerializable* source = nullptr;
  ASSERT_EQ(0, qvr::records::CreateRecord(c.serid, &source));
  uint32_t seed = 1;
  qvr::test::FillRecord(source, c.serid, seed);

  ZQParams writer(nullptr, c.flags);
  ASSERT_EQ(0, writer.Serialize(source));
  // A second context over the same Params takes out texts that reading refuses. It must run
  // between writing and reading: a text for a character array inside the record fails its level
  // with kErrNotSupported, and the fields after it would stay unread.
  ZQParams refused(writer.Params(), c.flags | ZQParams::kFlagIgnoreMarks);
  qvr::test::RemoveRefusedTexts(refused, source, c.serid);
  ZQParams reader(writer.Params(), c.flags);
  // A null pointer asks the converter to create the record itself; the test then has to destroy
  // it.
  cSerializable* read = nullptr;
  EXPECT_EQ(0, reader.Deserialize(&read, c.serid));
  ASSERT_NE(nullptr, read);
  EXPECT_EQ(c.serid, read->GetSerId());
  EXPECT_EQ("", qvr::test::DifferenceOf(source, read, c.serid, c.flags)) << Narrow(Dump(writer.Params()));

  qvr::records::DestroyRecord(read);
  qvr::records::DestroyRecord(source);
  EXPECT_EQ(blocks, LiveBlocks());
}

// Each type gives two cases, one with plain values and one with policy wrappers.
std::vector<RoundTripCase> RoundTripCases() {
  std::vector<RoundTripCase> cases;
  std::vector<uint32_t> types(std::begin(qvr::test::kProductRecordTypes), std::end(qvr::test::kProductRecordTypes));
  // The converter's own test records add the field kinds no product record has.
  types.push_back(cCnvPolicy::eSerId);
  types.push_back(cCnvHolders::eSerId);
  for (uint32_t serid : types) {
    cases.push_back({serid, 0});
    cases.push_back({serid, ZQParams::kFlagPolicy});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryRecordType, RoundTripTest, ::testing::ValuesIn(RoundTripCases()),
                         [](const ::testing::TestParamInfo<RoundTripCase>& info) {
                           // Makes the test name from both parameters, as each name must be unique
                           // and hold only letters, digits and underscores. Serid 0x200 without
                           // flags becomes x00000200_flags0.
                           char name[32];
                           _snprintf(name, sizeof(name) - 1, "x%08X_flags%u", info.param.serid, info.param.flags);
                           // _snprintf writes no terminator when the text fills the space it was
                           // given, so the last byte is set by hand.
                           name[sizeof(name) - 1] = '\0';
                           return std::string(name);
                         });

// The comparison sees a difference in a converted field, and none in a
// field that the conversion leaves alone.
TEST_F(ReadingTest, TheRoundTripComparisonSeesConvertedFieldsOnly) {
  cTaskSchedule a;
  cTaskSchedule b;
  EXPECT_EQ("", qvr::test::DifferenceOf(&a, &b, cTaskSchedule::eSerId, 0));
  b.hours = 7;
  EXPECT_EQ("/hours", qvr::test::DifferenceOf(&a, &b, cTaskSchedule::eSerId, 0));
  // The first difference is taken back so that field13 alone differs in the last comparison.
  b.hours = a.hours;
  b.field13 = 5;  // no name: never converted
  EXPECT_EQ("", qvr::test::DifferenceOf(&a, &b, cTaskSchedule::eSerId, 0));
}

// --- the value-type rules ---

enum class Field { Number, Small, Text, Narrow, Wide, Blob, Words };

// One value offered to one field, and what must become of it. The result and the listing are
// separate answers: an absent value is listed as unread, yet the read succeeds.
struct MismatchCase {
  const char* label;
  Field field;
  // A plain function pointer, so the lambdas in the table cannot capture anything; the Params and
  // the name come as arguments.
  void (*put)(ZQPAR::Params*, const wchar_t*);
  int32_t result;
  bool listed;
  bool changed;  // the field holds what the value gave
};

// The names stand in the order of the enum, whose value is the index. A new Field needs its name
// at the same place.
const wchar_t* NameOf(Field field) {
  static const wchar_t* const kNames[] = {L"number", L"small", L"text", L"narrow", L"wide", L"blob", L"words"};
  return kNames[static_cast<int>(field)];
}

// Numbers are not converted between agent types, so even a 64-bit 5 is refused by a 32-bit field.
// An integer for a one-byte field keeps its low byte: 0x1FF becomes 0xFF. Binary values may be
// shorter than their field but not longer; 5 bytes for 4 are refused whole, not cut.
const MismatchCase kMismatches[] = {
    {"64-bit into 32-bit", Field::Number, [](ZQPAR::Params* p, const wchar_t* n) { PutLong(p, n, 5); }, kErrWrongType,
     true, false},
    {"bool into 32-bit", Field::Number, [](ZQPAR::Params* p, const wchar_t* n) { PutBool(p, n, true); }, kErrWrongType,
     true, false},
    {"32-bit into 32-bit", Field::Number, [](ZQPAR::Params* p, const wchar_t* n) { PutInt(p, n, 5); }, kOk, false,
     true},
    {"absent", Field::Number, [](ZQPAR::Params*, const wchar_t*) {}, kOk, true, false},
    {"0x1FF into 1 byte", Field::Small, [](ZQPAR::Params* p, const wchar_t* n) { PutInt(p, n, 0x1FF); }, kOk, false,
     true},
    {"string into text", Field::Text, [](ZQPAR::Params* p, const wchar_t* n) { PutString(p, n, L"new"); }, kOk, false,
     true},
    {"int into text", Field::Text, [](ZQPAR::Params* p, const wchar_t* n) { PutInt(p, n, 1); }, kErrWrongType, true,
     false},
    {"string into type 9", Field::Narrow, [](ZQPAR::Params* p, const wchar_t* n) { PutString(p, n, L"x"); },
     kErrNotSupported, true, false},
    {"string into type 0xA", Field::Wide, [](ZQPAR::Params* p, const wchar_t* n) { PutString(p, n, L"x"); },
     kErrNotSupported, true, false},
    {"2 bytes into 4", Field::Blob, [](ZQPAR::Params* p, const wchar_t* n) { PutBinary(p, n, 2, 0xEE); }, kOk, false,
     true},
    {"5 bytes into 4", Field::Blob, [](ZQPAR::Params* p, const wchar_t* n) { PutBinary(p, n, 5, 0xEE); }, kErrTooLong,
     true, false},
    {"20 bytes into 16", Field::Words, [](ZQPAR::Params* p, const wchar_t* n) { PutBinary(p, n, 20, 0xEE); },
     kErrTooLong, true, false},
    {"16 bytes into 16", Field::Words, [](ZQPAR::Params* p, const wchar_t* n) { PutBinary(p, n, 16, 0xEE); }, kOk,
     false, true},
};

TEST_F(ReadingTest, EachValueTypeMeetsItsFieldOrFailsTheLevel) {
  for (const MismatchCase& c : kMismatches) {
    SCOPED_TRACE(c.label);
    // Without this, a field listed by an earlier case would pass for one listed by this case.
    list_.fields.clear();
    Ref<ZQPAR::Params> params = NewParams();
    c.put(params.get(), NameOf(c.field));
    std::string name(NameOf(c.field), NameOf(c.field) + std::wcslen(NameOf(c.field)));
    // The word array belongs to another record type, so this case is checked on its own and skips
    // the rest of the loop.
    if (c.field == Field::Words) {
      cTaskSleepingMode record;
      record.words[0] = 0x11111111;
      EXPECT_EQ(c.result, ReadInto(params.get(), record));
      EXPECT_EQ(c.listed, Listed(list_, cTaskSleepingMode::eSerId, name.c_str()));
      EXPECT_EQ(c.changed ? 0xEEEEEEEEu : 0x11111111u, record.words[0]);
      // Sixteen bytes of 0xEE fill four 32-bit words, so the last word shows that the whole array
      // was written. After a refusal it still has its starting value of 0.
      EXPECT_EQ(c.changed ? 0xEEEEEEEEu : 0u, record.words[3]);
      continue;
    }
    cCnvPolicy record;
    record.number = 7;
    record.small = 3;
    record.text = L"old";
    std::memcpy(record.narrow, "old", 4);
    // Eight bytes are three wide letters and their terminator, at two bytes each.
    std::memcpy(record.wide, L"old", 8);
    std::memset(record.blob, 0x11, sizeof(record.blob));
    // Reading the policy level stops at its first failure: the fields are
    // read in their order, so only the failing one is looked at here.
    EXPECT_EQ(c.result, ReadInto(params.get(), record));
    EXPECT_EQ(c.listed, Listed(list_, cCnvPolicy::eSerId, name.c_str()));
    switch (c.field) {
      case Field::Number:
        EXPECT_EQ(c.changed ? 5u : 7u, record.number);
        break;
      case Field::Small:
        EXPECT_EQ(c.changed ? 0xFF : 3, record.small);
        break;
      case Field::Text:
        EXPECT_TRUE(record.text == (c.changed ? L"new" : L"old"));
        break;
      case Field::Narrow:
        EXPECT_STREQ("old", record.narrow);
        break;
      case Field::Wide:
        EXPECT_STREQ(L"old", record.wide);
        break;
      case Field::Blob: {
        // The good case gives two bytes, so the last two keep 0x11 even then: a short binary does
        // not clear the rest of its field.
        const unsigned char expected[4] = {static_cast<unsigned char>(c.changed ? 0xEE : 0x11),
                                           static_cast<unsigned char>(c.changed ? 0xEE : 0x11), 0x11, 0x11};
        EXPECT_EQ(0, std::memcmp(expected, record.blob, 4));
        break;
      }
      default:
        break;
    }
  }
}

// Fields are read in order and nothing is undone. What came before the failure, a and ok, keeps
// its new value, while after and z keep the defaults 3 and 4 although the tree holds 7 and 6.
TEST_F(ReadingTest, AFailedLevelIsTracedAndEndsEveryEnclosingLevel) {
  Ref<ZQPAR::Params> params = NewParams();
  PutInt(params.get(), L"a", 9);
  ZQPAR::Params* bad = PutParams(params.get(), L"bad");
  PutInt(bad, L"ok", 8);
  PutInt(bad, L"weird", 1);
  PutInt(bad, L"after", 7);
  PutInt(params.get(), L"z", 6);
  cCnvBroken record;
  EXPECT_EQ(kErrWrongType, ReadInto(params.get(), record));
  EXPECT_EQ(9u, record.a);
  EXPECT_EQ(8u, record.bad.ok);
  EXPECT_EQ(3u, record.bad.after);
  EXPECT_EQ(4u, record.z);
  EXPECT_TRUE(Listed(list_, cCnvBad::eSerId, "weird"));
  // The whole trace is compared, so the failure must be reported once, not again by each level it
  // passes through.
  EXPECT_EQ((std::vector<std::string>{"300 CNV\tZQParams::VdType2WnaType. unsupported data type: 0x39",
                                      "300 CNV\tZQParams::Deserialize. failed (0x800000c0)"}),
            TraceTexts());
}

// Covers two readings that change the form of a text: into a string16 field, and the agent's
// update task type, which becomes "updater" in a profile. The name beside it passes through
// unchanged.
TEST_F(ReadingTest, AString16FieldAndTheUpdaterType) {
  Ref<ZQPAR::Params> params = NewParams();
  PutString(params.get(), L"text16", L"sixteen");
  cCnvPolicy record;
  ReadInto(params.get(), record);
  EXPECT_STREQ(L"sixteen", record.text16.c_str());

  Ref<ZQPAR::Params> profileParams = NewParams();
  PutString(profileParams.get(), L"type", L"ZQUPD_TA_UPDATE_TASK");
  PutString(profileParams.get(), L"name", L"task");
  cProfile profile;
  EXPECT_EQ(0, ReadInto(profileParams.get(), profile));
  EXPECT_TRUE(profile.type == L"updater");
  EXPECT_TRUE(profile.name == L"task");
}

// --- vectors ---

TEST_F(ReadingTest, AnArrayOfTwoReplacesFiveElements) {
  // The old elements all have a name, so one that was reused and not rebuilt would show it in the
  // first new element, whose item gives no name.
  cCnvPolicy record;
  for (int i = 0; i < 5; ++i) {
    cCnvItem item;
    item.value = 100 + i;
    item.name = L"old element";
    record.items.push_back(&item);
  }
  const size_t blocksBefore = Blocks();  // the array and five names
  Ref<ZQPAR::Params> params = NewParams();
  ZQPAR::ArrayValue* array = PutArray(params.get(), L"items", 2);
  PutInt(SetParamsItem(array, 0), L"value", 1);
  ZQPAR::Params* second = SetParamsItem(array, 1);
  PutInt(second, L"value", 2);
  PutString(second, L"name", L"second");
  ReadInto(params.get(), record);
  ASSERT_EQ(2u, record.items.size());
  // The storage is sized in bytes to exactly two elements, with no room kept from the five before.
  EXPECT_EQ(2 * sizeof(cCnvItem), record.items.m_allocated);
  EXPECT_EQ(1u, record.items[0].value);
  EXPECT_TRUE(record.items[0].name.empty());
  EXPECT_EQ(2u, record.items[1].value);
  EXPECT_TRUE(record.items[1].name == L"second");
  // One array and one name instead of the old array and five names.
  EXPECT_EQ(blocksBefore - 4, Blocks());
}

TEST_F(ReadingTest, AnEmptyArrayFreesTheStorage) {
  cCnvPolicy record;
  const unsigned int numbers[] = {1, 2, 3};
  // Counted before anything is added to the vector, so the final check shows that its storage was
  // given back and not just marked unused.
  const size_t blocks = Blocks();
  for (const unsigned int& n : numbers) record.numbers.push_back(&n);
  Ref<ZQPAR::Params> params = NewParams();
  PutArray(params.get(), L"numbers", 0);
  ReadInto(params.get(), record);
  EXPECT_EQ(nullptr, record.numbers.m_data);
  EXPECT_EQ(0u, record.numbers.m_used);
  EXPECT_EQ(0u, record.numbers.m_allocated);
  EXPECT_EQ(blocks, Blocks());
}

TEST_F(ReadingTest, SimpleElementsAndPointerElements) {
  Ref<ZQPAR::Params> params = NewParams();
  ZQPAR::ArrayValue* numbers = PutArray(params.get(), L"numbers", 3);
  // Three slots, three cases: a number, a text where a number belongs, and one that is never set.
  // The last two leave 0 in their elements.
  SetIntItem(numbers, 0, 41);
  Ref<ZQPAR::StringValue> wrong;
  ZQPAR::CreateValue(L"not a number", wrong.out());
  numbers->SetAt(1, wrong.get());  // a bad item leaves its element at the default
  cCnvPolicy record;
  // A bad item does not fail the read, unlike a bad value for a plain field.
  EXPECT_EQ(0, ReadInto(params.get(), record));
  ASSERT_EQ(3u, record.numbers.size());
  EXPECT_EQ(41u, record.numbers[0]);
  EXPECT_EQ(0u, record.numbers[1]);
  EXPECT_EQ(0u, record.numbers[2]);

  Ref<ZQPAR::Params> holders = NewParams();
  ZQPAR::ArrayValue* held = PutArray(holders.get(), L"held", 2);
  ZQPAR::Params* item = SetParamsItem(held, 0);
  // The id names a real but different record type. The elements must still be made as cCnvItem,
  // the type the field declares.
  PutInt(item, L"unique_id", static_cast<long>(cCnvPolicy::eSerId));  // items never choose their type
  PutInt(item, L"value", 12);
  cCnvHolders record2;
  cCnvItem old;
  old.name = L"old held record";
  // Counted after the sample got its name and before the vector is filled, so the sum below covers
  // only what the vector itself holds.
  const size_t blocks = Blocks();
  for (int i = 0; i < 3; ++i) record2.held.push_back()->assign(&old);
  EXPECT_EQ(0, ReadInto(holders.get(), record2));
  // The three old records and their names went; two new records came.
  EXPECT_EQ(blocks + 1 + 2, Blocks());
  ASSERT_EQ(2u, record2.held.size());
  ASSERT_NE(nullptr, record2.held[0].get());
  EXPECT_EQ(cCnvItem::eSerId, record2.held[0]->GetSerId());
  EXPECT_EQ(12u, static_cast<cCnvItem*>(record2.held[0].get())->value);
  // The second slot was never set, yet its element is a new record with default values and not a
  // null pointer.
  ASSERT_NE(nullptr, record2.held[1].get());
  EXPECT_EQ(0u, static_cast<cCnvItem*>(record2.held[1].get())->value);
}

TEST_F(ReadingTest, AStreamVectorComesFromBinary) {
  Ref<ZQPAR::Params> params = NewParams();
  PutBinary(params.get(), L"bytes", 3, 0x41);
  cCnvPolicy record;
  const unsigned char old = 1;
  record.bytes.push_back(&old);
  EXPECT_EQ(0, ReadInto(params.get(), record));
  ASSERT_EQ(3u, record.bytes.size());
  // For one-byte elements the size in bytes equals the number of elements, and nothing beyond it
  // is set aside.
  EXPECT_EQ(3u, record.bytes.m_allocated);
  EXPECT_EQ(0x41, record.bytes[2]);

  // Setting the name again replaces the first value. An empty binary frees the storage, as an
  // empty array does for other vectors.
  PutBinary(params.get(), L"bytes", 0, 0);
  EXPECT_EQ(0, ReadInto(params.get(), record));
  EXPECT_EQ(nullptr, record.bytes.m_data);
}

// The flag tells what the tree gives, which is the wrong kind for the field: an array for the
// stream vector, a binary value for the ordinary one.
struct VectorTypeCase {
  const wchar_t* name;
  bool giveArray;
  const char* trace;
};

TEST_F(ReadingTest, AVectorOfTheWrongKindFailsWithItsTrace) {
  const VectorTypeCase kCases[] = {
      {L"bytes", true, "300 CNV\tZQParams::DeserializeField. stream vector must have a BINARY_T type"},
      {L"numbers", false, "300 CNV\tZQParams::DeserializeField. vector must have an ARRAY_T type"},
  };
  for (const VectorTypeCase& c : kCases) {
    // Each case must produce its own line; one left from the case before would hide a missing
    // trace.
    control_->ClearTraceLines();
    Ref<ZQPAR::Params> params = NewParams();
    if (c.giveArray) {
      PutArray(params.get(), c.name, 1);
    } else {
      PutBinary(params.get(), c.name, 4, 0);
    }
    cCnvPolicy record;
    EXPECT_EQ(kErrWrongType, ReadInto(params.get(), record));
    EXPECT_TRUE(HasTrace(c.trace)) << c.trace;
  }
}

// The same tree is read twice, and only the record's own mandatory bit changes in between. The
// first read does not consume the array, so it is still there for the second.
TEST_F(ReadingTest, MandatoryOnlySkipsAVectorWhoseBitIsClear) {
  Ref<ZQPAR::Params> params = NewParams();
  SetIntItem(PutArray(params.get(), L"numbers", 1), 0, 9);
  cCnvPolicy record;
  EXPECT_EQ(0, ReadInto(params.get(), record, ZQParams::kFlagMandatoryOnly));
  EXPECT_EQ(0u, record.numbers.size());
  record.SetFieldMandatory("numbers", true);
  EXPECT_EQ(0, ReadInto(params.get(), record, ZQParams::kFlagMandatoryOnly));
  ASSERT_EQ(1u, record.numbers.size());
  EXPECT_EQ(9u, record.numbers[0]);
}

TEST_F(ReadingTest, AnArrayPastTheElementBoundIsLeftUnreadAndAllocatesNothing) {
  // 0xFFFFFF cCfgEx children (324 bytes each) would not even fit in 32 bits.
  cCfgEx record;
  cCfgEx child;
  record.children.push_back(&child);
  const size_t blocks = Blocks();
  Ref<ZQPAR::Params> params = NewParams();
  Ref<ZQPAR::ArrayValue> array;
  array.reset(params_helpers::CreateArrayValue());
  array->SetSize(0x00FFFFFF);
  ZQPAR::Params* cfg = params.get();
  cfg->SetValue(L"children", array.get());
  // The test's reference is dropped, which leaves the array to the Params that holds it.
  array.reset();
  // cCfgEx takes only the cCfg fields, so the vector is read on its own.
  const cSerFieldDesc* entry = nullptr;
  const cSerDescriptor* descriptor = nullptr;
  ASSERT_EQ(0, qvr::records::FindDescriptor(cCfgEx::eSerId, &descriptor));
  for (const cSerFieldDesc* e = descriptor->fields; !e->IsEnd(); ++e) {
    // The field entry is looked up by name in the descriptor, so the test does not depend on its
    // position or offset.
    if (e->HasName() && std::strcmp(e->name, "children") == 0) entry = e;
  }
  ASSERT_NE(nullptr, entry);
  ZQParams context(params.get(), 0, nullptr, &list_);
  ZQParams level;
  // This ties level to the record whose vector is read next; DeserializeField is then called
  // directly, without a Deserialize around it.
  context.GetSubParams(level, "", &record, false, false, false);
  // Too many elements are not a failure. The field is listed as unread, the old child stays, and
  // the level goes on.
  EXPECT_EQ(0, level.DeserializeField(*entry));
  EXPECT_EQ(1u, record.children.size());
  EXPECT_TRUE(Listed(list_, cCfgEx::eSerId, "children"));
  EXPECT_TRUE(
      HasTrace("300 CNV\tZQParams::DeserializeField. 'children' has 16777215 elements, more than 100000: "
               "left unread"));
  EXPECT_EQ(blocks, Blocks());

  // The same check for simple elements, before anything is destroyed.
  cCnvPolicy policy;
  const unsigned int n = 5;
  policy.numbers.push_back(&n);
  const cSerFieldDesc numbers{kSerTypeDword, "numbers", kSerFlagVector, 0, 12, 0, 0, nullptr, 0};
  // 0x40000000 elements of 4 bytes are 2 to the power of 32 bytes, which is 0 in 32 bits. The size
  // must be refused before the old elements are destroyed, so the 5 is still there afterwards.
  EXPECT_EQ(kErrNoStorage, ZQParams::ResizeStructVector(numbers, &policy.numbers, 0x40000000));
  ASSERT_EQ(1u, policy.numbers.size());
  EXPECT_EQ(5u, policy.numbers[0]);
}

// Tests both sides of the limit: exactly kMaxVectorElements are read, one more is not. Consuming
// makes the difference visible in the tree, as an array that was read is removed and one that was
// refused stays.
TEST_F(ReadingTest, AnArrayOfMoreElementsThanTheBoundIsWhatNoFieldTook) {
  struct SizeCase {
    unsigned long size;
    bool read;
  };
  for (const SizeCase c :
       {SizeCase{ZQParams::kMaxVectorElements, true}, SizeCase{ZQParams::kMaxVectorElements + 1, false}}) {
    // The first size is read and the second refused, so each needs an empty list of its own.
    list_.fields.clear();
    Ref<ZQPAR::Params> params = NewParams();
    SetIntItem(PutArray(params.get(), L"numbers", c.size), 0, 9);
    cCnvPolicy record;
    EXPECT_EQ(0, ReadInto(params.get(), record, ZQParams::kFlagConsume)) << c.size;
    EXPECT_EQ(c.read ? c.size : 0u, record.numbers.size()) << c.size;
    if (c.read) {
      EXPECT_EQ(9u, record.numbers[0]);
    }
    Ref<ZQPAR::Value> left;
    EXPECT_EQ(!c.read, params->GetValueNoThrow(L"numbers", left.out())) << c.size;
    EXPECT_EQ(!c.read, Listed(list_, cCnvPolicy::eSerId, "numbers")) << c.size;
  }
}

TEST_F(ReadingTest, AStringVectorReleasesItsOldTexts) {
  struct Texts {
    cVector<cRecString> texts;
  } holder;
  // The blocks counted below are this text, the array and the two copies in it.
  cRecString text(L"old text");
  holder.texts.push_back(&text);
  holder.texts.push_back(&text);
  const size_t blocks = Blocks();
  const cSerFieldDesc entry{kSerTypeRecString, "texts", kSerFlagVector, 0, 12, 0, 0, nullptr, 0};
  // Both old texts must go, also the one at the index that survives: resizing makes new elements
  // and does not keep the first ones.
  EXPECT_EQ(0, ZQParams::ResizeStructVector(entry, &holder.texts, 1));
  ASSERT_EQ(1u, holder.texts.size());
  EXPECT_TRUE(holder.texts[0].empty());
  EXPECT_EQ(blocks - 2, Blocks());  // two texts freed, the array kept
}

TEST_F(ReadingTest, FailedStorageLeavesAnEmptyVector) {
  cCnvPolicy record;
  const unsigned int numbers[] = {1, 2};
  for (const unsigned int& n : numbers) record.numbers.push_back(&n);
  // The framework's answer to this call is replaced by a failure, so the larger array cannot be
  // had.
  control_->Fail("sys.53", static_cast<velda::result_t>(0x80000041));
  const cSerFieldDesc entry{kSerTypeDword, "numbers", kSerFlagVector, 0, 12, 0, 0, nullptr, 0};
  // Four elements need 16 bytes where two took 8. By the time this fails the old elements are
  // gone, so the vector must be left empty; the size check tested earlier fails sooner and keeps
  // them.
  EXPECT_EQ(kErrNoStorage, ZQParams::ResizeStructVector(entry, &record.numbers, 4));
  EXPECT_EQ(nullptr, record.numbers.m_data);
  EXPECT_EQ(0u, record.numbers.m_used);
  EXPECT_EQ(0u, record.numbers.m_allocated);
}

// --- consuming and pruning ---

struct ConsumeCase {
  // The reading flags and the dump of what must be left in the tree afterwards.
  uint32_t flags;
  std::wstring expected;
};

// A tree written from a record gets three additions that no field takes, then is read with
// consuming and pruned. What is left must be just the two unknown values and the levels that lead
// to them; with policy wrappers their marks stay as well.
TEST_F(ReadingTest, ConsumingAndPruningLeaveWhatNoFieldTook) {
  const ConsumeCase kCases[] = {
      {ZQParams::kFlagConsume, Lines({L"+--- (Params)", L"    +---smode (Params)", L"    |   +---more = (string)left",
                                      L"    +---extra = (long)1"})},
      {ZQParams::kFlagConsume | ZQParams::kFlagPolicy,
       Lines({L"+--- (Params)", L"    +---smode (Params)", L"    |   +---ZQPRSS_Val (Params)",
              L"    |   |   +---more (Params)", L"    |   |       +---ZQPRSS_Val = (string)left",
              L"    |   |       +---ZQPRSS_Mnd = false", L"    |   +---ZQPRSS_Mnd = false", L"    +---extra (Params)",
              L"        +---ZQPRSS_Val = (long)1", L"        +---ZQPRSS_Mnd = false"})},
  };
  for (const ConsumeCase& c : kCases) {
    SCOPED_TRACE(c.flags);
    cCfg source;
    uint32_t seed = 1;
    qvr::test::FillRecord(&source, cCfg::eSerId, seed);
    std::memset(source.MandatoriedFields, 0, sizeof(source.MandatoriedFields));  // every mark written false
    // Consuming concerns reading only, so the writer is given nothing but the policy flag.
    ZQParams writer(nullptr, c.flags & ZQParams::kFlagPolicy);
    ASSERT_EQ(0, writer.Serialize(&source));
    // What no field takes: a value of an unknown name, one inside a nested
    // record, and a tree of empty sub-Params.
    writer.WriteInt("extra", 1);
    ZQParams smode;
    writer.GetSubParams(smode, "smode", nullptr, true, false, false);
    // Makes sure that the record wrote this level, so the stray text really lands inside a nested
    // record.
    ASSERT_FALSE(smode.IsEmpty());
    smode.WriteString("more", L"left");
    ZQParams empty;
    // Two empty levels, one in the other. Pruning has to remove both, so the name is absent from
    // both expected dumps.
    writer.GetSubParams(empty, "emptyTree", nullptr, true, true, false);
    ZQParams inner;
    empty.GetSubParams(inner, "inner", nullptr, true, true, false);

    ZQParams reader(writer.Params(), c.flags);
    cSerializable* read = nullptr;
    ASSERT_EQ(0, reader.Deserialize(&read, cCfg::eSerId));
    EXPECT_EQ("", qvr::test::DifferenceOf(&source, read, cCfg::eSerId, c.flags & ZQParams::kFlagPolicy));
    // False says that the level still holds something, here the two values no field took.
    EXPECT_FALSE(reader.RemoveEmptySubParams());
    // Reader and writer share one Params, so the writer's tree shows what the reader removed.
    EXPECT_EQ(c.expected, Dump(writer.Params()));
    qvr::records::DestroyRecord(read);
  }
}

TEST_F(ReadingTest, PruningALevelOfEmptySubParamsEmptiesIt) {
  Ref<ZQPAR::Params> params = NewParams();
  // Removing b leaves a empty, so a must go in the same pass. That works only if the inner levels
  // are pruned before the outer one is judged.
  PutParams(PutParams(params.get(), L"a"), L"b");
  PutParams(params.get(), L"c");
  ZQParams context(params.get(), 0);
  // True says that nothing is left in this level itself.
  EXPECT_TRUE(context.RemoveEmptySubParams());
  EXPECT_FALSE(params->HasValue(L"a"));
  EXPECT_FALSE(params->HasValue(L"c"));
}

// --- profile child lists ---

// A profile's Params with one child sub-Params per name.
Ref<ZQPAR::Params> ProfileParams(std::initializer_list<const wchar_t*> children) {
  Ref<ZQPAR::Params> params = NewParams();
  PutString(params.get(), L"type", L"folder");
  // The children sit two levels down, under profiles and then list.
  ZQPAR::Params* list = PutParams(PutParams(params.get(), L"profiles"), L"list");
  for (const wchar_t* name : children) {
    ZQPAR::Params* child = PutParams(list, name);
    // Each child gets a type made from its name, so a test can tell which sub-Params a record was
    // read from.
    PutString(child, L"type", (std::wstring(L"type of ") + name).c_str());
  }
  return params;
}

// The record already holds A and B, so children are matched by name: the order in the tree does
// not matter and the extra C adds no record.
TEST_F(ReadingTest, AnExistingChildListReadsOnlyItsOwnChildren) {
  cProfileEx root;
  for (const wchar_t* name : {L"A", L"B"}) {
    cSerObj<cProfileEx>* holder = root.profiles.list.push_back();
    cSerializable* created = nullptr;
    ASSERT_EQ(0, qvr::records::CreateRecord(cProfileEx::eSerId, &created));
    holder->m_ptr = static_cast<cProfileEx*>(created);
    holder->m_ptr->name = name;
  }
  Ref<ZQPAR::Params> params = ProfileParams({L"C", L"B", L"A"});
  EXPECT_EQ(0, ReadInto(params.get(), root));
  ASSERT_EQ(2u, root.profiles.list.size());
  EXPECT_TRUE(root.profiles.list[0]->name == L"A");
  EXPECT_TRUE(root.profiles.list[0]->type == L"type of A");
  EXPECT_TRUE(root.profiles.list[1]->name == L"B");
  EXPECT_TRUE(root.profiles.list[1]->type == L"type of B");
}

// With no children to match, each sub-Params makes one. Its own name becomes the profile's name,
// as the tree gives no "name" value inside it.
TEST_F(ReadingTest, AnEmptyChildListGetsAChildPerSubParams) {
  cProfileEx root;
  Ref<ZQPAR::Params> params = ProfileParams({L"X", L"Y"});
  EXPECT_EQ(0, ReadInto(params.get(), root));
  ASSERT_EQ(2u, root.profiles.list.size());
  EXPECT_TRUE(root.profiles.list[0]->name == L"X");
  EXPECT_TRUE(root.profiles.list[0]->type == L"type of X");
  EXPECT_TRUE(root.profiles.list[1]->name == L"Y");
  EXPECT_EQ(cProfileEx::eSerId, root.profiles.list[1]->GetSerId());
}

// The child's missing "cfg" goes into the list in its own configuration. The list of the caller
// gets what the root misses: its "name" is absent, while its "type" was given.
TEST_F(ReadingTest, ChildProfilesListWhatTheyMissInTheirOwnLists) {
  cProfileEx root;
  Ref<ZQPAR::Params> params = ProfileParams({L"X"});
  EXPECT_EQ(0, ReadInto(params.get(), root));
  ASSERT_EQ(1u, root.profiles.list.size());
  EXPECT_TRUE(Listed(root.profiles.list[0]->cfg.unsupportedFields, cProfileEx::eSerId, "cfg"));
  EXPECT_FALSE(Listed(list_, cProfileEx::eSerId, "type"));
  EXPECT_TRUE(Listed(list_, cProfileEx::eSerId, "name"));
}

// --- held records and "unique_id" ---

// A new task's Params: its configuration holding settings of serid.
Ref<ZQPAR::Params> NewTaskParams(uint32_t serid) {
  Ref<ZQPAR::Params> params = NewParams();
  PutString(params.get(), L"type", L"scan");
  PutString(params.get(), L"name", L"new task");
  ZQPAR::Params* cfg = PutParams(params.get(), L"cfg");
  // This value is named "level" in the tree and is read into field5 of cCfg; the tests use it to
  // see that the fields beside the settings were read.
  PutInt(cfg, L"level", 3);
  ZQPAR::Params* settings = PutParams(cfg, L"settings");
  PutInt(settings, L"unique_id", static_cast<long>(serid));
  // Must be stored after the id only in the sense that both belong to one level; the value 0 is
  // looked for later in the flag of the settings record.
  PutInt(settings, L"enabled", 0);
  return params;
}

TEST_F(ReadingTest, ANewTaskTakesEachSettingsType) {
  const std::vector<uint32_t> types = TaskSettingsTypes();
  // Checks that the list of types was really found. With an empty one the loop below would pass
  // without testing anything.
  for (uint32_t expected : {cTaskSettings::eSerId, cLocalMobileSettings::eSerId, cBLSettings::eSerId,
                            cScanSettings::eSerId, cProtectionSettings::eSerId}) {
    EXPECT_NE(types.end(), std::find(types.begin(), types.end(), expected)) << std::hex << expected;
  }
  for (uint32_t serid : types) {
    SCOPED_TRACE(serid);
    Ref<ZQPAR::Params> params = NewTaskParams(serid);
    cSerializable* task = nullptr;
    ASSERT_EQ(0, Read(params.get(), &task, cProfile::eSerId, ZQParams::kFlagConsume));
    ASSERT_NE(nullptr, task);
    const cCfg& cfg = static_cast<cProfile*>(task)->cfg;
    EXPECT_EQ(3u, cfg.field5);
    ASSERT_NE(nullptr, cfg.settings.get());
    EXPECT_EQ(serid, cfg.settings->GetSerId());
    // The cast holds because each type in the list is based on cTaskSettings.
    EXPECT_EQ(0u, static_cast<cTaskSettings*>(cfg.settings.get())->flag);
    qvr::records::DestroyRecord(task);
  }
}

// A serid offered for the settings of a configuration, and whether the field may take it.
struct UniqueIdCase {
  const char* label;
  uint32_t serid;
  bool accepted;
};

TEST_F(ReadingTest, AUniqueIdNamesOnlyARecordOfTheFieldsType) {
  const UniqueIdCase kCases[] = {
      {"settings", cTaskSettings::eSerId, true},
      {"derived settings", cLocalMobileSettings::eSerId, true},
      {"another record", cTaskSchedule::eSerId, false},
      {"a profile", cProfileEx::eSerId, false},
      {"no such record", 0x12345678, false},
      {"a simple type", 5, false},
  };
  for (const UniqueIdCase& c : kCases) {
    SCOPED_TRACE(c.label);
    list_.fields.clear();
    control_->ClearTraceLines();
    const size_t blocks = Blocks();
    Ref<ZQPAR::Params> params = NewTaskParams(c.serid);
    ZQPAR::Params* cfg = nullptr;
    ASSERT_NE(nullptr, GetOrCreateSubParams(&cfg, L"cfg", params.get(), false));
    // GetOrCreateSubParams gives the caller a reference, and this Ref takes charge of releasing
    // it.
    Ref<ZQPAR::Params> cfgHold(cfg);
    cCfg record;
    // A refused record does not fail the level: the read succeeds, "level" is taken and the
    // settings are listed as unread.
    EXPECT_EQ(0, ReadInto(cfg, record));
    EXPECT_EQ(3u, record.field5);
    EXPECT_EQ(c.accepted, record.settings.get() != nullptr);
    EXPECT_EQ(!c.accepted, Listed(list_, cCfg::eSerId, "settings"));
    if (c.accepted) {
      EXPECT_EQ(c.serid, record.settings->GetSerId());
    } else {
      char line[160];
      // The line names both the id offered and the type the field declares. For the simple type it
      // must contain "unique_id 0x00000005 refused".
      _snprintf(line, sizeof(line) - 1,
                "300 CNV\tZQParams::DeserializeMember. unique_id 0x%08x refused for 'settings' (0x00000200)", c.serid);
      line[sizeof(line) - 1] = '\0';
      EXPECT_TRUE(HasTrace(line)) << line;
    }
    // The record is still alive here, so what it holds must be let go before the blocks are
    // compared.
    record.settings.Clear();
    EXPECT_EQ(blocks, Blocks());
  }
}

// In cTaskSettings the value "settings" goes into held, which takes records of other kinds as
// well. The field of the same name in cCfg takes only settings records, as the test before shows.
TEST_F(ReadingTest, AHolderOfAnyRecordTakesAnyKnownRecord) {
  Ref<ZQPAR::Params> params = NewParams();
  ZQPAR::Params* held = PutParams(params.get(), L"settings");
  PutInt(held, L"unique_id", static_cast<long>(cTaskRunAs::eSerId));
  PutString(held, L"account", L"someone");
  cTaskSettings record;
  EXPECT_EQ(0, ReadInto(params.get(), record));
  ASSERT_NE(nullptr, record.held.get());
  EXPECT_EQ(cTaskRunAs::eSerId, record.held->GetSerId());
  EXPECT_TRUE(static_cast<cTaskRunAs*>(record.held.get())->account == L"someone");
}

TEST_F(ReadingTest, AHeldRecordWhoseReadingFailsIsDestroyed) {
  const size_t blocks = Blocks();
  Ref<ZQPAR::Params> params = NewTaskParams(cTaskSettings::eSerId);
  ZQPAR::Params* cfg = nullptr;
  GetOrCreateSubParams(&cfg, L"cfg", params.get(), false);
  Ref<ZQPAR::Params> cfgHold(cfg);
  ZQPAR::Params* settings = nullptr;
  GetOrCreateSubParams(&settings, L"settings", cfg, false);
  Ref<ZQPAR::Params> settingsHold(settings);
  // The sub-Params found above is part of the tree, so this replaces the number inside it and
  // spoils the innermost level.
  PutString(settings, L"enabled", L"not a number");
  cSerializable* task = nullptr;
  // The failure passes through the settings and the configuration to the task. The converter
  // created the task itself, so it must destroy it along with the settings and leave the pointer
  // null.
  EXPECT_EQ(kErrWrongType, Read(params.get(), &task, cProfile::eSerId));
  EXPECT_EQ(nullptr, task);
  EXPECT_EQ(blocks, Blocks());

  // Now the outer record belongs to the test and stays. Only the settings record made for its
  // field is destroyed, and the field holds null.
  cCfg record;
  EXPECT_EQ(kErrWrongType, ReadInto(cfg, record));
  EXPECT_EQ(nullptr, record.settings.get());
  EXPECT_EQ(blocks, Blocks());
}

TEST_F(ReadingTest, TheTopLevelTypeComesFromAKnownUniqueIdOnly) {
  // A tree with or without an id at the top, the expected result, and the trace line that goes
  // with a failure; a success has none.
  struct TopCase {
    const char* label;
    bool give;
    long serid;
    int32_t result;
    const char* trace;
  };
  const TopCase kCases[] = {
      {"known", true, static_cast<long>(cTaskRunAs::eSerId), kOk, nullptr},
      {"unknown", true, 0x12345678, kErrNoDescriptor, "300 CNV\tZQParams::Deserialize. no record of serid 0x12345678"},
      {"a simple type", true, 5, kErrNoDescriptor, "300 CNV\tZQParams::Deserialize. no record of serid 0x00000005"},
      {"absent", false, 0, kErrNotFound, "300 CNV\tZQParams::Deserialize. invalid serid"},
  };
  for (const TopCase& c : kCases) {
    SCOPED_TRACE(c.label);
    control_->ClearTraceLines();
    Ref<ZQPAR::Params> params = NewParams();
    if (c.give) PutInt(params.get(), L"unique_id", c.serid);
    PutString(params.get(), L"account", L"someone");
    cSerializable* record = nullptr;
    // kSerIdBase asks the converter to take the type from "unique_id". Without the id the result
    // is kErrNotFound; an id that names no record gives kErrNoDescriptor.
    EXPECT_EQ(c.result, Read(params.get(), &record, kSerIdBase));
    if (c.result == kOk) {
      ASSERT_NE(nullptr, record);
      EXPECT_EQ(cTaskRunAs::eSerId, record->GetSerId());
      qvr::records::DestroyRecord(record);
    } else {
      EXPECT_EQ(nullptr, record);
      EXPECT_TRUE(HasTrace(c.trace)) << c.trace;
    }
  }
}

// Both arguments are checked before anything is read: a context without Params and a null place
// for the record give the same code.
TEST_F(ReadingTest, DeserializeWithoutParamsOrRecordPointer) {
  ZQParams none;
  cSerializable* record = nullptr;
  EXPECT_EQ(kErrInvalidArgument, none.Deserialize(&record, cTaskRunAs::eSerId));
  Ref<ZQPAR::Params> params = NewParams();
  ZQParams context(params.get(), 0);
  EXPECT_EQ(kErrInvalidArgument, context.Deserialize(nullptr, cTaskRunAs::eSerId));
}

// --- the depth bound ---

// Settings holding settings, levels deep.
Ref<ZQPAR::Params> NestedSettings(int levels) {
  // Each level names its type, because the field that holds the next one does not fix it. The top
  // has no id, as it is read into a record the test supplies.
  Ref<ZQPAR::Params> top = NewParams();
  ZQPAR::Params* at = top.get();
  for (int i = 0; i < levels; ++i) {
    at = PutParams(at, L"settings");
    PutInt(at, L"unique_id", static_cast<long>(cTaskSettings::eSerId));
    PutInt(at, L"enabled", i);
  }
  return top;
}

TEST_F(ReadingTest, NestingIsBoundedAt64Levels) {
  const size_t blocks = Blocks();
  {
    // The top record is not counted: 64 settings below it are still within the limit.
    Ref<ZQPAR::Params> params = NestedSettings(64);
    cTaskSettings record;
    EXPECT_EQ(0, ReadInto(params.get(), record));
    EXPECT_NE(nullptr, record.held.get());
  }
  EXPECT_EQ(blocks, Blocks());
  {
    // The 65th level is left where it was, as a field no record took.
    Ref<ZQPAR::Params> params = NestedSettings(65);
    cTaskSettings record;
    EXPECT_EQ(0, ReadInto(params.get(), record));
    // Follows the held records from the first one below the top, so the count is 64 when the 65th
    // was left out.
    uint32_t depth = 0;
    for (const cSerializable* at = record.held.get(); at != nullptr;
         at = static_cast<const cTaskSettings*>(at)->held.get())
      ++depth;
    EXPECT_EQ(64u, depth);
    EXPECT_TRUE(HasTrace("300 CNV\tZQParams::DeserializeMember. nesting deeper than 64 levels"));
    EXPECT_TRUE(Listed(list_, cTaskSettings::eSerId, "settings"));
  }
  EXPECT_EQ(blocks, Blocks());
}

TEST_F(ReadingTest, DeepProfileListsAndDeepPruningStop) {
  Ref<ZQPAR::Params> params = NewParams();
  ZQPAR::Params* at = params.get();
  // Each turn adds three levels, so the tree is 600 levels deep.
  for (int i = 0; i < 200; ++i) at = PutParams(PutParams(PutParams(at, L"profiles"), L"list"), L"child");
  cProfileEx root;
  EXPECT_EQ(0, ReadInto(params.get(), root));
  uint32_t depth = 0;
  // Goes down as long as a profile has exactly one child. Only a range is checked, more than 10
  // and fewer than 64 profiles, which leaves open how many levels one child costs.
  for (const cProfileEx* p = &root; p->profiles.list.size() == 1; p = p->profiles.list[0].get()) ++depth;
  EXPECT_GT(depth, 10u);
  EXPECT_LT(depth, 64u);
  EXPECT_TRUE(HasTrace("300 CNV\tZQParams::DeserializeProfileVector. nesting deeper than 64 levels"));

  ZQParams context(params.get(), 0);
  // The tree holds nothing but empty levels, yet the answer is false: pruning stops at the limit
  // and leaves the part below it, so the levels above are not empty either.
  EXPECT_FALSE(context.RemoveEmptySubParams());
  EXPECT_TRUE(HasTrace("300 CNV\tZQParams::RemoveEmptySubParams. nesting deeper than 64 levels"));
}

// --- sub-Params found or created ---

TEST_F(ReadingTest, AValuePartCreatedInAnEmptyParentIsNotMandatory) {
  Ref<ZQPAR::Params> parent = NewParams();
  // Taken to show that the parent's count does not change although two values are added to it, so
  // the call keeps no reference to the parent.
  const long count = CountOf(parent.get());
  ZQPAR::Params* out = nullptr;
  // The value part is created in an empty parent, so the call adds the mark "ZQPRSS_Mnd" with
  // false beside it and completes the wrapper.
  ZQPAR::Params* created = GetOrCreateSubParams(&out, L"ZQPRSS_Val", parent.get(), true);
  ASSERT_NE(nullptr, created);
  EXPECT_EQ(created, out);
  Ref<ZQPAR::Params> hold(created);
  EXPECT_EQ(count, CountOf(parent.get()));
  EXPECT_EQ(Lines({L"+--- (Params)", L"    +---ZQPRSS_Val (Params)", L"    +---ZQPRSS_Mnd = false"}),
            Dump(parent.get()));

  ZQPAR::Params* again = nullptr;
  // The second call finds the same Params. It gives out another reference, so it needs a Ref of
  // its own.
  Ref<ZQPAR::Params> again_hold(GetOrCreateSubParams(&again, L"ZQPRSS_Val", parent.get(), false));
  EXPECT_EQ(created, again);
  EXPECT_EQ(count, CountOf(parent.get()));
}

TEST_F(ReadingTest, NoSubParamsLeavesTheOutValueAlone) {
  Ref<ZQPAR::Params> parent = NewParams();
  PutString(parent.get(), L"text", L"x");
  // A made-up address that is never followed. It shows that the out value is not touched at all on
  // failure, not even set to null.
  ZQPAR::Params* sentinel = reinterpret_cast<ZQPAR::Params*>(0x1234);
  ZQPAR::Params* out = sentinel;
  // A value that is not a Params is neither opened nor replaced, although creating is allowed
  // here.
  EXPECT_EQ(nullptr, GetOrCreateSubParams(&out, L"text", parent.get(), true));
  EXPECT_EQ(nullptr, GetOrCreateSubParams(&out, L"missing", parent.get(), false));
  EXPECT_EQ(sentinel, out);
  EXPECT_FALSE(parent->HasValue(L"missing"));
  ZQPAR::Params* other = nullptr;
  // Here the parent already holds a text and the name is not that of a value part, so no mandatory
  // mark is added.
  Ref<ZQPAR::Params> hold(GetOrCreateSubParams(&other, L"other", parent.get(), true));
  EXPECT_NE(nullptr, other);
  EXPECT_FALSE(parent->HasValue(L"ZQPRSS_Mnd"));
}

TEST_F(ReadingTest, AnAgentErrorWhileCreatingIsReported) {
  // Drops reports and prepared failures left by earlier use, so that exactly one report can be
  // expected below.
  ZqmxstdControl()->Reset();
  Ref<ZQPAR::Params> parent = NewParams();
  const long count = CountOf(parent.get());
  // The sub-Params can still be made, but storing it in the parent fails. The call must report the
  // agent's error and return null, not let it reach the test.
  ZqmxstdControl()->FailNext(qvr::testbed::agent_sdk::Operation::ParamsSetValue, ZQSTDERR_NO_MEMORY);
  ZQPAR::Params* out = nullptr;
  EXPECT_EQ(nullptr, GetOrCreateSubParams(&out, L"ZQPRSS_Val", parent.get(), true));
  EXPECT_EQ(nullptr, out);
  EXPECT_EQ(count, CountOf(parent.get()));
  const auto reports = ZqmxstdControl()->FailureReports();
  ASSERT_EQ(1u, reports.size());
  EXPECT_EQ(5, reports[0].severity);
  EXPECT_EQ(ZQSTDERR_NO_MEMORY, reports[0].code);
  ZqmxstdControl()->Reset();
}

TEST_F(ReadingTest, ARecordStringBecomesAString16) {
  string16_t target(L"old");
  RecStringToString16(target, cRecString(L"new text"));
  EXPECT_STREQ(L"new text", target.c_str());
  // An empty record string must empty the target; leaving the earlier text there would pass for a
  // value that was read.
  RecStringToString16(target, cRecString());
  EXPECT_STREQ(L"", target.c_str());
}

}  // namespace
