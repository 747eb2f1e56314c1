/*
 * Checks the binary form of parameter trees: trees written to a memory chunk and read back, and
 * cut, altered or endless input that has to be refused. Serialize and Deserialize carry the good
 * path, with EveryType as the richest source tree. ExpectRefused carries the bad path and also
 * checks that a refusal leaves the out values alone. Trees are compared by serializing them again,
 * so equal trees must always give equal bytes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sdk/agent/zqpar.h"
#include "testbed/agent_sdk/control.h"
#include "tests/support/sdk_test_util.h"

namespace qvr::test {
namespace {

// Copies the bytes out, so that a test can cut and alter them after the chunk is released.
std::vector<unsigned char> Serialize(ZQPAR::Params* params) {
  Ref<ZQSTD::MemoryChunk> chunk;
  ZQPAR_SerializeToMemory2(ZQPAR_MEMORY_FORMAT_2, params, chunk.out());
  auto* data = static_cast<unsigned char*>(chunk->GetDataPtr());
  return std::vector<unsigned char>(data, data + chunk->GetDataSize());
}

Ref<ZQPAR::Params> Deserialize(const std::vector<unsigned char>& bytes) {
  Ref<ZQPAR::Params> out;
  long format = ZQPAR_MEMORY_FORMAT_2;
  ZQPAR_DeserializeFromMemory2(bytes.data(), static_cast<unsigned long>(bytes.size()), &format, out.out());
  EXPECT_EQ(ZQPAR_MEMORY_FORMAT_2, format);
  return out;
}

// V and T together pick the overload of CreateValue: a long becomes an IntValue or a DateTimeValue
// depending on the out pointer's type. The local reference ends with the function, and the tree
// lives on the one it took itself.
template <class V, class T>
void Put(ZQPAR::Params* params, const wchar_t* name, T value) {
  Ref<V> v;
  ZQPAR::CreateValue(value, v.out());
  params->SetValue(name, v.get());
}

// A tree with every value type, a nested tree and an array of every type.
Ref<ZQPAR::Params> EveryType() {
  auto params = NewParams();
  Put<ZQPAR::StringValue>(params.get(), L"string", L"text \x00e9\x4e2d");
  Put<ZQPAR::BoolValue>(params.get(), L"bool", true);
  Put<ZQPAR::IntValue>(params.get(), L"int", -5L);
  Put<ZQPAR::LongValue>(params.get(), L"long", -0x123456789ALL);
  Put<ZQPAR::DateTimeValue>(params.get(), L"datetime", 1767225600L);
  Put<ZQPAR::DateValue>(params.get(), L"date", ZQPAR::Date{2026, 12, 26});
  // The leading zero byte would end the value early if its length were not kept.
  const unsigned char bytes[] = {0, 1, 0xFF};
  Ref<ZQPAR::BinaryValue> bin;
  ZQPAR::CreateValue(bytes, 3, bin.out());
  params->SetValue(L"binary", bin.get());
  Put<ZQPAR::FloatValue>(params.get(), L"float", 0.5f);
  Put<ZQPAR::DoubleValue>(params.get(), L"double", -1.25);

  auto inner = NewParams();
  Put<ZQPAR::IntValue>(inner.get(), L"x", 7L);
  // The same inner tree goes into the array below as well. One tree reached by two paths is no
  // cycle and has to serialize.
  Put<ZQPAR::ParamsValue>(params.get(), L"params", inner.get());

  Ref<ZQPAR::ValuesFactory> factory;
  ZQPAR_CreateValuesFactory(factory.out());
  Ref<ZQPAR::ArrayValue> array;
  factory->CreateArrayValue(array.out());
  // The size is set first, and SetAt then fills items within it.
  array->SetSize(3);
  array->SetAt(0, bin.get());
  Ref<ZQPAR::ParamsValue> innerValue;
  ZQPAR::CreateValue(inner.get(), innerValue.out());
  array->SetAt(2, innerValue.get());  // item 1 stays null
  params->SetValue(L"array", array.get());
  return params;
}

TEST(MemoryForm, RoundTripsEveryTypeAndNestedTrees) {
  auto source = EveryType();
  auto bytes = Serialize(source.get());
  auto copy = Deserialize(bytes);
  ASSERT_TRUE(copy);
  // The same bytes again means the same names, order, types and contents.
  EXPECT_EQ(bytes, Serialize(copy.get()));

  // Contents are checked directly too, because something lost in the first write would be missing
  // from both byte strings and the comparison above would still hold.
  Ref<ZQPAR::Value> s;
  ASSERT_TRUE(copy->GetValueNoThrow(L"string", s.out()));
  EXPECT_STREQ(L"text \x00e9\x4e2d", As<ZQPAR::StringValue>(s.get())->GetValue());
  Ref<ZQPAR::Value> arr;
  ASSERT_TRUE(copy->GetValueNoThrow(L"array", arr.out()));
  auto* a = As<ZQPAR::ArrayValue>(arr.get());
  ASSERT_EQ(3u, a->GetSize());
  Ref<ZQPAR::Value> item;
  a->GetAt(1, item.out());
  EXPECT_FALSE(item);
  a->GetAt(2, item.out());
  ASSERT_TRUE(item);
  EXPECT_EQ(ZQPAR::PARAMS_T, item->GetType());
}

TEST(MemoryForm, RoundTripsAnEmptyTree) {
  auto source = NewParams();
  auto copy = Deserialize(Serialize(source.get()));
  ASSERT_TRUE(copy);
  EXPECT_FALSE(copy->HasValue(L""));
}

TEST(MemoryForm, AnyFormatButTheOneIsRefused) {
  auto source = NewParams();
  Ref<ZQSTD::MemoryChunk> chunk;
  // One above the accepted format 0x20001, so a near miss is refused as well.
  CaughtError e = Catch([&] { ZQPAR_SerializeToMemory2(0x20002, source.get(), chunk.out()); });
  EXPECT_EQ(ZQSTDERR_INVALID_ARGUMENT, e.code);
  EXPECT_EQ("format", e.param);
  EXPECT_FALSE(chunk);
}

// Both out values start as markers that a refusal must leave in place. The pointer is raw and not
// a Ref because the marker 0x1234 is no object and must not be released.
void ExpectRefused(const std::vector<unsigned char>& bytes, const char* what) {
  ZQPAR::Params* out = reinterpret_cast<ZQPAR::Params*>(0x1234);
  long format = 0;
  CaughtError e = Catch([&] {
    ZQPAR_DeserializeFromMemory2(bytes.data(), static_cast<unsigned long>(bytes.size()), &format, &out);
  });
  EXPECT_TRUE(e.thrown) << what;
  EXPECT_EQ(ZQSTDERR_INVALID_ARGUMENT, e.code) << what;
  EXPECT_EQ("pData", e.param) << what;
  EXPECT_EQ(reinterpret_cast<ZQPAR::Params*>(0x1234), out) << what;
  EXPECT_EQ(0, format) << what;
}

TEST(MemoryForm, EveryTruncationIsRefused) {
  auto bytes = Serialize(EveryType().get());
  // Cuts at each length from 0 to one byte short, so the end falls on field boundaries as well as
  // inside fields. At 0 the vector is empty and data() may be null, which has to be refused in the
  // same way.
  for (size_t n = 0; n < bytes.size(); ++n) {
    std::vector<unsigned char> cut(bytes.begin(), bytes.begin() + n);
    ExpectRefused(cut, ("cut to " + std::to_string(n)).c_str());
  }
}

TEST(MemoryForm, DamagedInputsAreRefused) {
  auto source = NewParams();
  Put<ZQPAR::BoolValue>(source.get(), L"b", true);
  auto good = Serialize(source.get());
  // Layout: magic(4) format(4) length(4) count(4) nameLength(4) "b"(2) type(1) body(1).
  ASSERT_EQ(24u, good.size());

  // Each case changes one byte of the good form, the lowest one where the field is a number.
  // Length 0x0D claims 13 bytes where 12 follow, count 2 asks for an entry that is not there, and
  // a name of 9 characters needs 18 bytes where 4 remain.
  struct Case {
    const char* what;
    size_t at;
    unsigned char byte;
  } cases[] = {
      {"magic", 0, 'X'},         {"format", 4, 0x02},         {"length", 8, 0x0D},
      {"count too big", 12, 2},  {"name past the end", 16, 9}, {"unknown type", 22, 12},
      {"type changed to int", 22, ZQPAR::INT_T},              {"bool not 0 or 1", 23, 2},
  };
  for (auto& c : cases) {
    // Starts from the good bytes each time, so damage from one case does not carry into the next.
    auto bad = good;
    bad[c.at] = c.byte;
    ExpectRefused(bad, c.what);
  }
  auto oversized = good;
  // The length field still says 12 while 13 bytes now follow it.
  oversized.push_back(0);
  ExpectRefused(oversized, "one byte too many");
}

TEST(MemoryForm, DeeplyNestedInputIsRefused) {
  // 100 nested trees, each holding the next under "p", written by hand.
  std::vector<unsigned char> body;
  // Copies the number in the machine's byte order, which is little-endian on Windows, as the form
  // expects.
  auto u32 = [&](uint32_t v) { body.insert(body.end(), reinterpret_cast<unsigned char*>(&v),
                                           reinterpret_cast<unsigned char*>(&v) + 4); };
  // A level is a count of 1, a name length of 1, "p" in two bytes and the type, 11 bytes in all.
  // The next level's count follows directly as the value's body. With the closing count the body
  // comes to 100 * 11 + 4 = 1104 bytes.
  for (int i = 0; i < 100; ++i) {
    u32(1);
    u32(1);
    body.push_back('p');
    body.push_back(0);
    body.push_back(ZQPAR::PARAMS_T);
  }
  // An empty innermost tree closes the chain, which leaves the depth as the reason for the
  // refusal.
  u32(0);
  std::vector<unsigned char> bytes = {'Z', 'Q', 'P', 'M', 0x01, 0x00, 0x02, 0x00};
  uint32_t rest = static_cast<uint32_t>(body.size());
  bytes.insert(bytes.end(), reinterpret_cast<unsigned char*>(&rest), reinterpret_cast<unsigned char*>(&rest) + 4);
  bytes.insert(bytes.end(), body.begin(), body.end());
  ExpectRefused(bytes, "100 levels");
}

TEST(MemoryForm, ATreeThatHoldsItselfIsRefusedNotFollowedForever) {
  auto params = NewParams();
  // The tree now holds a value that refers back to the tree, so neither reference count could
  // reach zero on its own.
  Put<ZQPAR::ParamsValue>(params.get(), L"self", params.get());
  Ref<ZQSTD::MemoryChunk> chunk;
  CaughtError e = Catch([&] { ZQPAR_SerializeToMemory2(ZQPAR_MEMORY_FORMAT_2, params.get(), chunk.out()); });
  EXPECT_EQ(ZQSTDERR_INVALID_ARGUMENT, e.code);
  EXPECT_FALSE(chunk);
  params->DeleteValue(L"self");  // break the cycle so the tree can go
}

TEST(MemoryForm, AChunkAllocatedByTheCallerDeserializes) {
  auto bytes = Serialize(EveryType().get());
  Ref<ZQSTD::MemoryChunk> chunk;
  // Here the caller sizes the chunk and fills it through GetDataPtr, so reading must not depend on
  // the serializer having made the chunk.
  ZQSTD_AllocMemoryChunk(static_cast<unsigned long>(bytes.size()), chunk.out());
  std::memcpy(chunk->GetDataPtr(), bytes.data(), bytes.size());
  Ref<ZQPAR::Params> out;
  long format = ZQPAR_MEMORY_FORMAT_2;
  ZQPAR_DeserializeFromMemory2(chunk->GetDataPtr(), chunk->GetDataSize(), &format, out.out());
  EXPECT_TRUE(out);
}

}  // namespace
}  // namespace qvr::test
