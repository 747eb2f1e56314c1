// Trees the agent might send, made by a seeded generator from the records'
// own field tables and then spoilt: values of every type at every name,
// "unique_id" values chosen at random, huge arrays, deep nesting, names left
// out and names added. Each tree is read into each product record type
// under the callers' flag combinations; nothing may crash, every result is
// 0 or a failure the converter defines, and nothing is left behind.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <random>
#include <set>
#include <string>

#include "common/converter.h"
#include "common/params_helpers.h"
#include "common/records/framework_services.h"
#include "common/records/profile_records.h"
#include "testbed/agent_sdk/control.h"
#include "tests/common/converter_fixture.h"
#include "tests/common/record_filler.h"

namespace {

using qvr::test::Ref;

// Reads seeded random Params trees into records with ZQParams::Deserialize and checks what comes
// back. For each record type in each round the test takes a tree from TreeGenerator, reads it,
// looks through the result with MisplacedRecord, writes it back and destroys it, then compares
// live heap blocks and agent objects with counts taken at the start. The generator walks the
// record descriptors: Level, FieldValue, ElementValue and ChildList call one another, with a depth
// count to curb the recursion. The test's own choices draw from the same engine, so an added or
// moved draw changes the trees after it.
const uint32_t kFlagSets[] = {0, 0x1, 0x18, 0x20, 0x21, 0x3, 0x81, 0x83, 0x23};

// Both directions are held to this set: the result of reading a tree and the result of writing the
// record back. A new failure code in the converter has to be added here, or the test fails on the
// first tree that meets it.
const std::set<int32_t> kResults = {
    0,
    static_cast<int32_t>(0x80000041),  // an agent's array that does not fit
    static_cast<int32_t>(0x80000042),  // a text kept in the record itself
    static_cast<int32_t>(0x80000046),  // no type, no record, too deep
    static_cast<int32_t>(0x8000004C),  // no "unique_id" where one is needed
    static_cast<int32_t>(0x8000005C),  // a binary value too long
    static_cast<int32_t>(0x800000C0),  // a value of the wrong kind
    static_cast<int32_t>(0x800000C5),  // a top-level type without a descriptor
};

// The generator picks from this table with Below(10), written as a number in two places, so a name
// added here is not drawn until both are changed. The marks and "unique_id" are among the names,
// so a stray value can land where the converter looks for its own.
const wchar_t* const kStrayNames[] = {L"unique_id", L"ZQPRSS_Val", L"ZQPRSS_Mnd", L"ZQPRSS_ValLck", L"value",
                                      L"stray",     L"",           L"list",       L"settings",      L"0000"};

class TreeGenerator {
 public:
  explicit TreeGenerator(uint32_t seed) : m_random(seed) {}

  // Gives a number from 0 to n - 1. For n of 0 it answers 0 without a draw, which keeps the modulo
  // from dividing by zero.
  uint32_t Below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(m_random() % n); }
  // True about once in n calls; OneIn(1) is true each time.
  bool OneIn(uint32_t n) { return Below(n) == 0; }

  // A tree for a record of serid: its fields, spoilt.
  Ref<ZQPAR::Params> Tree(uint32_t serid, bool topUniqueId) {
    Ref<ZQPAR::Params> params;
    ZQPAR_CreateParams(params.out());
    if (topUniqueId) PutUniqueId(params.get(), serid);
    if (OneIn(40)) {
      // Gives 70 to 129 levels, past the 64 that the converter's depth trace names. The check on
      // tooDeep at the end of the test relies on trees of such depth.
      DeepChain(params.get(), 70 + Below(60));
    } else {
      Level(params.get(), serid, 0);
    }
    return params;
  }

 private:
  // Null stands for a simple type, for a serid the framework does not know, and for a lookup that
  // succeeds without giving a descriptor. Callers test for null before they use the fields.
  static const cSerDescriptor* DescriptorOf(uint32_t serid) {
    const cSerDescriptor* descriptor = nullptr;
    if (serid <= kSerTypeMaxSimple || qvr::records::FindDescriptor(serid, &descriptor) < 0) return nullptr;
    return descriptor;
  }

