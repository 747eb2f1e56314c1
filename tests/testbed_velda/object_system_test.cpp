// The simulated framework's object system: slots by number, properties,
// creation and close, the heap and its account, registry objects.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/owner.h"
#include "sdk/velda/ids.h"
#include "sdk/velda/registry.h"
#include "testbed/velda/control.h"
#include "tests/support/test_env.h"
#include "tests/support/vtable_slot.h"

namespace {

using qvr::test::CallSlot;

// Drives the simulated framework's root object through its interfaces, partly by raw slot number,
// and compares the answers with the control's record of calls, live objects and heap blocks.
// Objects are made in two steps: ObjectCreate hands out an unfinished object, properties are set
// on it, and ObjectCreateDone finishes or refuses it. ObjectClose ends an object together with its
// children. What a test leaves open or misuses stays in the control's account, so tests close and
// free what they make, or call Reset where the misuse was intended.
class ObjectSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    control_ = VdTestControl();
    root_ = control_->Root();
    system_ = velda::System(root_);
  }
  // Does the first creation step only: the caller sets properties, finishes the object and must
  // close it. EXPECT does not stop the test, so a failed creation comes back as null.
  velda::IObject* CreateRegistry() {
    velda::IObject* object = nullptr;
    EXPECT_EQ(velda::kOk, system_->ObjectCreate(&object, velda::kIidRegistry, velda::kKindRegistry, 0));
    return object;
  }

  velda::testbed::Control* control_ = nullptr;
  velda::IRoot* root_ = nullptr;
  velda::ISystem* system_ = nullptr;
};

TEST_F(ObjectSystemTest, SlotsAnswerByTheirNumbers) {
  void* block = nullptr;
  // CallSlot goes by vtable number with the signature spelled out, so a method that moves within
  // the interface is noticed here. The extra parentheses keep the commas of the template arguments
  // from splitting the macro's arguments.
  ASSERT_EQ(velda::kOk, (CallSlot<velda::result_t, void**, uint32_t>(system_, 52, &block, 8)));
  EXPECT_EQ(1u, control_->LiveHeapBlocks());
  EXPECT_EQ(velda::kOk, (CallSlot<velda::result_t, void*>(system_, 54, block)));
  EXPECT_EQ(0u, control_->LiveHeapBlocks());

  // Slot 10 stores a 32-bit property and slot 4 returns it by value, so a wrong number on either
  // side loses the 77.
  EXPECT_EQ(velda::kOk, (CallSlot<velda::result_t, uint32_t, uint32_t>(system_, 10, 0x20401004u, 77u)));
  EXPECT_EQ(77u, (CallSlot<uint32_t, uint32_t>(system_, 4, 0x20401004u)));

  uint32_t id = 0;
  EXPECT_EQ(velda::kOk,
            (CallSlot<velda::result_t, uint32_t*, const char*, uint32_t>(root_, 3, &id, "cpnTEST", 0x400000u)));
  // The mask keeps the upper 12 bits, which contain the 0x400000 passed in; the lower 20 bits are
  // the framework's choice and are not checked.
  EXPECT_EQ(0x40400000u, id & 0xFFF00000u);
  EXPECT_EQ(1u, control_->CallCount("root.3"));

  velda::IObject* child = nullptr;
  ASSERT_EQ(velda::kOk, (CallSlot<velda::result_t, velda::IObject**, uint32_t, uint32_t, uint32_t>(system_, 19, &child,
                                                                                                   13u, 6u, 0u)));
  // Op names carry the slot number, so sys.19 is the creation slot just called.
  EXPECT_EQ(1u, control_->CallCount("sys.19"));
  // Slot 23 closes the child, as the empty object list shows.
  EXPECT_EQ(velda::kOk, (CallSlot<velda::result_t>(velda::System(child), 23)));
  EXPECT_TRUE(control_->LiveObjects().empty());
}

