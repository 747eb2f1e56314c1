/*
 * Checks the SDK's parameter values: creation through the factory and through CreateValue, and the
 * array value that holds other values. Many calls go through CallSlot with a bare vtable slot
 * number instead of the method's name, so the tests pin the binary layout as well as the
 * behaviour. Reordering the virtual methods in the SDK header would break these calls even where
 * the named ones still compile.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "sdk/agent/zqpar.h"
#include "tests/support/sdk_test_util.h"
#include "tests/support/vtable_slot.h"

namespace qvr::test {
namespace {

Ref<ZQPAR::ValuesFactory> Factory() {
  Ref<ZQPAR::ValuesFactory> factory;
  ZQPAR_CreateValuesFactory(factory.out());
  return factory;
}

// Each factory slot creates the type whose code is the slot number minus 1;
// the value reports its code through slot 2.
TEST(ValuesFactory, EachSlotCreatesTheTypeOfItsCode) {
  auto factory = Factory();
  // A type code doubles as a position: code 11 is created by slot 12, the slot that the array test
  // below calls directly.
  for (int type = ZQPAR::STRING_T; type <= ZQPAR::ARRAY_T; ++type) {
    ZQPAR::Value* value = nullptr;
    CallSlot<void>(factory.get(), type + 1, &value);
    ASSERT_NE(nullptr, value) << type;
    EXPECT_EQ(type, CallSlot<long>(value, 2)) << type;
    // Release returns the remaining count, so 0 shows that the factory handed over the sole
    // reference and kept none.
    EXPECT_EQ(0, value->Release()) << type;
  }
}

TEST(CreateValue, EachTypeKeepsWhatItWasCreatedWith) {
  Ref<ZQPAR::StringValue> s;
  ZQPAR::CreateValue(L"text", s.out());
  EXPECT_EQ(ZQPAR::STRING_T, s->GetType());
  EXPECT_STREQ(L"text", CallSlot<const wchar_t*>(s.get(), 7));

  Ref<ZQPAR::BoolValue> b;
  ZQPAR::CreateValue(true, b.out());
  EXPECT_EQ(ZQPAR::BOOL_T, b->GetType());
  EXPECT_TRUE(b->GetValue());

  Ref<ZQPAR::IntValue> i;
  ZQPAR::CreateValue(-7L, i.out());
  EXPECT_EQ(ZQPAR::INT_T, i->GetType());
  EXPECT_EQ(-7, CallSlot<long>(i.get(), 6));

  Ref<ZQPAR::LongValue> l;
  // The number needs more than 32 bits, so a value cut down to a 32-bit long would not compare
  // equal.
  ZQPAR::CreateValue(0x123456789ALL, l.out());
  EXPECT_EQ(ZQPAR::LONG_T, l->GetType());
  EXPECT_EQ(0x123456789ALL, l->GetValue());

  Ref<ZQPAR::DateTimeValue> t;
  ZQPAR::CreateValue(1767225600L, t.out());
  EXPECT_EQ(ZQPAR::DATETIME_T, t->GetType());
  EXPECT_EQ(1767225600L, t->GetValue());

  Ref<ZQPAR::DateValue> d;
  ZQPAR::CreateValue(ZQPAR::Date{2026, 12, 26}, d.out());
  EXPECT_EQ(ZQPAR::DATE_T, d->GetType());
  EXPECT_EQ(26, d->GetValue().day);

  const unsigned char bytes[] = {1, 2, 3};
  Ref<ZQPAR::BinaryValue> bin;
  ZQPAR::CreateValue(bytes, sizeof bytes, bin.out());
  EXPECT_EQ(ZQPAR::BINARY_T, bin->GetType());
  EXPECT_EQ(3u, CallSlot<unsigned long>(bin.get(), 8));
  void* data = CallSlot<void*>(bin.get(), 7);
  EXPECT_NE(static_cast<const void*>(bytes), data);  // copied
  EXPECT_EQ(0, std::memcmp(bytes, data, 3));

  Ref<ZQPAR::FloatValue> f;
  ZQPAR::CreateValue(1.5f, f.out());
  EXPECT_EQ(ZQPAR::FLOAT_T, f->GetType());
  EXPECT_EQ(1.5f, f->GetValue());

  Ref<ZQPAR::DoubleValue> dbl;
  ZQPAR::CreateValue(2.25, dbl.out());
  EXPECT_EQ(ZQPAR::DOUBLE_T, dbl->GetType());
  EXPECT_EQ(2.25, dbl->GetValue());

  auto params = NewParams();
  Ref<ZQPAR::ParamsValue> p;
  ZQPAR::CreateValue(params.get(), p.out());
  EXPECT_EQ(ZQPAR::PARAMS_T, p->GetType());
  // Unlike the binary value, which copies its bytes, the params value gives back the very object
  // it was created with.
  EXPECT_EQ(params.get(), CallSlot<ZQPAR::Params*>(p.get(), 6));
}

TEST(CreateValue, EmptyBinaryHasNoDataAndNullWithSizeIsRefused) {
  Ref<ZQPAR::BinaryValue> bin;
  // Null is accepted here because the size is 0; the same pointer with size 4 is refused below,
  // and the error names the parameter at fault.
  ZQPAR::CreateValue(nullptr, 0, bin.out());
  EXPECT_EQ(0u, bin->GetSize());
  EXPECT_EQ(nullptr, bin->GetData());
  Ref<ZQPAR::BinaryValue> refused;
  CaughtError e = Catch([&] { ZQPAR::CreateValue(nullptr, 4, refused.out()); });
  EXPECT_EQ(ZQSTDERR_INVALID_ARGUMENT, e.code);
  EXPECT_EQ("pData", e.param);
  EXPECT_FALSE(refused);
}

TEST(ArrayValue, SetSizeSetAndGetItemsOfEveryType) {
  auto factory = Factory();
  ZQPAR::ArrayValue* array = nullptr;
  CallSlot<void>(factory.get(), 12, &array);
  Ref<ZQPAR::ArrayValue> hold(array);

  CallSlot<void>(array, 5, 11ul);  // set size
  EXPECT_EQ(11u, array->GetSize());
  for (int type = ZQPAR::STRING_T; type <= ZQPAR::ARRAY_T; ++type) {
    ZQPAR::Value* item = nullptr;
    CallSlot<void>(factory.get(), type + 1, &item);
    CallSlot<void>(array, 7, static_cast<unsigned long>(type - 1), item);  // set item
    // Gives up the creator's reference. The array must hold its own by now, since the item is read
    // back in the second loop.
    item->Release();
  }
  for (int type = ZQPAR::STRING_T; type <= ZQPAR::ARRAY_T; ++type) {
    ZQPAR::Value* item = nullptr;
    CallSlot<void>(array, 8, static_cast<unsigned long>(type - 1), &item);  // get item
    ASSERT_NE(nullptr, item);
    EXPECT_EQ(type, item->GetType());
    // GetAt hands out a reference of its own, which the caller has to release.
    item->Release();
  }
}

TEST(ArrayValue, IndexPastTheEndRaisesOutOfRangeAndShrinkingReleasesItems) {
  Ref<ZQPAR::ArrayValue> array;
  Factory()->CreateArrayValue(array.out());
  array->SetSize(1);
  Ref<ZQPAR::IntValue> item;
  ZQPAR::CreateValue(1L, item.out());
  array->SetAt(0, item.get());

  // A marker address that is never dereferenced. It shows that a failing GetAt leaves the output
  // pointer as it was instead of setting it to null.
  ZQPAR::Value* out = reinterpret_cast<ZQPAR::Value*>(0x1234);
  // With size 1 the sole valid index is 0, so index 1 is the first one past the end.
  EXPECT_EQ(ZQSTDERR_OUT_OF_RANGE, Catch([&] { array->GetAt(1, &out); }).code);
  EXPECT_EQ(reinterpret_cast<ZQPAR::Value*>(0x1234), out);
  EXPECT_EQ(ZQSTDERR_OUT_OF_RANGE, Catch([&] { array->SetAt(1, item.get()); }).code);

  array->SetSize(0);
  // AddRef returns the new count: 2 if ours is the one reference left, hence the minus 1. The
  // Release below undoes this extra AddRef.
  EXPECT_EQ(1, item->AddRef() - 1);  // only our reference is left
  item->Release();
}

TEST(ArrayValue, CloneCopiesItemsDeeply) {
  Ref<ZQPAR::ArrayValue> array;
  Factory()->CreateArrayValue(array.out());
  // Two places but one item: index 1 stays unset, to show that a clone keeps the gap as null.
  array->SetSize(2);
  Ref<ZQPAR::StringValue> s;
  ZQPAR::CreateValue(L"a", s.out());
  array->SetAt(0, s.get());

  Ref<ZQPAR::Value> copy;
  array->Clone(copy.out());
  auto* copied = As<ZQPAR::ArrayValue>(copy.get());
  ASSERT_EQ(2u, copied->GetSize());
  Ref<ZQPAR::Value> item;
  copied->GetAt(0, item.out());
  // A different pointer with equal text proves that the item itself was cloned, not just
  // referenced a second time.
  EXPECT_NE(static_cast<ZQPAR::Value*>(s.get()), item.get());
  EXPECT_STREQ(L"a", As<ZQPAR::StringValue>(item.get())->GetValue());
  Ref<ZQPAR::Value> empty;
  copied->GetAt(1, empty.out());
  EXPECT_FALSE(empty);
}

}  // namespace
}  // namespace qvr::test