  // Of six equal chances, one keeps the declared type, one takes any 32-bit number, one a number
  // below 0x43, one kSerIdBase, and the last two a real product type. The real ones are what tests
  // whether a known record of the wrong type is refused.
  uint32_t AnySerId(uint32_t declared) {
    switch (Below(6)) {
      case 0:
        return declared;
      case 1:
        return static_cast<uint32_t>(m_random());
      case 2:
        return Below(0x43);
      case 3:
        return kSerIdBase;
      default:
        return qvr::test::kProductRecordTypes[Below(std::size(qvr::test::kProductRecordTypes))];
    }
  }

  // One time in five the id is a value of any type instead of an integer. Both kinds go through
  // Set, so the id may also arrive inside a policy wrapper.
  void PutUniqueId(ZQPAR::Params* params, uint32_t declared) {
    if (OneIn(5)) {
      Ref<ZQPAR::Value> wrong(AnyValue(0));
      Set(params, L"unique_id", wrong.get());
    } else {
      Ref<ZQPAR::IntValue> id;
      ZQPAR::CreateValue(static_cast<long>(AnySerId(declared)), id.out());
      Set(params, L"unique_id", id.get());
    }
  }

  // Stores value under name, in about one case of six inside a policy wrapper. The caller keeps
  // its own reference and must release it. A null value is ignored, so callers need not check what
  // a generator method gave them.
  void Set(ZQPAR::Params* params, const std::wstring& name, ZQPAR::Value* value) {
    if (value == nullptr) return;
    if (OneIn(6)) {
      // A policy wrapper, sometimes with marks of the wrong type.
      Ref<ZQPAR::Params> wrapper;
      ZQPAR_CreateParams(wrapper.out());
      // One wrapper in eight has marks but no value part, a shape the converter must survive too.
      if (!OneIn(8)) wrapper->SetValue(L"ZQPRSS_Val", value);
      // Ref takes over the reference that AnyValue or Bool returns. The depth starts again at 0
      // here, so a mark of the wrong type can itself be a whole tree, however deep the wrapped
      // value sits.
      Ref<ZQPAR::Value> mark(OneIn(4) ? AnyValue(0) : Bool());
      if (mark) wrapper->SetValue(L"ZQPRSS_Mnd", mark.get());
      Ref<ZQPAR::Value> lock(OneIn(4) ? AnyValue(0) : Bool());
      if (lock && OneIn(2)) wrapper->SetValue(L"ZQPRSS_ValLck", lock.get());
      Ref<ZQPAR::ParamsValue> wrapped;
      ZQPAR::CreateValue(wrapper.get(), wrapped.out());
      params->SetValue(name.c_str(), wrapped.get());
      return;
    }
    params->SetValue(name.c_str(), value);
  }

  ZQPAR::Value* Bool() {
    ZQPAR::BoolValue* value = nullptr;
    ZQPAR::CreateValue(OneIn(2), &value);
    return value;
  }

  // A value of a random type, with a reference for the caller.
  ZQPAR::Value* AnyValue(uint32_t depth) { return ValueOfType(1 + Below(11), depth); }