TEST_F(ObjectSystemTest, PropertiesReadBackAsTheyWereSet) {
  uint32_t value = 0x11223344;
  ASSERT_EQ(velda::kOk, system_->PropertySet(nullptr, 0x20401001u, &value, sizeof value));
  uint32_t read = 0, size = 0;
  EXPECT_EQ(velda::kOk, system_->PropertyGet(&size, 0x20401001u, &read, sizeof read));
  EXPECT_EQ(value, read);
  EXPECT_EQ(4u, size);
  EXPECT_EQ(value, system_->PropertyGetDword(0x20401001u));

  ASSERT_EQ(velda::kOk, system_->PropertySetPtr(0x20C01001u, this));
  EXPECT_EQ(this, system_->PropertyGetPtr(0x20C01001u));

  // Set as narrow text and read as UTF-16: the code page given to the read decides the form that
  // comes back.
  ASSERT_EQ(velda::kOk, system_->PropertySetStr(nullptr, 0x20900041u, "name.txt", 0, velda::kCodePageNarrow));
  wchar_t wide[16] = {};
  EXPECT_EQ(velda::kOk, system_->PropertyGetStr(&size, 0x20900041u, wide, sizeof wide, velda::kCodePageUtf16));
  EXPECT_STREQ(L"name.txt", wide);
  // Sizes are in bytes and include the terminator: 8 characters and a terminator make 9 units, 18
  // bytes in UTF-16.
  EXPECT_EQ(18u, size);
  char narrow[4];
  // Filled with a known byte so that even a partial copy would show.
  std::memset(narrow, 'x', sizeof narrow);
  EXPECT_EQ(velda::kErrBufferTooSmall,
            system_->PropertyGetStr(&size, 0x20900041u, narrow, sizeof narrow, velda::kCodePageNarrow));
  // The needed size is reported although the call failed, 9 bytes against the 4 offered, so a
  // caller can allocate and ask again.
  EXPECT_EQ(9u, size);
  EXPECT_EQ('x', narrow[0]) << "out buffer untouched";
}

TEST_F(ObjectSystemTest, AMissingPropertyLeavesTheBufferUntouched) {
  // Both variables start with a marker value. A missing property leaves even the size alone,
  // unlike a buffer that is too small.
  uint32_t read = 0xdeadbeef, size = 0xdeadbeef;
  EXPECT_EQ(velda::kErrPropertyNotFound, system_->PropertyGet(&size, 0x20401999u, &read, sizeof read));
  EXPECT_EQ(0xdeadbeefu, read);
  EXPECT_EQ(0xdeadbeefu, size);
  // The getters that return by value have no result code, so a missing property reads as 0 or null
  // and cannot be told from a stored one.
  EXPECT_EQ(0u, system_->PropertyGetDword(0x20401999u));
  EXPECT_EQ(nullptr, system_->PropertyGetPtr(0x20C01999u));
}

TEST_F(ObjectSystemTest, CreationInTwoStepsAndCloseOfATree) {
  velda::IObject* parent = CreateRegistry();
  ASSERT_NE(nullptr, parent);
  auto objects = control_->LiveObjects();
  ASSERT_EQ(1u, objects.size());
  // The object is live from the first step on, so one abandoned before its finish still has to be
  // closed.
  EXPECT_FALSE(objects[0].created);
  // The path has to be set before the finish, which refuses a registry object without a usable
  // one.
  ASSERT_EQ(velda::kOk, velda::System(parent)->PropertySetStr(nullptr, velda::kPropRegistryRootPath, "HKCU\\Software",
                                                              0, velda::kCodePageNarrow));
  ASSERT_EQ(velda::kOk, velda::System(parent)->ObjectCreateDone());
  EXPECT_TRUE(control_->LiveObjects()[0].created);

  velda::IObject* child = nullptr;
  // Created through the parent's own interface, which makes it the parent's child. It is never
  // finished, and closing the parent still ends it, so the pointer must not be used after that.
  ASSERT_EQ(velda::kOk, velda::System(parent)->ObjectCreate(&child, velda::kIidRegistry, 6, 0));
  EXPECT_EQ(2u, control_->LiveObjects().size());
  EXPECT_EQ(velda::kOk, velda::System(parent)->ObjectClose());
  EXPECT_TRUE(control_->LiveObjects().empty()) << "closing an object closes its children";
}

