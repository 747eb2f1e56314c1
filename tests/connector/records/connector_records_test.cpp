/*
 * Checks the connector's settings records against a testbed framework: field tables, defaults,
 * copying, clearing, factories and the round trip through the registry. The fixture binds the
 * framework, registers the descriptors found on the global list, and creates one registry object
 * on demand, which stores and loads within a test share. Byte vectors are resized through
 * g_byteVectorOps and need a bound root to give their memory back. The category blob inside the
 * settings has no entry in the settings' field table, so record copies carry it while registry
 * stores and loads pass it by. Ids, offsets and sizes are written as literals, so a change of
 * layout fails here.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/owner.h"
#include "common/records/connector_settings.h"
#include "common/records/framework_binding.h"
#include "common/records/ser_obj.h"
#include "connector/records/connector_descriptors.h"
#include "sdk/velda/ids.h"
#include "sdk/velda/root.h"
#include "testbed/velda/control.h"
#include "tests/support/bound_framework.h"
#include "tests/support/test_env.h"
#include "tests/support/vtable_slot.h"

namespace {

using qvr::test::Current;

velda::testbed::Control& Framework() { return *VdTestControl(); }
velda::IRoot* Root() { return Framework().Root(); }

// Assign answers this for a source of another type when its second argument is true; with false
// the same mismatch gives kCannotAssign.
constexpr int32_t kOtherType = static_cast<int32_t>(0x800000C0);
constexpr int32_t kCannotAssign = static_cast<int32_t>(0x8000005D);
// Given in place of a serialization id when the record itself settles the type: for stores, and
// for loads into an existing record. IsBasedOn accepts this value as well.
constexpr uint32_t kOwn = 0xFFFFFFFF;

// Registers the connector's descriptors with the framework and binds this
// program's record code to the framework's root, as start-up does.
class ConnectorRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    // The framework creates and fills records by serialization id, so the descriptors have to be
    // registered before a test body loads one. The root is already bound here, because bound_ is
    // constructed with the fixture.
    for (cSerDescriptorNode* node = g_serDescriptorList; node; node = node->next)
      ASSERT_EQ(0, Root()->RegisterSerializableDescriptor(node->descriptor));
  }
  void TearDown() override {
    // The registry object is closed while the root is still bound and before the tree under it is
    // deleted, so no stored value reaches the next test.
    CloseCache();
    for (cSerDescriptorNode* node = g_serDescriptorList; node; node = node->next)
      Root()->UnregisterSerializableDescriptor(node->descriptor);
    ::RegDeleteTreeW(Current().machineRoot, L"Software");
  }

  // The settings cache: a registry object on the connector's cache key.
  velda::IObject* Cache() {
    // Created on first use and then reused, so a store and the load after it work on the same
    // object. CloseCache sets the pointer back to null.
    if (cache_) return cache_;
    velda::ISystem* root = velda::System(Root());
    EXPECT_EQ(0, root->ObjectCreate(&cache_, velda::kIidRegistry, velda::kKindRegistry, 0));
    static const char kPath[] = "HKEY_LOCAL_MACHINE\\Software\\OstrovanLab\\ConnectorCache\\TRV10";
    // Properties are set between ObjectCreate and ObjectCreateDone: first the root path, then
    // read-only switched off, because the tests store through this object.
    velda::ISystem* cache = velda::System(cache_);
    EXPECT_EQ(0, cache->PropertySetStr(nullptr, velda::kPropRegistryRootPath, kPath, 0, velda::kCodePageNarrow));
    EXPECT_EQ(0, cache->PropertySetBool(velda::kPropRegistryReadOnly, 0));
    EXPECT_EQ(0, cache->ObjectCreateDone());
    return cache_;
  }
  void CloseCache() {
    if (cache_) velda::System(cache_)->ObjectClose();
    cache_ = nullptr;
  }
  // Opens the plain registry key behind the cache object, so a test can plant or inspect single
  // values without going through the record code under test.
  qvr::UniqueKey OpenCacheKey() {
    qvr::UniqueKey key;
    EXPECT_EQ(0, Framework().OpenRegistryObjectKey(Cache(), true, key.addressof()));
    return key;
  }

  // Resizes through the operations table rather than setting the fields, so the buffer comes from
  // the heap that Clear and Destroy later give it back to. The copy is skipped for an empty list,
  // whose data() may be null, which memcpy does not allow even for zero bytes.
  static void SetBytes(cByteVector& vector, std::vector<uint8_t> bytes) {
    ASSERT_EQ(0, g_byteVectorOps.resize(&vector, static_cast<uint32_t>(bytes.size())));
    if (!bytes.empty()) std::memcpy(vector.m_data, bytes.data(), bytes.size());
  }
  // Copies m_used bytes, not m_allocated, so spare room left by a shrink does not show. A vector
  // without a buffer gives an empty result.
  static std::vector<uint8_t> Bytes(const cByteVector& vector) {
    return std::vector<uint8_t>(vector.m_data, vector.m_data + vector.m_used);
  }
  // Gives each field a different nonzero value, so a skipped or swapped field shows in ExpectSame.
  // The key bytes include a 0 in the middle and 255, which catches code that treats them as text
  // or as signed.
  static void Fill(cGnxProxySettings& gnx) {
    gnx.PortType = 1;
    gnx.PortTCP = 13000;
    gnx.PortUDP = 15000;
    gnx.Address = L"gnx.example.test";
    SetBytes(gnx.KeyData, {1, 2, 3, 0, 255});
    gnx.KeyType = 2;
    gnx.KeyId = 77;
    gnx.KeyCreateTime = 1700000000;
    gnx.KeyTtl = 3600;
  }
  // Compares contents, not buffer addresses, and leaves out m_headerWord, which assignment does
  // not carry over.
  static void ExpectSame(const cGnxProxySettings& a, const cGnxProxySettings& b) {
    EXPECT_EQ(a.PortType, b.PortType);
    EXPECT_EQ(a.PortTCP, b.PortTCP);
    EXPECT_EQ(a.PortUDP, b.PortUDP);
    EXPECT_EQ(RecStringToStdWString(a.Address), RecStringToStdWString(b.Address));
    EXPECT_EQ(Bytes(a.KeyData), Bytes(b.KeyData));
    EXPECT_EQ(a.KeyType, b.KeyType);
    EXPECT_EQ(a.KeyId, b.KeyId);
    EXPECT_EQ(a.KeyCreateTime, b.KeyCreateTime);
    EXPECT_EQ(a.KeyTtl, b.KeyTtl);
  }

 private:
  // As a member it outlives SetUp, the test body and TearDown, so records local to a test are
  // destroyed while the root is still bound.
  qvr::test::BoundFramework bound_;
  velda::IObject* cache_ = nullptr;
};

// One expected row of a field table. With byteVector set the row must point to g_byteVectorOps,
// otherwise its operations pointer must be null.
struct FieldCase {
  const char* name;
  uint32_t type, flags, offset, size;
  bool byteVector;
};

// Walks the table up to its end entry. The assertion inside the loop stops before expected is read
// past its end when the table is too long, and the count after the loop catches one that is too
// short.
void ExpectTable(const cSerFieldDesc* fields, const std::vector<FieldCase>& expected, const char* label) {
  size_t i = 0;
  for (; !fields[i].IsEnd(); ++i) {
    ASSERT_LT(i, expected.size()) << label;
    const auto& e = expected[i];
    const auto& f = fields[i];
    EXPECT_STREQ(e.name, f.name) << label << " " << i;
    EXPECT_EQ(e.type, f.type) << e.name;
    EXPECT_EQ(e.flags, f.flags) << e.name;
    EXPECT_EQ(e.offset, f.offset) << e.name;
    EXPECT_EQ(e.size, f.size) << e.name;
    EXPECT_EQ(0u, f.reserved1) << e.name;
    EXPECT_EQ(0u, f.reserved2) << e.name;
    EXPECT_EQ(0u, f.reserved3) << e.name;
    EXPECT_EQ(e.byteVector ? static_cast<const void*>(&g_byteVectorOps) : nullptr, f.vectorOps) << e.name;
  }
  EXPECT_EQ(expected.size(), i) << label;
  // The end entry has to be blank in its other fields too, not just recognized by IsEnd.
  const cSerFieldDesc& end = fields[i];
  EXPECT_EQ(0u, end.type);
  EXPECT_EQ(nullptr, end.name);
  EXPECT_EQ(0u, end.offset);
  EXPECT_EQ(0u, end.size);
  EXPECT_EQ(nullptr, end.vectorOps);
}

TEST(ConnectorDescriptors, TablesHoldTheFieldsInOrder) {
  ASSERT_EQ(0x2A0100u, g_connectorSerDescriptors[0].serid);
  ASSERT_EQ(0x2A0200u, g_connectorSerDescriptors[1].serid);
  ASSERT_EQ(0x2A0000u, g_connectorSerDescriptors[2].serid);
  // The sizes follow from the tables below. The proxy's last field starts at 56 and takes 4 bytes,
  // giving 60; the categories' single vector starts at 8 and takes 12, giving 20.
  const uint32_t sizes[] = {60, 20, 104};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(0u, g_connectorSerDescriptors[i].reserved) << i;
    EXPECT_EQ(sizes[i], g_connectorSerDescriptors[i].size) << i;
    EXPECT_NE(nullptr, g_connectorSerDescriptors[i].factory) << i;
  }
  // The named pointers must lead into the array itself, not to copies, since other code reaches
  // the descriptors and their factories through them.
  EXPECT_EQ(&g_connectorSerDescriptors[0], g_pGnxProxySettingsDescriptor);
  EXPECT_EQ(&g_connectorSerDescriptors[1], g_pYvCategoriesDescriptor);
  EXPECT_EQ(&g_connectorSerDescriptors[2], g_pConnectorSettingsDescriptor);

  ExpectTable(g_connectorSerDescriptors[0].fields,
              {{"PortType", 0xE, 0x20000000, 8, 4, false},
               {"PortTCP", 0xE, 0x20000000, 12, 4, false},
               {"PortUDP", 0xE, 0x20000000, 16, 4, false},
               {"Address", 0x38, 0x20000000, 20, 12, false},
               {"KeyData", 2, 0x120, 32, 12, true},
               {"KeyType", 0xE, 0x20000000, 44, 4, false},
               {"KeyId", 0xE, 0x20000000, 48, 4, false},
               {"KeyCreateTime", 0xE, 0x20000000, 52, 4, false},
               {"KeyTtl", 0xE, 0x20000000, 56, 4, false}},
              "cGnxProxySettings");
  ExpectTable(g_connectorSerDescriptors[1].fields, {{"YvCategories", 2, 0x120, 8, 12, true}}, "cYvCategories");
  // The nested proxy uses its own serialization id as the type code. It ends at 24 + 60 = 84,
  // while the record is 104 bytes long; the remaining 20 belong to CustomCategories, which has no
  // row here and is therefore not stored.
  ExpectTable(g_connectorSerDescriptors[2].fields,
              {{"LastReportTime", 5, 0x20000000, 8, 8, false},
               {"LastReportPos", 4, 0x20000000, 16, 4, false},
               {"TaskUnique", 4, 0x20000000, 20, 4, false},
               {"GnxProxySettings", cGnxProxySettings::eSerId, 0x20000000, 24, 60, false}},
              "cConnectorSettings");
}

// The list runs opposite to the array: the array holds 0x2A0100, 0x2A0200, 0x2A0000, and the list
// starts with 0x2A0000. The fixture registers the descriptors in this list order.
TEST(ConnectorDescriptors, RegistrationListHoldsThreeNodesSettingsFirst) {
  std::vector<uint32_t> serids;
  for (cSerDescriptorNode* node = g_serDescriptorList; node; node = node->next)
    serids.push_back(node->descriptor->serid);
  EXPECT_EQ((std::vector<uint32_t>{cConnectorSettings::eSerId, cYvCategories::eSerId, cGnxProxySettings::eSerId}),
            serids);
}

TEST_F(ConnectorRecords, DefaultsAreAsDeclared) {
  cConnectorSettings settings;
  EXPECT_EQ(1u, settings.m_headerWord);
  // The report time starts with all bits set, unlike the other numbers, so zero remains a value
  // distinct from the default.
  EXPECT_EQ(0xFFFFFFFFFFFFFFFFull, settings.LastReportTime);
  EXPECT_EQ(0u, settings.LastReportPos);
  EXPECT_EQ(0u, settings.TaskUnique);
  EXPECT_TRUE(settings.GnxProxySettings.IsEmpty());
  EXPECT_EQ(0u, settings.CustomCategories.YvCategories.m_used);
  EXPECT_EQ(0x2A0000u, settings.GetSerId());
  EXPECT_EQ(104u, settings.GetSize());
  // All bits set matches whatever the record's type is, whereas the id of a contained record does
  // not count as a base.
  EXPECT_TRUE(settings.IsBasedOn(0xFFFFFFFF));
  EXPECT_FALSE(settings.IsBasedOn(cGnxProxySettings::eSerId));
}

// Emptiness is decided by the two ports, the address and the key bytes. A port type or key numbers
// on their own leave the proxy empty, so IsEmpty cannot stand in for a check that each field is
// zero.
TEST_F(ConnectorRecords, ProxyIsEmptyWithoutPortsAddressAndKeyBytes) {
  struct Case {
    const char* label;
    // The setters capture nothing, which lets the lambdas convert to this plain function pointer.
    void (*set)(cGnxProxySettings&);
    bool empty;
  };
  const Case cases[] = {
      {"nothing", [](cGnxProxySettings&) {}, true},
      {"port type only", [](cGnxProxySettings& g) { g.PortType = 5; }, true},
      {"key numbers only",
       [](cGnxProxySettings& g) {
         g.KeyId = 9;
         g.KeyType = 1;
         g.KeyTtl = 2;
         g.KeyCreateTime = 3;
       },
       true},
      {"tcp port", [](cGnxProxySettings& g) { g.PortTCP = 1; }, false},
      {"udp port", [](cGnxProxySettings& g) { g.PortUDP = 1; }, false},
      {"address", [](cGnxProxySettings& g) { g.Address = L"a"; }, false},
      {"key bytes", [](cGnxProxySettings& g) { SetBytes(g.KeyData, {7}); }, false},
  };
  for (const auto& c : cases) {
    // A new record for each case keeps one setter's value from deciding the next result.
    cGnxProxySettings gnx;
    c.set(gnx);
    EXPECT_EQ(c.empty, gnx.IsEmpty()) << c.label;
  }
}

// The framework reaches these operations by slot number.
TEST_F(ConnectorRecords, OperationsSitInTheirSlots) {
  using qvr::test::CallSlot;
  cGnxProxySettings gnx;
  cYvCategories categories;
  cConnectorSettings settings;
  EXPECT_EQ(0x2A0100u, CallSlot<uint32_t>(&gnx, 0));
  EXPECT_EQ(0x2A0200u, CallSlot<uint32_t>(&categories, 0));
  EXPECT_EQ(0x2A0000u, CallSlot<uint32_t>(&settings, 0));
  EXPECT_EQ(60u, CallSlot<uint32_t>(&gnx, 4));
  EXPECT_EQ(20u, CallSlot<uint32_t>(&categories, 4));
  EXPECT_EQ(104u, CallSlot<uint32_t>(&settings, 4));
  // Number 12 reaches the emptiness check. It is called before and after a port is set, so an
  // operation that merely returns a constant would not pass.
  EXPECT_TRUE(CallSlot<bool>(&gnx, 12));
  gnx.PortUDP = 1;
  EXPECT_FALSE(CallSlot<bool>(&gnx, 12));
}

TEST_F(ConnectorRecords, AssignFromAnotherTypeFailsAndLeavesTheDestination) {
  cGnxProxySettings gnx;
  Fill(gnx);
  cYvCategories categories;
  SetBytes(categories.YvCategories, {9});
  // The second argument only selects the error code on a type mismatch; in both forms the
  // destination has to keep its fields, which is checked against a second filled record.
  EXPECT_EQ(kOtherType, gnx.Assign(&categories, true, false));
  EXPECT_EQ(kCannotAssign, gnx.Assign(&categories, false, false));
  cGnxProxySettings expected;
  Fill(expected);
  ExpectSame(expected, gnx);

  cGnxProxySettings empty;
  EXPECT_EQ(0, empty.Assign(&gnx, true, true));  // check only: nothing copied
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_EQ(0, empty.Assign(&gnx, true, false));
  ExpectSame(gnx, empty);
}

// The blob is missing from the settings' field table, so a copy driven by the table alone would
// lose it. Both the record's own Assign and the framework's RecordCopy have to bring it along.
TEST_F(ConnectorRecords, CopyingSettingsCopiesTheCategoryBlob) {
  cConnectorSettings source;
  source.TaskUnique = 41;
  Fill(source.GnxProxySettings);
  SetBytes(source.CustomCategories.YvCategories, {4, 5, 6});
  cConnectorSettings copy;
  ASSERT_EQ(0, copy.Assign(&source, false, false));
  EXPECT_EQ(41u, copy.TaskUnique);
  ExpectSame(source.GnxProxySettings, copy.GnxProxySettings);
  EXPECT_EQ((std::vector<uint8_t>{4, 5, 6}), Bytes(copy.CustomCategories.YvCategories));

  // Through the framework's record services, too.
  cSerializable* heapCopy = nullptr;
  // With a null pointer to start from, RecordCopy makes a new record, which the test owns and
  // hands back through RecordDestroy.
  ASSERT_EQ(0, Root()->RecordCopy(&heapCopy, &source));
  ASSERT_NE(nullptr, heapCopy);
  auto* settings = static_cast<cConnectorSettings*>(heapCopy);
  EXPECT_EQ((std::vector<uint8_t>{4, 5, 6}), Bytes(settings->CustomCategories.YvCategories));
  EXPECT_EQ(0, Root()->RecordDestroy(heapCopy));
}

TEST_F(ConnectorRecords, ByteVectorResizeZeroFillsGrowthAndKeepsMemoryOnShrink) {
  cYvCategories categories;
  SetBytes(categories.YvCategories, {1, 2});
  // Growing from 2 to 5 keeps the first two bytes and zeroes the three new ones. The allocation is
  // exactly the 5 asked for, with no spare room.
  ASSERT_EQ(0, g_byteVectorOps.resize(&categories.YvCategories, 5));
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 0, 0, 0}), Bytes(categories.YvCategories));
  EXPECT_EQ(5u, categories.YvCategories.m_allocated);
  EXPECT_EQ(5u, g_byteVectorOps.size(&categories.YvCategories));
  EXPECT_EQ(categories.YvCategories.m_data + 3, g_byteVectorOps.at(&categories.YvCategories, 3));
  // The address is taken after the growth, which may move the buffer. Shrinking to 1 must then
  // change m_used alone and leave both the address and the 5 allocated bytes.
  uint8_t* data = categories.YvCategories.m_data;
  ASSERT_EQ(0, g_byteVectorOps.resize(&categories.YvCategories, 1));
  EXPECT_EQ(1u, categories.YvCategories.m_used);
  EXPECT_EQ(5u, categories.YvCategories.m_allocated);
  EXPECT_EQ(data, categories.YvCategories.m_data);
}

TEST_F(ConnectorRecords, FailedResizeLeavesTheVectorUnchanged) {
  cYvCategories categories;
  SetBytes(categories.YvCategories, {1, 2});
  // Both entries are set to fail, so the growth to 100 cannot get its memory. The resize has to
  // report a negative code and keep the old buffer and count.
  Framework().Fail("sys.52", velda::kErrOutOfMemory);
  Framework().Fail("sys.53", velda::kErrOutOfMemory);
  EXPECT_GT(0, g_byteVectorOps.resize(&categories.YvCategories, 100));
  EXPECT_EQ((std::vector<uint8_t>{1, 2}), Bytes(categories.YvCategories));
  // Cleared before the record goes out of scope, so its own cleanup does not run under the faults.
  Framework().ClearFaults();
}

// The product link derives from cConnectorSettings; nothing may rebuild its
// base in place.
class ProductLinkLike : public cConnectorSettings {
 public:
  // A virtual function of its own gives this class a table of operations different from its
  // base's, so comparing tables can reveal a base rebuilt in place.
  virtual int Marker() { return 42; }
};

// Reads the first pointer-sized word of the object, where the platform's compiler keeps the
// pointer to the table of virtual functions.
const void* VirtualTable(const cSerializable& record) { return *reinterpret_cast<const void* const*>(&record); }

TEST_F(ConnectorRecords, ResetAssignsDefaultsAndKeepsTheDerivedObject) {
  ProductLinkLike link;
  link.TaskUnique = 7;
  link.LastReportPos = 3;
  link.LastReportTime = 5;
  Fill(link.GnxProxySettings);
  SetBytes(link.CustomCategories.YvCategories, {1});
  link.m_headerWord = 9;
  // A Reset that rebuilt the base in place would leave the base's table of
  // operations behind: compare the table itself, since a call on the object
  // is resolved at compile time.
  const void* const table = VirtualTable(link);
  // Reset is called through the base, as code that knows nothing of the derived class would do.
  cConnectorSettings& base = link;
  EXPECT_EQ(0, base.Reset());
  EXPECT_EQ(table, VirtualTable(link));
  // The header word survives with its 9, because resetting assigns the fields and is not a new
  // construction, which would put 1 there.
  EXPECT_EQ(9u, link.m_headerWord);
  EXPECT_EQ(0u, link.TaskUnique);
  EXPECT_EQ(0u, link.LastReportPos);
  EXPECT_EQ(0xFFFFFFFFFFFFFFFFull, link.LastReportTime);
  EXPECT_TRUE(link.GnxProxySettings.IsEmpty());
  // Checked separately because IsEmpty ignores the key numbers.
  EXPECT_EQ(0u, link.GnxProxySettings.KeyId);
  EXPECT_EQ(0u, link.CustomCategories.YvCategories.m_used);
}

TEST_F(ConnectorRecords, ClearFreesStringAndBytesAndZeroesTheProxy) {
  cGnxProxySettings gnx;
  Fill(gnx);
  gnx.Clear();
  // Null pointers show that the buffers were given back, not merely marked as unused the way a
  // resize to a smaller count does.
  EXPECT_EQ(nullptr, gnx.Address.m_buffer);
  EXPECT_EQ(nullptr, gnx.KeyData.m_data);
  EXPECT_EQ(0u, gnx.KeyData.m_allocated);
  EXPECT_EQ(0u, gnx.PortType);
  EXPECT_EQ(0u, gnx.KeyTtl);
  EXPECT_TRUE(gnx.IsEmpty());
}

TEST_F(ConnectorRecords, ClearWithoutARootKeepsWhatItCannotFree) {
  cGnxProxySettings gnx;
  Fill(gnx);
  cYvCategories categories;
  SetBytes(categories.YvCategories, {1, 2});
  const void* key = gnx.KeyData.m_data;
  const void* bytes = categories.YvCategories.m_data;
  // Without these checks the comparisons below could pass on two null pointers and prove nothing.
  ASSERT_NE(nullptr, key);
  ASSERT_NE(nullptr, bytes);

  // With no root there is no heap to return the bytes to. Clear then keeps the buffer pointers,
  // since dropping them would leak the memory, but still zeroes the numbers.
  qvr::records::BindFramework(nullptr);
  gnx.Clear();
  categories.Clear();
  // The root is bound again before the checks, so the second Clear and the destructors can free
  // what the first had to keep.
  qvr::records::BindFramework(Root());
  EXPECT_EQ(key, gnx.KeyData.m_data);
  EXPECT_EQ(bytes, categories.YvCategories.m_data);
  EXPECT_EQ(0u, gnx.PortTCP);
  EXPECT_EQ(0u, gnx.KeyTtl);

  // With the root back, the bytes still go back to the heap.
  gnx.Clear();
  categories.Clear();
  EXPECT_EQ(nullptr, gnx.KeyData.m_data);
  EXPECT_EQ(nullptr, categories.YvCategories.m_data);
  EXPECT_EQ(0u, categories.YvCategories.m_allocated);
}

TEST_F(ConnectorRecords, TypedHolderCopiesOnlyItsOwnType) {
  cGnxProxySettings gnx;
  Fill(gnx);
  cYvCategories categories;
  cSerObj<cGnxProxySettings> holder;
  // A source of another type is refused and the holder stays empty. A null source, further down,
  // is accepted and empties a filled holder.
  EXPECT_FALSE(holder.assign(&categories));
  EXPECT_EQ(nullptr, holder.get());
  EXPECT_TRUE(holder.assign(&gnx));
  ASSERT_NE(nullptr, holder.get());
  ExpectSame(gnx, *holder.get());
  EXPECT_TRUE(holder.assign(nullptr));
  EXPECT_EQ(nullptr, holder.get());
}

TEST_F(ConnectorRecords, FactoriesCreateOnTheRootHeapAndDestroyMembersOnly) {
  for (const cSerDescriptor& descriptor : g_connectorSerDescriptors) {
    cSerObjFactory* factory = descriptor.factory;
    EXPECT_FALSE(factory->Query()) << descriptor.serid;
    const size_t before = Framework().LiveHeapBlocks();
    cSerializable* record = factory->Create();
    ASSERT_NE(nullptr, record) << descriptor.serid;
    EXPECT_EQ(descriptor.serid, record->GetSerId());
    EXPECT_EQ(1u, record->m_headerWord);
    // One record takes exactly one block, because its strings and vectors start without buffers.
    EXPECT_EQ(before + 1, Framework().LiveHeapBlocks());
    factory->Destroy(record);
    // Destroy leaves the memory to its owner.
    EXPECT_EQ(before + 1, Framework().LiveHeapBlocks());
    // The virtual call still works after Destroy, so the record's table of operations is left in
    // place. The caller then frees the block itself.
    EXPECT_EQ(descriptor.serid, record->GetSerId());
    EXPECT_EQ(0, qvr::records::HeapFree(record));
  }
  // The fault has to last through three Create calls, one per descriptor. Each must answer null
  // and not construct a record in memory it did not get.
  Framework().Fail("sys.52", velda::kErrOutOfMemory, 0, -1);
  for (const cSerDescriptor& descriptor : g_connectorSerDescriptors)
    EXPECT_EQ(nullptr, descriptor.factory->Create()) << descriptor.serid;
  Framework().ClearFaults();
}

TEST_F(ConnectorRecords, FactoryDestroyFreesAndZeroesTheMembers) {
  cConnectorSettings settings;
  settings.TaskUnique = 3;
  Fill(settings.GnxProxySettings);
  SetBytes(settings.CustomCategories.YvCategories, {1, 2});
  // This record lives on the stack and its destructor runs later as well, so Destroy has to leave
  // null members behind; stale pointers would be freed twice.
  g_pConnectorSettingsDescriptor->factory->Destroy(&settings);
  EXPECT_EQ(nullptr, settings.GnxProxySettings.Address.m_buffer);
  EXPECT_EQ(0u, settings.GnxProxySettings.Address.m_length);
  EXPECT_EQ(nullptr, settings.GnxProxySettings.KeyData.m_data);
  EXPECT_EQ(nullptr, settings.CustomCategories.YvCategories.m_data);
  // Plain numbers are not members that own anything.
  EXPECT_EQ(3u, settings.TaskUnique);
  // Here Destroy differs from Clear, which sets the proxy's numbers to zero too.
  EXPECT_EQ(13000u, settings.GnxProxySettings.PortTCP);
}

TEST_F(ConnectorRecords, FactoryConstructCopiesAndAssignCopiesWithoutTypeCheck) {
  cGnxProxySettings source;
  Fill(source);
  // Raw storage, aligned for the record: Construct builds the copy in memory the caller provides.
  // No destructor runs for it, so the Destroy at the end has to release the copied string and
  // bytes.
  alignas(cGnxProxySettings) unsigned char memory[sizeof(cGnxProxySettings)];
  cSerObjFactory* factory = g_pGnxProxySettingsDescriptor->factory;
  auto* copy = static_cast<cGnxProxySettings*>(factory->Construct(memory, &source));
  ExpectSame(source, *copy);
  cGnxProxySettings target;
  // The source comes first and the target second, the reverse of a record's own Assign, where the
  // object called is the target.
  factory->Assign(&source, &target);
  ExpectSame(source, target);
  factory->Destroy(copy);
}

TEST_F(ConnectorRecords, StoreAndLoadKeepEveryFieldButTheBlob) {
  cConnectorSettings stored;
  // The two halves differ, 0x01234567 and 0x89ABCDEF, so a value cut to 32 bits or with its halves
  // swapped would be noticed.
  stored.LastReportTime = 0x0123456789ABCDEFull;
  stored.LastReportPos = 17;
  stored.TaskUnique = 43;
  Fill(stored.GnxProxySettings);
  SetBytes(stored.CustomCategories.YvCategories, {8, 8, 8});
  ASSERT_EQ(0, Root()->RecordStoreToRegistry(&stored, kOwn, Cache(), 0));

  // A fresh record from the cache: every field but the blob.
  cSerializable* loaded = nullptr;
  // A null pointer together with a serialization id makes the framework create the record.
  // LoadInPlaceAssignsStoredFieldsAndKeepsTheObject shows the other form, with an existing record
  // and kOwn.
  ASSERT_EQ(0, Root()->RecordLoadFromRegistry(&loaded, Cache(), 0, cConnectorSettings::eSerId));
  ASSERT_NE(nullptr, loaded);
  auto* settings = static_cast<cConnectorSettings*>(loaded);
  EXPECT_EQ(stored.LastReportTime, settings->LastReportTime);
  EXPECT_EQ(17u, settings->LastReportPos);
  EXPECT_EQ(43u, settings->TaskUnique);
  ExpectSame(stored.GnxProxySettings, settings->GnxProxySettings);
  EXPECT_EQ(0u, settings->CustomCategories.YvCategories.m_used);
  EXPECT_EQ(0, Root()->RecordDestroy(loaded));

  // Looks at the registry directly, because an empty blob after loading would not show whether the
  // bytes had been written and then ignored.
  const qvr::UniqueKey key = OpenCacheKey();
  EXPECT_EQ(static_cast<LONG>(ERROR_FILE_NOT_FOUND),
            ::RegQueryValueExW(key.get(), L"YvCategories", nullptr, nullptr, nullptr, nullptr));
}

TEST_F(ConnectorRecords, LoadInPlaceAssignsStoredFieldsAndKeepsTheObject) {
  cConnectorSettings stored;
  stored.TaskUnique = 5;
  Fill(stored.GnxProxySettings);
  ASSERT_EQ(0, Root()->RecordStoreToRegistry(&stored, kOwn, Cache(), 0));

  ProductLinkLike link;
  SetBytes(link.CustomCategories.YvCategories, {3, 1});
  link.m_headerWord = 9;
  const void* const table = VirtualTable(link);
  cSerializable* target = static_cast<cConnectorSettings*>(&link);
  // Since target already points to a record, the load fills that one and leaves the pointer as it
  // was.
  ASSERT_EQ(0, Root()->RecordLoadFromRegistry(&target, Cache(), 0, kOwn));
  EXPECT_EQ(static_cast<cConnectorSettings*>(&link), target);
  EXPECT_EQ(table, VirtualTable(link));
  EXPECT_EQ(9u, link.m_headerWord);
  EXPECT_EQ(5u, link.TaskUnique);
  ExpectSame(stored.GnxProxySettings, link.GnxProxySettings);
  // The blob set before the load stays, as no field row leads to it; loading neither fills nor
  // clears it.
  EXPECT_EQ((std::vector<uint8_t>{3, 1}), Bytes(link.CustomCategories.YvCategories));
}

TEST_F(ConnectorRecords, TaskUniqueWrittenAloneIsReadBack) {
  const DWORD counter = 43;
  // The key returned by OpenCacheKey is a temporary that lives until the end of this whole
  // expression, so its handle is still open during the call.
  ASSERT_EQ(ERROR_SUCCESS, ::RegSetValueExW(OpenCacheKey().get(), L"TaskUnique", 0, REG_DWORD,
                                            reinterpret_cast<const BYTE*>(&counter), sizeof(counter)));
  cConnectorSettings settings;
  settings.LastReportPos = 8;
  cSerializable* target = &settings;
  // One stored value is enough for a successful load. The other fields, the nested proxy among
  // them, are absent and count as not stored, not as an error.
  ASSERT_EQ(0, Root()->RecordLoadFromRegistry(&target, Cache(), 0, kOwn));
  EXPECT_EQ(43u, settings.TaskUnique);
  // Fields not stored keep their values.
  EXPECT_EQ(8u, settings.LastReportPos);
  EXPECT_EQ(0xFFFFFFFFFFFFFFFFull, settings.LastReportTime);
}

TEST_F(ConnectorRecords, ProxyAndCategoriesAreRecordsOfTheirOwn) {
  cGnxProxySettings gnx;
  Fill(gnx);
  cYvCategories categories;
  // The trailing zero has to come back, so the stored length counts and not a terminator.
  SetBytes(categories.YvCategories, {0x20, 0x01, 0});
  ASSERT_EQ(0, Root()->RecordStoreToRegistry(&gnx, kOwn, Cache(), 0));
  ASSERT_EQ(0, Root()->RecordStoreToRegistry(&categories, kOwn, Cache(), 0));

  cSerializable* loadedGnx = nullptr;
  // Both records sit in the same cache object; the serialization id passed here decides which
  // descriptor is used to read it.
  ASSERT_EQ(0, Root()->RecordLoadFromRegistry(&loadedGnx, Cache(), 0, cGnxProxySettings::eSerId));
  ExpectSame(gnx, *static_cast<cGnxProxySettings*>(loadedGnx));
  cSerializable* loadedCategories = nullptr;
  ASSERT_EQ(0, Root()->RecordLoadFromRegistry(&loadedCategories, Cache(), 0, cYvCategories::eSerId));
  EXPECT_EQ((std::vector<uint8_t>{0x20, 0x01, 0}), Bytes(static_cast<cYvCategories*>(loadedCategories)->YvCategories));
  Root()->RecordDestroy(loadedGnx);
  Root()->RecordDestroy(loadedCategories);
}

TEST_F(ConnectorRecords, LoadOfARecordNeverStoredFailsAndLeavesTheOutValue) {
  cSerializable* loaded = nullptr;
  // With no value of the record present the load fails, unlike the case where TaskUnique alone was
  // there. Neither a null pointer nor an existing record may be changed by it.
  EXPECT_EQ(velda::kErrNotFound, Root()->RecordLoadFromRegistry(&loaded, Cache(), 0, cGnxProxySettings::eSerId));
  EXPECT_EQ(nullptr, loaded);
  cGnxProxySettings gnx;
  Fill(gnx);
  cSerializable* target = &gnx;
  EXPECT_EQ(velda::kErrNotFound, Root()->RecordLoadFromRegistry(&target, Cache(), 0, kOwn));
  cGnxProxySettings expected;
  Fill(expected);
  ExpectSame(expected, gnx);
}

TEST_F(ConnectorRecords, LoadOfAValueOfTheWrongFormChangesNothing) {
  {
    // The inner scope closes this key before the load starts.
    const qvr::UniqueKey key = OpenCacheKey();
    const DWORD port = 99;
    ::RegSetValueExW(key.get(), L"PortTCP", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&port), sizeof(port));
    ::RegSetValueExW(key.get(), L"Address", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&port), sizeof(port));
  }
  cGnxProxySettings gnx;
  cSerializable* target = &gnx;
  EXPECT_EQ(velda::kErrInvalidType, Root()->RecordLoadFromRegistry(&target, Cache(), 0, kOwn));
  // PortTCP comes before Address in the field table and is stored correctly as 99, while Address
  // is a number instead of text. A load writing straight into the target would leave 99 here; the
  // 0 shows that nothing is taken over when a later field fails.
  EXPECT_EQ(0u, gnx.PortTCP);
}

}  // namespace