  // Makes a value of one agent type and hands its reference to the caller. A type without a case
  // of its own falls to the default and becomes an array.
  ZQPAR::Value* ValueOfType(uint32_t type, uint32_t depth) {
    switch (type) {
      case ZQPAR::STRING_T: {
        // One text in ten has 3000 characters, the others 0 to 11, so empty texts occur as well.
        // One letter is repeated throughout.
        std::wstring text(OneIn(10) ? 3000 : Below(12), L'a' + static_cast<wchar_t>(Below(26)));
        ZQPAR::StringValue* value = nullptr;
        ZQPAR::CreateValue(text.c_str(), &value);
        return value;
      }
      case ZQPAR::BOOL_T:
        return Bool();
      case ZQPAR::INT_T: {
        ZQPAR::IntValue* value = nullptr;
        ZQPAR::CreateValue(static_cast<long>(m_random()), &value);
        return value;
      }
      case ZQPAR::LONG_T: {
        ZQPAR::LongValue* value = nullptr;
        // The shift makes most numbers too big for 32 bits: a draw of 0x1000 already gives
        // 0x100000000.
        ZQPAR::CreateValue(static_cast<long long>(m_random()) << 20, &value);
        return value;
      }
      case ZQPAR::DATETIME_T: {
        ZQPAR::DateTimeValue* value = nullptr;
        // The mask clears the top bit, so the number given as a time is not negative.
        ZQPAR::CreateValue(static_cast<long>(m_random() & 0x7FFFFFFF), &value);
        return value;
      }
      case ZQPAR::DATE_T: {
        ZQPAR::DateValue* value = nullptr;
        ZQPAR::Date date{};
        ZQPAR::CreateValue(date, &value);
        return value;
      }
      case ZQPAR::BINARY_T: {
        // One binary in eight has 70000 bytes, more than a 16-bit size can count; the others have
        // 0 to 39.
        std::string bytes(OneIn(8) ? 70000 : Below(40), static_cast<char>(m_random()));
        ZQPAR::BinaryValue* value = nullptr;
        ZQPAR::CreateValue(bytes.data(), static_cast<unsigned long>(bytes.size()), &value);
        return value;
      }
      case ZQPAR::FLOAT_T: {
        ZQPAR::FloatValue* value = nullptr;
        ZQPAR::CreateValue(1.5f, &value);
        return value;
      }
      case ZQPAR::DOUBLE_T: {
        ZQPAR::DoubleValue* value = nullptr;
        ZQPAR::CreateValue(2.5, &value);
        return value;
      }
      case ZQPAR::PARAMS_T: {
        Ref<ZQPAR::Params> params;
        ZQPAR_CreateParams(params.out());
        // A Params at depth 4 or more stays empty, which ends this branch of the recursion. Above
        // that it gets up to three values, and two of them may draw the same name.
        if (depth < 4) {
          for (uint32_t i = Below(4); i > 0; --i) {
            Ref<ZQPAR::Value> inner(AnyValue(depth + 1));
            Set(params.get(), kStrayNames[Below(10)], inner.get());
          }
        }
        ZQPAR::ParamsValue* value = nullptr;
        ZQPAR::CreateValue(params.get(), &value);
        return value;
      }
      default: {
        ZQPAR::ArrayValue* array = params_helpers::CreateArrayValue();
        const uint32_t size = Below(4);
        array->SetSize(size);
        // At depth 4 or more the array keeps its size but its slots stay unset, so the converter
        // meets items that are not there.
        for (uint32_t i = 0; i < size && depth < 4; ++i) {
          Ref<ZQPAR::Value> item(AnyValue(depth + 1));
          // One item in four is built and then dropped by its Ref, leaving a gap between filled
          // slots.
          if (!OneIn(4)) array->SetAt(i, item.get());
        }
        return array;
      }
    }
  }

  // The value a field of entry expects, made well.
  ZQPAR::Value* FieldValue(const cSerFieldDesc& entry, uint32_t depth) {
    if ((entry.flags & kSerFlagVector) != 0) {
      // Only a stream vector of simple elements is given as binary. One of records goes on to the
      // array below.
      if ((entry.flags & kSerFlagStreamVector) != 0 && entry.type <= kSerTypeMaxSimple) {
        return ValueOfType(ZQPAR::BINARY_T, depth);
      }
      // A vector of child profiles is not an array in the tree but a Params whose value names are
      // the children's names.
      if (entry.type == cProfileEx::eSerId) return ChildList(depth);
      ZQPAR::ArrayValue* array = params_helpers::CreateArrayValue();
      // The size decides below whether a huge array is allowed. With 256 bytes an element,
      // 0x00FFFFFF elements take 4294967040 bytes and still fit in 32 bits; with 257 they take
      // 4311744255 and do not.
      const uint32_t element = (entry.flags & kSerFlagPointer) != 0 ? 4 : qvr::records::SimpleTypeSize(entry.type);
      // Huge only where the size overflows; elsewhere large enough to hurt.
      const uint32_t size = OneIn(30) ? (element > 256 ? 0x00FFFFFF : 300) : Below(4);
      array->SetSize(size);
      // At most four slots are filled whatever the size, so a huge array costs the generator no
      // more than a small one.
      for (uint32_t i = 0; i < size && i < 4; ++i) {
        Ref<ZQPAR::Value> item(OneIn(5) ? AnyValue(depth + 1) : ElementValue(entry, depth + 1));
        if (item) array->SetAt(i, item.get());
      }
      return array;
    }
    return ElementValue(entry, depth);
  }

