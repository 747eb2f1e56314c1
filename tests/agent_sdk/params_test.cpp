/*
 * Checks the SDK's parameter tree, a store of named, reference-counted values that keeps insertion
 * order and matches names exactly. Int and Str make values, IntOf reads one back, and ValueNames
 * gives the order to compare. Absent names, null arguments, deletes, deep clones and counting from
 * several threads are covered. The last test calls methods by slot number, so a changed order of
 * virtual methods shows there even though everything still compiles.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "sdk/agent/zqpar.h"
#include "tests/support/sdk_test_util.h"
#include "tests/support/vtable_slot.h"

namespace qvr::test {
namespace {

// The Ref returned owns the value. In a call such as SetValue(L"a", Int(1).get()) the temporary
// lives until the full expression ends, which is long enough for the tree to take its own
// reference.
Ref<ZQPAR::IntValue> Int(long v) {
  Ref<ZQPAR::IntValue> value;
  ZQPAR::CreateValue(v, value.out());
  return value;
}

Ref<ZQPAR::StringValue> Str(const wchar_t* text) {
  Ref<ZQPAR::StringValue> value;
  ZQPAR::CreateValue(text, value.out());
  return value;
}

long IntOf(ZQPAR::Params* params, const wchar_t* name) {
  Ref<ZQPAR::Value> value;
  EXPECT_TRUE(params->GetValueNoThrow(name, value.out())) << name;
  // -12345 stands for a missing value or one of another type, and no test stores it. A missing
  // name also fails at the check above, while a wrong type shows only when the caller compares the
  // result.
  if (!value || value->GetType() != ZQPAR::INT_T) return -12345;
  return As<ZQPAR::IntValue>(value.get())->GetValue();
}

TEST(Params, KeepsInsertionOrderAndReplacesInPlace) {
  auto params = NewParams();
  params->AddValue(L"b", Int(1).get());
  params->SetValue(L"a", Int(2).get());
  params->AddValue(L"c", Int(3).get());
  // "b" went in first and keeps that place with its new value; removing and adding it again would
  // give a, c, b.
  params->SetValue(L"b", Int(10).get());

  EXPECT_EQ((std::vector<std::wstring>{L"b", L"a", L"c"}), ValueNames(params.get()));
  EXPECT_EQ(10, IntOf(params.get(), L"b"));
}

TEST(Params, AddOfAPresentNameRaisesInvalidArgumentAndKeepsTheValue) {
  auto params = NewParams();
  params->AddValue(L"a", Int(1).get());
  CaughtError e = Catch([&] { params->AddValue(L"a", Int(2).get()); });
  EXPECT_TRUE(e.thrown);
  EXPECT_EQ(ZQSTDERR_INVALID_ARGUMENT, e.code);
  EXPECT_EQ("szName", e.param);
  EXPECT_EQ(1, IntOf(params.get(), L"a"));
}

TEST(Params, NamesAreCaseSensitive) {
  auto params = NewParams();
  params->SetValue(L"Name", Int(1).get());
  EXPECT_TRUE(params->HasValue(L"Name"));
  EXPECT_FALSE(params->HasValue(L"name"));
  // The other spelling adds a second entry instead of replacing the first.
  params->SetValue(L"name", Int(2).get());
  EXPECT_EQ(2u, ValueNames(params.get()).size());
}

TEST(Params, GetWithoutThrowingGivesFalseAndNullForAnAbsentName) {
  auto params = NewParams();
  // Starting from a marker shows that the call itself writes null for an absent name.
  ZQPAR::Value* out = reinterpret_cast<ZQPAR::Value*>(0x1234);
  EXPECT_FALSE(params->GetValueNoThrow(L"absent", &out));
  EXPECT_EQ(nullptr, out);
  // A null name or a null out pointer also gives false here, where GetValue, SetValue and AddValue
  // raise an error for a null argument.
  EXPECT_FALSE(params->GetValueNoThrow(nullptr, &out));
  EXPECT_FALSE(params->GetValueNoThrow(L"absent", nullptr));
}

TEST(Params, ThrowingGetRaisesObjectNotFoundAndLeavesTheOutValue) {
  auto params = NewParams();
  // The marker has to survive the throw, so a caller cannot rely on finding null in the pointer
  // after catching the error.
  ZQPAR::Value* out = reinterpret_cast<ZQPAR::Value*>(0x1234);
  CaughtError e = Catch([&] { params->GetValue(L"absent", &out); });
  EXPECT_EQ(ZQSTDERR_OBJECT_NOT_FOUND, e.code);
  EXPECT_EQ("ZQSTD", e.module);
  EXPECT_EQ(reinterpret_cast<ZQPAR::Value*>(0x1234), out);
}

TEST(Params, DeleteRemovesOnlyThatNameAndNeverThrows) {
  auto params = NewParams();
  params->AddValue(L"a", Int(1).get());
  params->AddValue(L"b", Int(2).get());
  EXPECT_TRUE(params->DeleteValue(L"a"));
  EXPECT_FALSE(params->DeleteValue(L"a"));
  EXPECT_FALSE(params->DeleteValue(nullptr));
  EXPECT_EQ((std::vector<std::wstring>{L"b"}), ValueNames(params.get()));
}

TEST(Params, NamesAreFoundAfterDeletesAndInTheirClonesInInsertionOrder) {
  auto params = NewParams();
  // Of the 200 names, the 67 multiples of 3 from 0 to 198 are deleted, which leaves 133. Adding
  // "0" back makes 134.
  const int count = 200;
  for (int i = 0; i < count; ++i) params->AddValue(std::to_wstring(i).c_str(), Int(i).get());
  for (int i = 0; i < count; i += 3) ASSERT_TRUE(params->DeleteValue(std::to_wstring(i).c_str())) << i;
  // The name was deleted above, so SetValue makes a new entry at the end and does not bring back
  // the old place.
  params->SetValue(L"0", Int(1000).get());  // back at the end
  std::vector<std::wstring> expected;
  for (int i = 0; i < count; ++i) {
    if (i % 3 != 0) expected.push_back(std::to_wstring(i));
  }
  expected.push_back(L"0");
  EXPECT_EQ(expected, ValueNames(params.get()));
  Ref<ZQPAR::Params> clone;
  params->Clone(clone.out());
  // The clone is made after the deletes and gets the same checks, so lookup by name has to work in
  // it as in the source.
  for (ZQPAR::Params* p : {params.get(), clone.get()}) {
    // Starts at 1 because "0" is a multiple of 3 that is present again, with the value 1000.
    for (int i = 1; i < count; ++i) {
      const std::wstring name = std::to_wstring(i);
      EXPECT_EQ(i % 3 != 0, p->HasValue(name.c_str())) << i;
      if (i % 3 != 0) EXPECT_EQ(i, IntOf(p, name.c_str())) << i;
    }
    EXPECT_EQ(1000, IntOf(p, L"0"));
  }
  EXPECT_EQ(expected, ValueNames(clone.get()));
}

TEST(Params, NullNameOrValueRaisesInvalidArgumentNamingIt) {
  auto params = NewParams();
  // Each call passes one null, and the error has to name that parameter. In the GetValue case "a"
  // is absent as well, yet the null out pointer is what gets reported, so arguments are checked
  // before the name is looked up.
  struct Case {
    const char* param;
    std::function<void()> call;
  } cases[] = {
      {"szName", [&] { params->SetValue(nullptr, Int(1).get()); }},
      {"pValue", [&] { params->SetValue(L"a", nullptr); }},
      {"szName", [&] { params->AddValue(nullptr, Int(1).get()); }},
      {"pValue", [&] { params->AddValue(L"a", nullptr); }},
      {"ppValue", [&] { params->GetValue(L"a", nullptr); }},
      {"ppParams", [&] { params->Clone(nullptr); }},
      {"ppObject", [&] { params->QueryInterface("ZQPAR::Params", nullptr); }},
  };
  for (auto& c : cases) {
    CaughtError e = Catch(c.call);
    EXPECT_EQ(ZQSTDERR_INVALID_ARGUMENT, e.code) << c.param;
    EXPECT_EQ(c.param, e.param);
  }
  // A refused call must not leave an entry behind.
  EXPECT_TRUE(ValueNames(params.get()).empty());
}

TEST(Params, CloneIsDeepAndIndependentOfItsSource) {
  auto params = NewParams();
  auto inner = NewParams();
  inner->SetValue(L"x", Int(1).get());
  Ref<ZQPAR::ParamsValue> innerValue;
  ZQPAR::CreateValue(inner.get(), innerValue.out());
  params->SetValue(L"inner", innerValue.get());
  params->SetValue(L"s", Str(L"text").get());

  Ref<ZQPAR::Params> copy;
  params->Clone(copy.out());

  // Change the copy's nested tree and its string; the source stays as it was.
  Ref<ZQPAR::Value> copiedInner;
  copy->GetValue(L"inner", copiedInner.out());
  ZQPAR::Params* copiedTree = As<ZQPAR::ParamsValue>(copiedInner.get())->GetValue();
  // A shallow clone would give the same nested tree here, and the change of x below would reach
  // the source.
  EXPECT_NE(inner.get(), copiedTree);
  copiedTree->SetValue(L"x", Int(2).get());
  Ref<ZQPAR::Value> copiedString;
  copy->GetValue(L"s", copiedString.out());
  // Alters the value object itself and does not replace the entry, so a value shared between the
  // two trees would change the source's text too.
  As<ZQPAR::StringValue>(copiedString.get())->SetValue(L"changed");

  EXPECT_EQ(1, IntOf(inner.get(), L"x"));
  Ref<ZQPAR::Value> sourceString;
  params->GetValue(L"s", sourceString.out());
  EXPECT_STREQ(L"text", As<ZQPAR::StringValue>(sourceString.get())->GetValue());
  EXPECT_EQ((std::vector<std::wstring>{L"inner", L"s"}), ValueNames(copy.get()));
}

TEST(Params, QueryInterfaceAnswersItsTwoNamesOnly) {
  auto params = NewParams();
  struct Case {
    const char* name;
    bool found;
  } cases[] = {{"ZQSTD::ZQBaseQI", true}, {"ZQPAR::Params", true}, {"zqpar::params", false}, {"ZQPAR::Value", false}};
  for (auto& c : cases) {
    // The out pointer is written either way: the object when the name is known, null when it is
    // not. Names match by exact case, so "zqpar::params" is unknown.
    void* out = reinterpret_cast<void*>(0x1234);
    EXPECT_EQ(c.found, params->QueryInterface(c.name, &out)) << c.name;
    EXPECT_EQ(c.found ? static_cast<void*>(params.get()) : nullptr, out) << c.name;
    // A successful query adds a reference, which is given back here.
    if (out) static_cast<ZQPAR::Params*>(out)->Release();
  }
}

TEST(Params, StoringTakesItsOwnReference) {
  auto params = NewParams();
  ZQPAR::IntValue* value = nullptr;
  ZQPAR::CreateValue(5L, &value);
  // CreateValue gave one reference and storing adds a second, so the Release below returns 1.
  params->SetValue(L"a", value);
  EXPECT_EQ(1, value->Release());  // the Params' reference remains
  EXPECT_EQ(5, IntOf(params.get(), L"a"));
}

TEST(Params, ReferencesMayBeCountedFromSeveralThreadsAtOnce) {
  auto params = NewParams();
  ZQPAR::Params* p = params.get();
  std::vector<std::thread> threads;
  // Four threads make 20000 AddRef and Release pairs each. A count that is not atomic could lose
  // updates and end on another number. The reference held by params keeps the count from reaching
  // zero while they run.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([p] {
      for (int i = 0; i < 20000; ++i) {
        p->AddRef();
        p->Release();
      }
    });
  // All threads must have ended before the count is read and before params goes out of scope.
  for (auto& t : threads) t.join();
  EXPECT_EQ(2, p->AddRef());
  EXPECT_EQ(1, p->Release());
}

// The slots other modules call by number.
TEST(ParamsSlots, FixedSlotsSitAtTheirNumbers) {
  auto params = NewParams();
  ZQPAR::Params* p = params.get();

  CallSlot<void>(p, 6, L"added", static_cast<ZQPAR::Value*>(Int(1).get()));  // add value
  CallSlot<void>(p, 7, L"set", static_cast<ZQPAR::Value*>(Int(2).get()));    // set value
  auto third = Int(3);
  // Adding a present name must fail, while setting it would replace the value; this tells slot 6
  // from slot 7.
  EXPECT_EQ(ZQSTDERR_INVALID_ARGUMENT,
            Catch([&] { CallSlot<void>(p, 6, L"added", static_cast<ZQPAR::Value*>(third.get())); }).code);

  ZQPAR::Value* got = nullptr;
  EXPECT_TRUE(CallSlot<bool>(p, 11, L"set", &got));  // get without throwing
  ASSERT_NE(nullptr, got);
  EXPECT_EQ(2, As<ZQPAR::IntValue>(got)->GetValue());
  got->Release();
  // The miss overwrites the pointer released above with null, so no stale pointer stays in it.
  EXPECT_FALSE(CallSlot<bool>(p, 11, L"absent", &got));
  EXPECT_EQ(nullptr, got);

  ZQPAR::Params* clone = nullptr;
  CallSlot<void>(p, 3, &clone);  // clone
  ASSERT_NE(nullptr, clone);
  EXPECT_NE(p, clone);
  EXPECT_EQ(2, IntOf(clone, L"set"));
  // The clone arrives with one reference, so this single Release ends it.
  EXPECT_EQ(0, CallSlot<long>(clone, 1));  // Release
  // AddRef and Release as a pair leave p with the one reference that params owns.
  EXPECT_EQ(2, CallSlot<long>(p, 0));      // AddRef
  EXPECT_EQ(1, CallSlot<long>(p, 1));
}

}  // namespace
}  // namespace qvr::test