TEST_F(ObjectSystemTest, FailedCreationLeavesTheOutValue) {
  // A recognisable marker that is only compared and never dereferenced.
  velda::IObject* object = reinterpret_cast<velda::IObject*>(static_cast<uintptr_t>(0x5));
  EXPECT_EQ(velda::kErrNotSupported, system_->ObjectCreate(&object, 0x7777, 0, 0));
  control_->Fail("sys.19", velda::Code(0x80000045u));
  EXPECT_EQ(velda::Code(0x80000045u), system_->ObjectCreate(&object, velda::kIidRegistry, 6, 0));
  // Neither the unknown interface id nor the planned failure may write the out pointer, so callers
  // have to go by the result.
  EXPECT_EQ(reinterpret_cast<velda::IObject*>(static_cast<uintptr_t>(0x5)), object);
  // A one-step creation whose finish fails leaves nothing behind.
  EXPECT_EQ(velda::kErrInvalidArgument, system_->ObjectCreateQuick(&object, velda::kIidRegistry, 6, 0));
  EXPECT_TRUE(control_->LiveObjects().empty());
  EXPECT_EQ(velda::kErrProhibited, system_->ObjectClose()) << "the root stays";
}

TEST_F(ObjectSystemTest, MessagesAreRecordedAndAnsweredByTheirHandler) {
  velda::IObject* object = CreateRegistry();
  uint32_t size = 0;
  // No handler for this class on a registry object.
  EXPECT_EQ(velda::kErrNotImplemented, velda::System(object)->Message(0xF35C70CBu, 0x1000, nullptr, nullptr, &size));
  // The planned failure takes the place of the answer that a missing handler would give.
  control_->Fail("sys.28", velda::Code(0x80000045u));
  EXPECT_EQ(velda::Code(0x80000045u), velda::System(object)->Message(0xF35C70CBu, 0x1001, object, nullptr, nullptr));
  // Both messages are in the log although neither succeeded. The arguments kept are the message
  // class and the message number, not the pointers.
  std::vector<std::vector<uint32_t>> sent;
  for (auto& call : control_->Calls())
    if (call.op == "sys.28" && call.object == object) sent.push_back(call.args);
  EXPECT_EQ((std::vector<std::vector<uint32_t>>{{0xF35C70CBu, 0x1000}, {0xF35C70CBu, 0x1001}}), sent);
  EXPECT_EQ(velda::kOk, velda::System(object)->ObjectClose());
}

TEST_F(ObjectSystemTest, TheTraceLevelIsSetOnlyThroughItsOperation) {
  EXPECT_EQ(velda::kErrInvalidArgument, system_->TraceLevelSet(0x1234, 300, 0));
  EXPECT_EQ(velda::kOk, system_->TraceLevelSet(velda::kTraceLevelSetOp, 300, 0));
  auto calls = control_->Calls();
  // The refused call is logged as well, so the accepted one is at index 1, and SetUp must add no
  // call of its own.
  ASSERT_EQ(2u, calls.size());
  // The literal 0x4000 pins the value of kTraceLevelSetOp as it is passed to the framework.
  EXPECT_EQ((std::vector<uint32_t>{0x4000, 300, 0}), calls[1].args);
}