  // Makes one element or one plain field. A record type becomes a Params filled by Level, a simple
  // type a value of the agent type that matches it.
  ZQPAR::Value* ElementValue(const cSerFieldDesc& entry, uint32_t depth) {
    if (entry.type > kSerTypeMaxSimple) {
      Ref<ZQPAR::Params> params;
      ZQPAR_CreateParams(params.out());
      uint32_t serid = entry.type;
      if ((entry.flags & kSerFlagPointer) != 0 || OneIn(10)) {
        serid = AnySerId(entry.type);
        Ref<ZQPAR::IntValue> id;
        ZQPAR::CreateValue(static_cast<long>(serid), id.out());
        // One id in ten is left out although the fields below still follow the type that was
        // picked, so the reader has to cope with fields of a type nobody named.
        if (!OneIn(10)) params->SetValue(L"unique_id", id.get());
        // A serid without a descriptor has no fields to write. The declared type supplies them
        // instead, while "unique_id" still holds the odd number.
        if (DescriptorOf(serid) == nullptr) serid = entry.type;
      }
      if (depth < 5) Level(params.get(), serid, depth + 1);
      ZQPAR::ParamsValue* value = nullptr;
      ZQPAR::CreateValue(params.get(), &value);
      return value;
    }
    const uint32_t wanted = ZQParams::VdType2WnaType(entry.type);
    // A zero answer means there is no agent type for this field type; an integer is given in its
    // place so that the name still appears in the tree.
    return ValueOfType(wanted == 0 ? static_cast<uint32_t>(ZQPAR::INT_T) : wanted, depth);
  }

  // Builds the Params form of a child list with up to three children. From depth 4 on the list is
  // empty.
  ZQPAR::Value* ChildList(uint32_t depth) {
    Ref<ZQPAR::Params> list;
    ZQPAR_CreateParams(list.out());
    for (uint32_t i = depth < 4 ? Below(4) : 0; i > 0; --i) {
      // Only five names and the empty one are possible, so two children of a list can get the same
      // name.
      std::wstring name = OneIn(6) ? std::wstring() : L"child" + std::to_wstring(Below(5));
      Ref<ZQPAR::Params> child;
      ZQPAR_CreateParams(child.out());
      // The depth grows by two because the list and the child are each a level of the tree.
      Level(child.get(), cProfileEx::eSerId, depth + 2);
      Ref<ZQPAR::ParamsValue> value;
      ZQPAR::CreateValue(child.get(), value.out());
      if (OneIn(8)) {
        Ref<ZQPAR::Value> stray(AnyValue(depth + 1));
        list->SetValue(name.c_str(), stray.get());
      } else {
        list->SetValue(name.c_str(), value.get());
      }
    }
    ZQPAR::ParamsValue* value = nullptr;
    ZQPAR::CreateValue(list.get(), &value);
    return value;
  }

  // Writes the fields of serid into params, one draw for each named field: 0 leaves it out, 1
  // gives it a value of any type, and 2 to 9 give it the value it expects.
  void Level(ZQPAR::Params* params, uint32_t serid, uint32_t depth) {
    const cSerDescriptor* descriptor = DescriptorOf(serid);
    if (descriptor == nullptr || descriptor->fields == nullptr) return;
    for (const cSerFieldDesc* entry = descriptor->fields; !entry->IsEnd(); ++entry) {
      // An unnamed base has no sub-Params of its own: its fields go into the same Params at the
      // same depth.
      if ((entry->flags & kSerFlagBase) != 0 && !entry->HasName()) {
        Level(params, entry->type, depth);
        continue;
      }
      if (!entry->HasName()) continue;
      const std::wstring name(entry->name, entry->name + std::strlen(entry->name));
      const uint32_t choice = Below(10);
      if (choice == 0) continue;  // left out
      Ref<ZQPAR::Value> value(choice == 1 ? AnyValue(depth) : FieldValue(*entry, depth));
      Set(params, name, value.get());
    }
    // One level in three gets a value more, which can be a second "unique_id" or a loose policy
    // mark.
    if (OneIn(3)) {
      Ref<ZQPAR::Value> extra(AnyValue(depth));
      Set(params, kStrayNames[Below(10)], extra.get());
    }
  }

