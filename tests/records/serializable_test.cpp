#include "common/records/serializable.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "common/records/record_cast.h"
#include "tests/records/records_fixture.h"

namespace qvr::test {
namespace {

constexpr velda::result_t kOtherType = velda::Code(0x800000C0u);
constexpr velda::result_t kCannotAssign = velda::Code(0x8000005Du);
constexpr velda::result_t kNotFound = velda::Code(0x8000004Cu);

class SerializableTest : public RecordsTest {};

// Each level's fields set from one seed, so a test sees which levels a copy
// reached.
void SeedA(cTestLevelA& r, uint32_t seed) {
  r.m_a = seed;
  r.m_name.assign(std::to_wstring(seed).c_str());
}
void SeedB(cTestLevelB& r, uint32_t seed) {
  SeedA(r, seed);
  r.m_b = seed + 1;
  r.m_list.push_back()->assign(std::to_wstring(seed + 1).c_str());
}
void SeedC(cTestLevelC& r, uint32_t seed) {
  SeedB(r, seed);
  r.m_c = seed + 2;
  r.m_nested.m_a = seed + 2;
}

uint32_t LevelA(const cTestLevelA& r) {
  return Text(r.m_name) == std::to_wstring(r.m_a) ? r.m_a : 0xDEAD;
}
uint32_t LevelB(const cTestLevelB& r) {
  if (r.m_list.size() != 1 || Text(r.m_list[0]) != std::to_wstring(r.m_b)) return 0xDEAD;
  return r.m_b - 1;
}
uint32_t LevelC(const cTestLevelC& r) { return r.m_nested.m_a == r.m_c ? r.m_c - 2 : 0xDEAD; }

enum Kind { A, B, C, Other };

// A seeded record of a kind, and the seed each level of it holds.
struct Made {
  std::unique_ptr<cSerializable, void (*)(cSerializable*)> record{nullptr, nullptr};
  std::function<std::vector<uint32_t>()> levels;
};

using Owned = std::unique_ptr<cSerializable, void (*)(cSerializable*)>;

// A record of the type's serid on the framework heap, as the product makes them.
template <class T>
T* Create() {
  cSerializable* record = nullptr;
  EXPECT_EQ(0, qvr::records::CreateRecord(T::eSerId, &record));
  return static_cast<T*>(record);
}
void Destroy(cSerializable* record) { EXPECT_EQ(0, qvr::records::DestroyRecord(record)); }

Made Make(Kind kind, uint32_t seed) {
  Made made;
  switch (kind) {
    case A: {
      auto* r = Create<cTestLevelA>();
      SeedA(*r, seed);
      made.record = Owned(r, Destroy);
      made.levels = [r] { return std::vector<uint32_t>{LevelA(*r)}; };
      break;
    }
    case B: {
      auto* r = Create<cTestLevelB>();
      SeedB(*r, seed);
      made.record = Owned(r, Destroy);
      made.levels = [r] { return std::vector<uint32_t>{LevelA(*r), LevelB(*r)}; };
      break;
    }
    case C: {
      auto* r = Create<cTestLevelC>();
      SeedC(*r, seed);
      made.record = Owned(r, Destroy);
      made.levels = [r] { return std::vector<uint32_t>{LevelA(*r), LevelB(*r), LevelC(*r)}; };
      break;
    }
    case Other: {
      auto* r = Create<cTestOther>();
      r->m_x = seed;
      made.record = Owned(r, Destroy);
      made.levels = [r] { return std::vector<uint32_t>{r->m_x}; };
      break;
    }
  }
  return made;
}

struct AssignCase {
  Kind destination, source;
  bool exactOnly, checkOnly;
  velda::result_t result;
  std::vector<uint32_t> levels;  // seeds of the destination's levels afterwards (10 its own, 20 the source's)
};
const AssignCase kAssign[] = {
    {C, C, false, false, 0, {20, 20, 20}},            // own serid: every level
    {C, C, true, false, 0, {20, 20, 20}},
    {C, C, false, true, 0, {10, 10, 10}},             // check only: nothing changes
    {C, B, false, false, 0, {20, 20, 10}},            // an accepted base level and those below
    {C, B, true, false, kOtherType, {10, 10, 10}},    // exact only: never from a base
    {C, B, false, true, 0, {10, 10, 10}},
    {C, A, false, false, 0, {20, 10, 10}},
    {C, Other, false, false, kCannotAssign, {10, 10, 10}},
    {C, Other, true, false, kOtherType, {10, 10, 10}},
    {B, A, false, false, kCannotAssign, {10, 10}},    // B accepts no base level
    {B, C, false, false, 0, {20, 20}},                // a derived source is based on B
    {A, C, true, false, 0, {20}},
    {Other, A, false, false, kCannotAssign, {10}},
};

TEST_F(SerializableTest, AssignFollowsTheLevelRule) {
  for (size_t i = 0; i < sizeof kAssign / sizeof kAssign[0]; ++i) {
    const AssignCase& c = kAssign[i];
    Made destination = Make(c.destination, 10);
    Made source = Make(c.source, 20);
    source.record->m_headerWord = 7;
    EXPECT_EQ(c.result, destination.record->Assign(source.record.get(), c.exactOnly, c.checkOnly)) << "case " << i;
    EXPECT_EQ(c.levels, destination.levels()) << "case " << i;
    EXPECT_EQ(1u, destination.record->m_headerWord) << "case " << i;
  }
}

TEST_F(SerializableTest, CopyToIsTheDestinationsAssign) {
  Made b = Make(B, 10);
  Made c = Make(C, 20);
  EXPECT_EQ(0, c.record->CopyTo(b.record.get(), false));
  EXPECT_EQ((std::vector<uint32_t>{20, 20}), b.levels());
  Made b2 = Make(B, 10);
  EXPECT_EQ(kOtherType, b2.record->CopyTo(c.record.get(), true));
  EXPECT_EQ(0, b2.record->CopyTo(c.record.get(), false));
  EXPECT_EQ((std::vector<uint32_t>{10, 10, 20}), c.levels());
}

TEST_F(SerializableTest, IsBasedOnTheChainAndTheBaseOnly) {
  const cTestLevelC c;
  for (uint32_t serid : {cTestLevelC::eSerId, cTestLevelB::eSerId, cTestLevelA::eSerId, kSerIdBase}) {
    EXPECT_TRUE(c.IsBasedOn(serid)) << std::hex << serid;
  }
  EXPECT_FALSE(c.IsBasedOn(cTestOther::eSerId));
  const cTestLevelA a;
  EXPECT_FALSE(a.IsBasedOn(cTestLevelB::eSerId));
  // Simple type ids are never serids.
  for (uint32_t id = 0; id <= kSerTypeMaxSimple; ++id) EXPECT_FALSE(c.IsBasedOn(id)) << id;
}

TEST_F(SerializableTest, BareBaseAnswersAsTheBase) {
  struct Bare : cSerializable {};
  Bare bare, other;
  EXPECT_EQ(kSerIdBase, bare.GetSerId());
  EXPECT_TRUE(bare.IsBasedOn(kSerIdBase));
  EXPECT_FALSE(bare.IsBasedOn(cTestLevelA::eSerId));
  EXPECT_EQ(kCannotAssign, bare.Assign(&other, false, false));
  EXPECT_EQ(kCannotAssign, bare.CopyTo(&other, false));
  EXPECT_EQ(8u, bare.GetSize());
  EXPECT_EQ(0u, bare.Reserved5());
  EXPECT_EQ(nullptr, bare.GetAdaptedObject());
  EXPECT_EQ(nullptr, bare.GetAdaptedObjectConst());
  EXPECT_EQ(1u, bare.m_headerWord);
}

TEST_F(SerializableTest, RecordsAnswerTheirSerIdAndDeclaredSize) {
  EXPECT_EQ(0x00A10003u, cTestLevelC().GetSerId());
  EXPECT_EQ(100u, cTestLevelC().GetSize());
  EXPECT_EQ(52u, cTestLevelB().GetSize());
}

TEST_F(SerializableTest, ResetRebuildsTheDefaultAndKeepsTheHeaderWord) {
  cTestLevelC c;
  SeedC(c, 10);
  c.m_headerWord = 5;
  EXPECT_EQ(0, c.Reset());
  EXPECT_EQ(5u, c.m_headerWord);
  EXPECT_EQ(0u, c.m_a);
  EXPECT_EQ(0u, c.m_name.length());
  EXPECT_EQ(0u, c.m_list.size());
  EXPECT_EQ(0u, c.m_c);
  EXPECT_EQ(0u, c.m_nested.m_a);
  EXPECT_EQ(0u, HeapBlocks());  // the members' blocks were released
}

TEST_F(SerializableTest, ResetWithoutADescriptorReturnsTheLookupAndChangesNothing) {
  cTestLevelA a;
  SeedA(a, 10);
  ASSERT_EQ(0, Framework().Root()->UnregisterSerializableDescriptor(&kTestLevelADescriptor));
  EXPECT_EQ(kNotFound, a.Reset());
  EXPECT_EQ(10u, LevelA(a));
  ASSERT_EQ(0, Framework().Root()->RegisterSerializableDescriptor(&kTestLevelADescriptor));
  Framework().Fail("root.29", velda::Code(0x80000063u));
  EXPECT_EQ(velda::Code(0x80000063u), a.Reset());
  EXPECT_EQ(10u, LevelA(a));
}

// The framework's own record bytes find each level's descriptor as any
// caller does: a lookup that fails answers that failure, never "not found",
// which a caller takes for a record type that is not there.
TEST_F(SerializableTest, RecordBytesAnswerAFailedDescriptorLookupAsItself) {
  cTestLevelA a;
  SeedA(a, 10);
  std::vector<char> bytes(4096);
  uint32_t size = 0;
  velda::IRoot* root = Framework().Root();
  ASSERT_EQ(0, root->RecordSerialize(&a, a.GetSerId(), bytes.data(), static_cast<uint32_t>(bytes.size()), &size, 0));
  Framework().Fail("root.29", velda::Code(0x80000063u));
  EXPECT_EQ(velda::Code(0x80000063u),
            root->RecordSerialize(&a, a.GetSerId(), bytes.data(), static_cast<uint32_t>(bytes.size()), &size, 0));
  cTestLevelA b;
  cSerializable* into = &b;
  Framework().Fail("root.29", velda::Code(0x80000063u));
  EXPECT_EQ(velda::Code(0x80000063u), root->RecordDeserialize(&into, bytes.data(), size, 0));
}

struct CastCase {
  Kind kind;      // of the payload record, or Other
  bool null;      // a null payload pointer
  uint32_t size;  // payload size
  bool holds;
};

template <uint32_t SerId>
bool Holds(cSerializable* payload, uint32_t size) {
  const tRecordCast<SerId> cast(payload, size);
  return cast.get() != nullptr && cast.get() == payload;
}

TEST_F(SerializableTest, PayloadCastsHoldOnlyRecordsBasedOnTheirSerId) {
  const CastCase cases[] = {
      {C, false, 0xFFFFFFFF, true},    // a derived record
      {B, false, 0xFFFFFFFF, true},    // the serid's own
      {A, false, 0xFFFFFFFF, false},   // a base of it
      {Other, false, 0xFFFFFFFF, false},
      {B, false, 52, false},           // a size other than the record mark
      {B, true, 0xFFFFFFFF, false},
  };
  for (const CastCase& c : cases) {
    Made made = Make(c.kind, 1);
    cSerializable* payload = c.null ? nullptr : made.record.get();
    EXPECT_EQ(c.holds, Holds<cTestLevelB::eSerId>(payload, c.size)) << c.kind << " " << c.size;
  }
  Made a = Make(A, 1);
  EXPECT_EQ(nullptr, ProductEventCast(a.record.get(), 0xFFFFFFFF).get());
}

}  // namespace
}  // namespace qvr::test