TEST_F(ObjectSystemTest, TheHeapAccountsForEveryLiveBlock) {
  void* a = nullptr;
  void* b = nullptr;
  ASSERT_EQ(velda::kOk, system_->ObjHeapAlloc(&a, 16));
  // 15 characters and the terminator fill the 16 bytes exactly, so the copy can be compared as a
  // string after the block has grown.
  std::memcpy(a, "0123456789abcde", 16);
  // The new address goes to b and a is dead from here on; the count stays 1 because the block is
  // replaced, not added.
  ASSERT_EQ(velda::kOk, system_->ObjHeapRealloc(&b, a, 64));
  EXPECT_STREQ("0123456789abcde", static_cast<char*>(b));
  EXPECT_EQ(1u, control_->LiveHeapBlocks());

  void* untouched = reinterpret_cast<void*>(static_cast<uintptr_t>(0x9));
  control_->Fail("sys.52", velda::kErrOutOfMemory);
  EXPECT_EQ(velda::kErrOutOfMemory, system_->ObjHeapAlloc(&untouched, 8));
  // A failed allocation does not null the pointer, so a null check cannot replace a check of the
  // result.
  EXPECT_EQ(reinterpret_cast<void*>(static_cast<uintptr_t>(0x9)), untouched);

  EXPECT_EQ(velda::kOk, system_->ObjHeapFree(b));
  EXPECT_EQ(0u, control_->LiveHeapBlocks());
  EXPECT_EQ(velda::kErrInvalidArgument, system_->ObjHeapFree(b)) << "a second free is misuse";
  EXPECT_EQ(1u, control_->HeapMisuses());
  // No block is live any more, so the one entry left is the report of the second free.
  std::vector<std::string> left = control_->LeftBehind();
  ASSERT_EQ(1u, left.size());
  control_->Reset();  // the misuse was this test's point
}

// The call log tells the same call made again from the same place (a loop's
// rounds) from the same op called from another place, by the callers each
// call records.
TEST_F(ObjectSystemTest, TheCallLogTellsACallRepeatedFromOnePlaceFromOneMadeElsewhere) {
  control_->ClearCalls();
  void* blocks[3] = {};
  // All three calls come from this one statement. They must stay in a loop, and the fourth must
  // stay outside it, or the caller lists compared below lose their meaning.
  for (void*& block : blocks) ASSERT_EQ(velda::kOk, system_->ObjHeapAlloc(&block, 8));
  void* elsewhere = nullptr;
  ASSERT_EQ(velda::kOk, system_->ObjHeapAlloc(&elsewhere, 8));
  std::vector<velda::testbed::CallRecord> allocations;
  for (const velda::testbed::CallRecord& call : control_->Calls())
    if (call.op == "sys.52") allocations.push_back(call);
  ASSERT_EQ(4u, allocations.size());
  // Empty caller lists would be equal to each other and prove nothing.
  EXPECT_FALSE(allocations[0].callers.empty());
  EXPECT_EQ(allocations[0].callers, allocations[1].callers);
  EXPECT_EQ(allocations[0].callers, allocations[2].callers);
  EXPECT_NE(allocations[0].callers, allocations[3].callers);
  for (void* block : blocks) EXPECT_EQ(velda::kOk, system_->ObjHeapFree(block));
  EXPECT_EQ(velda::kOk, system_->ObjHeapFree(elsewhere));
}

// A read of freed memory must fail loudly: a freed block (by free or by a
// reallocation that moved it) holds 0xDD bytes, so a pointer read from it
// faults; a write into it is reported when the test ends.
TEST_F(ObjectSystemTest, FreedBlocksHoldTheFreedPatternAndAWriteIntoOneIsReported) {
  void* moved = nullptr;
  void* grown = nullptr;
  ASSERT_EQ(velda::kOk, system_->ObjHeapAlloc(&moved, 8));
  std::memset(moved, 0x11, 8);
  // Growing from 8 to 4096 bytes is meant to move the block; the assertion after it stops the test
  // if it did not.
  ASSERT_EQ(velda::kOk, system_->ObjHeapRealloc(&grown, moved, 4096));
  ASSERT_NE(moved, grown);
  void* freed = nullptr;
  ASSERT_EQ(velda::kOk, system_->ObjHeapAlloc(&freed, 12));
  std::memset(freed, 0x22, 12);
  ASSERT_EQ(velda::kOk, system_->ObjHeapFree(freed));
  // One block was given up by the reallocation, the other by a plain free; both must hold the
  // pattern.
  for (void* block : {moved, freed}) {
    uint32_t word = 0;
    std::memcpy(&word, block, sizeof word);  // still set aside, so readable here
    EXPECT_EQ(0xDDDDDDDDu, word);
  }

  // A single byte changed inside the 12 is enough to be noticed.
  static_cast<unsigned char*>(freed)[5] = 0;
  // Freed so that the written block is the only thing left to report.
  ASSERT_EQ(velda::kOk, system_->ObjHeapFree(grown));
  EXPECT_EQ((std::vector<std::string>{"1 framework heap block(s) written after their free"}), control_->LeftBehind());
  control_->Reset();  // the write was this test's point
}