  // Records holding records holding records, far deeper than any product tree.
  void DeepChain(ZQPAR::Params* params, uint32_t levels) {
    // The table has six names and is drawn from with Below(6); keep the two in step.
    static const wchar_t* const kHolders[] = {L"settings", L"cfg", L"profiles", L"list", L"child", L"smode"};
    ZQPAR::Params* at = params;
    for (uint32_t i = 0; i < levels; ++i) {
      Ref<ZQPAR::Params> sub;
      ZQPAR_CreateParams(sub.out());
      Ref<ZQPAR::IntValue> id;
      ZQPAR::CreateValue(static_cast<long>(OneIn(2) ? cTaskSettings::eSerId : cLocalMobileSettings::eSerId), id.out());
      sub->SetValue(L"unique_id", id.get());
      Ref<ZQPAR::ParamsValue> value;
      ZQPAR::CreateValue(sub.get(), value.out());
      at->SetValue(kHolders[Below(6)], value.get());
      // The next level is borrowed from its parent. It must already be stored there, because sub
      // and value give up their references at the end of each turn.
      at = value->GetValue();
    }
  }

  std::mt19937 m_random;
};

// The path of the first held record whose type its field does not declare,
// or empty: the agent's "unique_id" must never put a record where the
// product expects another type.
std::string MisplacedRecord(const cSerializable* record, uint32_t serid, const std::string& path) {
  // Walks the record's memory by its descriptor, depth first, and stops at the first misplaced
  // record. A type without fields gives an empty path, as nothing below it can be wrong.
  const cSerDescriptor* descriptor = nullptr;
  if (serid <= kSerTypeMaxSimple || qvr::records::FindDescriptor(serid, &descriptor) < 0 || descriptor == nullptr ||
      descriptor->fields == nullptr) {
    return "";
  }
  const char* base = reinterpret_cast<const char*>(record);
  for (const cSerFieldDesc* entry = descriptor->fields; !entry->IsEnd(); ++entry) {
    if (entry->type <= kSerTypeMaxSimple) continue;
    const std::string at = path + "/" + (entry->HasName() ? entry->name : "(base)");
    const bool byPointer = (entry->flags & kSerFlagPointer) != 0;
    auto check = [&](const cSerializable* held, uint32_t declared) -> std::string {
      if (held == nullptr) return "";
      // A field declared as kSerIdBase takes a record of any type. Elsewhere a derived record is
      // fine, as IsBasedOn accepts it.
      if (byPointer && declared != kSerIdBase && !held->IsBasedOn(declared)) return at;
      // A record held by pointer is walked by its real type. An embedded one must be walked by the
      // declared type: for a base part GetSerId names the whole derived record, and the walk would
      // enter the same fields again without end.
      return MisplacedRecord(held, byPointer ? held->GetSerId() : declared, at);
    };
    std::string found;
    if ((entry->flags & kSerFlagVector) != 0) {
      // Mirrors the memory of a cVector and must keep its layout. The counts are in bytes: 12 used
      // bytes of 4-byte pointers are 3 elements.
      struct Chunk {
        const char* data;
        uint32_t used;
        uint32_t allocated;
      };
      const Chunk& chunk = *reinterpret_cast<const Chunk*>(base + entry->offset);
      const uint32_t size = byPointer ? 4 : qvr::records::SimpleTypeSize(entry->type);
      for (uint32_t i = 0; found.empty() && chunk.data != nullptr && i < chunk.used / size; ++i) {
        const char* element = chunk.data + i * size;
        found = check(byPointer ? *reinterpret_cast<cSerializable* const*>(element)
                                : reinterpret_cast<const cSerializable*>(element),
                      entry->type);
      }
    } else {
      const char* member = base + entry->offset;
      found = check(
          byPointer ? *reinterpret_cast<cSerializable* const*>(member) : reinterpret_cast<const cSerializable*>(member),
          entry->type);
    }
    if (!found.empty()) return found;
  }
  return "";
}