TEST_F(ObjectSystemTest, RegistryObjectComposesItsPathAndOpensItsKeyUnderTheFixedRoots) {
  velda::IObject* object = CreateRegistry();
  velda::ISystem* registry = velda::System(object);
  ASSERT_EQ(velda::kOk, registry->PropertySetStr(nullptr, velda::kPropRegistryRootPath,
                                                 "HKEY_LOCAL_MACHINE\\Software\\QvrProbe", 0, velda::kCodePageNarrow));
  ASSERT_EQ(velda::kOk, registry->PropertySetBool(velda::kPropRegistryReadOnly, 0));
  // Setting the path again, with 6 where the first call passed 0, adds "Cache" as a further
  // component instead of replacing the path.
  ASSERT_EQ(velda::kOk,
            registry->PropertySetStr(nullptr, velda::kPropRegistryRootPath, "Cache", 6, velda::kCodePageNarrow));
  ASSERT_EQ(velda::kOk, registry->ObjectCreateDone());
  auto info = control_->RegistryObject(object);
  EXPECT_EQ(L"HKEY_LOCAL_MACHINE\\Software\\QvrProbe\\Cache", info.path);
  EXPECT_FALSE(info.readOnly);

  qvr::UniqueKey key;
  // The flag says whether a missing key may be created: without it the open answers not found,
  // with it the key is made.
  EXPECT_EQ(velda::kErrNotFound, control_->OpenRegistryObjectKey(object, false, key.addressof()));
  ASSERT_EQ(velda::kOk, control_->OpenRegistryObjectKey(object, true, key.addressof()));
  key.reset();
  // The object's path names HKEY_LOCAL_MACHINE, yet the key appears under the test's own machine
  // root, so the lookup and the cleanup go there.
  HKEY scratch = qvr::test::Current().machineRoot;
  {
    // The inner block closes this handle before the tree is deleted.
    qvr::UniqueKey check;
    EXPECT_EQ(ERROR_SUCCESS, ::RegOpenKeyExW(scratch, L"Software\\QvrProbe\\Cache", 0, KEY_READ, check.addressof()));
  }
  ::RegDeleteTreeW(scratch, L"Software");
  ::RegDeleteKeyW(scratch, L"Software");

  // Changed on a finished object and still effective, so the property is consulted at each open
  // and not fixed at creation.
  ASSERT_EQ(velda::kOk, registry->PropertySetBool(velda::kPropRegistryReadOnly, 1));
  EXPECT_EQ(velda::kErrAccessDenied, control_->OpenRegistryObjectKey(object, true, key.addressof()));
  EXPECT_EQ(velda::kOk, registry->ObjectClose());
}

// Setting the path succeeds whatever it holds; the hive is looked for at the finish. "Software\X"
// names none, while "HKCU\..." and "HKEY_LOCAL_MACHINE\..." are accepted above. The refused object
// is still live and has to be closed.
TEST_F(ObjectSystemTest, ARegistryPathWithoutHiveIsRefusedAtCreation) {
  velda::IObject* object = CreateRegistry();
  ASSERT_EQ(velda::kOk, velda::System(object)->PropertySetStr(nullptr, velda::kPropRegistryRootPath, "Software\\X", 0,
                                                              velda::kCodePageNarrow));
  EXPECT_EQ(velda::kErrInvalidArgument, velda::System(object)->ObjectCreateDone());
  EXPECT_EQ(velda::kOk, velda::System(object)->ObjectClose());
}

}  // namespace