class GeneratedInputTest : public qvr::test::ConverterFixture {};

TEST_F(GeneratedInputTest, MalformedTreesNeverCrashLeakOrChooseWrongly) {
  // Both counts are taken before the first tree and compared after each one, so a leak is reported
  // with the round and serid that caused it.
  const size_t blocks = LiveBlocks();
  const long sdkObjects = ZqmxstdControl()->LiveObjects();
  TreeGenerator generator(0x5EED0016);
  uint32_t trees = 0;
  std::set<int32_t> seen;
  for (int round = 0; round < 60; ++round) {
    for (uint32_t serid : qvr::test::kProductRecordTypes) {
      SCOPED_TRACE(::testing::Message() << "round " << round << " serid 0x" << std::hex << serid);
      // In these trees the record type is to come from the "unique_id" at the top, so Deserialize
      // is asked for kSerIdBase and no record is passed in.
      const bool fromUniqueId = generator.OneIn(4);
      Ref<ZQPAR::Params> tree = generator.Tree(serid, fromUniqueId);
      const uint32_t flags = kFlagSets[generator.Below(sizeof(kFlagSets) / sizeof(kFlagSets[0]))];
      cTYUnsupportedFields list;
      cSerializable* record = nullptr;
      // Sometimes into a filled record of the caller's, sometimes into a new one.
      if (!fromUniqueId && generator.OneIn(3)) {
        ASSERT_EQ(0, qvr::records::CreateRecord(serid, &record));
        uint32_t fill = generator.Below(1000);
        qvr::test::FillRecord(record, serid, fill);
      }
      // Kept to show that a failed read leaves the caller's pointer as it was, whether null or a
      // filled record.
      cSerializable* const given = record;
      {
        ZQParams context(tree.get(), flags, nullptr, &list);
        const int32_t result = context.Deserialize(&record, fromUniqueId ? kSerIdBase : serid);
        seen.insert(result);
        EXPECT_EQ(1u, kResults.count(result)) << std::hex << result;
        if (result < 0) {
          EXPECT_EQ(given, record);
        } else {
          ASSERT_NE(nullptr, record);
        }
        if (generator.OneIn(2)) context.RemoveEmptySubParams();
      }
      if (record != nullptr) {
        // The record's own type is used, since one chosen by "unique_id" need not be the serid of
        // this turn.
        EXPECT_EQ("", MisplacedRecord(record, record->GetSerId(), ""));
        // What was read is a sound record: it converts back and is destroyed cleanly.
        ZQParams back(nullptr, flags & 0x1F);
        const int32_t written = back.Serialize(record);
        EXPECT_EQ(1u, kResults.count(written)) << std::hex << written;
        qvr::records::DestroyRecord(record);
      }
      // The list holds heap blocks of its own, so it has to be emptied before the blocks are
      // counted.
      list.fields.clear();
      tree.reset();
      ++trees;
      ASSERT_EQ(blocks, LiveBlocks());
      ASSERT_EQ(sdkObjects, ZqmxstdControl()->LiveObjects());
      ASSERT_EQ(0u, control_->HeapMisuses());
    }
  }
  // With 60 rounds this needs at least 51 record types, so a table cut short by mistake fails
  // here.
  EXPECT_GT(trees, 3000u);
  // The generator reached success and the failures that matter.
  EXPECT_EQ(1u, seen.count(0));
  EXPECT_EQ(1u, seen.count(static_cast<int32_t>(0x800000C0)));
  // ... and the refusals the agent's trees must meet.
  size_t refused = 0;
  size_t tooDeep = 0;
  for (const auto& line : control_->TraceLines()) {
    if (line.text.find("refused for") != std::string::npos) ++refused;
    if (line.text.find("nesting deeper than 64 levels") != std::string::npos) ++tooDeep;
  }
  EXPECT_GT(refused, 0u);
  EXPECT_GT(tooDeep, 0u);
  // The refusals counted above were expected, so their lines are dropped before the fixture ends.
  control_->ClearTraceLines();
}

}  // namespace
