// The simulated framework's IO and packaging objects as a caller uses them:
// file IO and its modes, scratch and body IO, temporary files, copy and
// delete, the container storage with its restorer (read back by the
// container reader), the zip package, and every step able to fail.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/support/test_env.h"
#include "tests/testbed_velda/packaging_test_support.h"

namespace {

using namespace qvr::test;

// Uses the simulated IO and packaging objects as a caller would and checks the results through the
// control or on disk. Objects are created under a parent, given properties and then finished;
// HeldObject closes them at the end of its scope, and closing a parent closes what was made under
// it. The main path puts a source file and named properties into a keyed container through the
// restorer and reads them back twice, by the control's reader and as a storage entry. Failures are
// planned by op name, answer with kForced here, and must leave out-values alone.
constexpr velda::result_t kForced = static_cast<velda::result_t>(0x8000BEEF);

class PackagingObjectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    control_ = VdTestControl();
    folder_ = Current().folder;
  }
  // Runs after the test body, whose HeldObjects have closed their files by then; an open file
  // could not be deleted.
  void TearDown() override {
    for (const std::wstring& path : files_) ::DeleteFileW(path.c_str());
  }
  // Only names a file and books it for deletion; nothing is created, and deleting a name that was
  // never used merely fails. The newest path stays at files_.back(), which a test may read later.
  std::wstring Path(const std::wstring& name) {
    files_.push_back(folder_ + L"\\" + name);
    return files_.back();
  }
  // Does the first creation step only; setting properties and calling ObjectCreateDone is left to
  // the caller. A failed creation is recorded and comes back as null.
  static velda::IObject* Create(velda::IObject* parent, uint32_t iid, uint32_t kind) {
    velda::IObject* object = nullptr;
    EXPECT_EQ(velda::kOk, velda::System(parent)->ObjectCreate(&object, iid, kind, 0));
    return object;
  }
  static velda::IObject* RootObject() { return VdTestControl()->Root(); }
  // Asks for the size and reads that many bytes from offset 0.
  static std::string ReadAll(velda::IIo* io) {
    uint64_t size = 0;
    EXPECT_EQ(velda::kOk, io->IoGetSize(&size, 0));
    std::string bytes(static_cast<size_t>(size), '\0');
    uint32_t read = 0;
    // An empty IO is not read at all; read stays 0 and the result is an empty string.
    if (size) {
      EXPECT_EQ(velda::kOk, io->IoSeekRead(&read, 0, &bytes[0], static_cast<uint32_t>(size)));
    }
    // Cut to what was really read, so a short read shows as a shorter string and not as trailing
    // zero bytes.
    bytes.resize(read);
    return bytes;
  }
  // A new container storage on the path, created fresh with a key.
  velda::IObject* NewContainer(const std::wstring& path, velda::result_t* result, const char* key = "K3y-8byt") {
    velda::IObject* container = Create(RootObject(), velda::kIidPosIoSp, velda::kPluginQBStorage);
    velda::ISystem* sys = velda::System(container);
    *result = sys->PropertySetStr(nullptr, velda::kPropIoName, path.c_str(), 0, velda::kCodePageUtf16);
    // Each step runs only while the ones before it succeeded, so *result ends up holding the first
    // failure.
    if (velda::Succeeded(*result)) *result = sys->PropertySetDword(velda::kPropIoOpenMode, 0x77);
    if (velda::Succeeded(*result)) *result = sys->PropertySetDword(velda::kPropIoAccessMode, 3);
    // A null key skips this step and keeps the success so far, which leaves it to the finish to
    // refuse the container. Any other key must have at least 8 bytes, since 8 are taken.
    if (velda::Succeeded(*result) && key) *result = sys->PropertySet(nullptr, velda::plHASH_KEY, key, 8);
    if (velda::Succeeded(*result)) *result = sys->PropertySetDword(velda::plHASH_ALGORITHM, 1);
    if (velda::Succeeded(*result)) *result = sys->ObjectCreateDone();
    // An object that failed to finish is still live, so it is closed here; the caller gets null
    // and has nothing to release.
    if (velda::Failed(*result)) {
      sys->ObjectClose();
      return nullptr;
    }
    return container;
  }

  velda::testbed::Control* control_ = nullptr;
  std::wstring folder_;
  std::vector<std::wstring> files_;
};

TEST_F(PackagingObjectsTest, FileIoWritesReadsAndSizesItsFile) {
  velda::result_t r;
  HeldObject io(OpenFileIo(Path(L"data.bin"), 3, 7, &r));
  ASSERT_EQ(velda::kOk, r);
  auto* file = io.as<velda::IIo>();
  uint32_t written = 0;
  EXPECT_EQ(velda::kOk, file->IoSeekWrite(&written, 0, "hello world", 11));
  EXPECT_EQ(11u, written);
  // Writing at 20 when the file ends at 11 leaves nine zero bytes between, and the size becomes 20
  // + 4 = 24. The count of written bytes is optional.
  EXPECT_EQ(velda::kOk, file->IoSeekWrite(nullptr, 20, "tail", 4));
  uint64_t size = 0;
  EXPECT_EQ(velda::kOk, file->IoGetSize(&size, 0));
  EXPECT_EQ(24u, size);
  char buffer[64] = {};
  uint32_t read = 0;
  EXPECT_EQ(velda::kOk, file->IoSeekRead(&read, 6, buffer, sizeof buffer));
  // More is asked for than there is: from offset 6 only 24 - 6 = 18 bytes remain, and the short
  // read is no error.
  EXPECT_EQ(18u, read);
  // The length is given explicitly because the literal contains zero bytes.
  EXPECT_EQ(std::string("world\0\0\0\0\0\0\0\0\0tail", 18), std::string(buffer, read));
  // Set to 77 so that the 0 below must have been written by the call.
  read = 77;
  EXPECT_EQ(velda::kOk, file->IoSeekRead(&read, 24, buffer, sizeof buffer));
  EXPECT_EQ(0u, read) << "at the end nothing is read";
  EXPECT_EQ(velda::kOk, file->IoFlush());
  EXPECT_EQ(velda::kOk, file->IoSetSize(5));
  io.Close();
  // Read from disk after the close: the size of 5 has cut the file down to its first word.
  EXPECT_EQ("hello", ReadWholeFile(files_.back()));
}

struct OpenCase {
  const char* what;
  bool exists;
  uint32_t access;
  uint32_t open;
  velda::result_t result;
  uint64_t size;  // afterwards, when opened
};
// Open mode 1 needs an existing file, 7 creates a missing one, 5 empties an existing one and 3
// keeps its six bytes. The high bits in 0x4000101 and 0x4000001 leave the outcome of a plain read
// open as it is.
const OpenCase kOpenCases[] = {
    {"missing, open only", false, 1, 1, velda::kErrNotFound, 0},
    {"missing, create", false, 3, 7, velda::kOk, 0},
    {"existing, read", true, 1, 1, velda::kOk, 6},
    {"existing, read, sharing bits", true, 0x4000101, 0x4000001, velda::kOk, 6},
    {"existing, truncate", true, 3, 5, velda::kOk, 0},
    {"existing, create keeps it", true, 3, 3, velda::kOk, 6},
};

TEST_F(PackagingObjectsTest, FileIoHonoursItsOpenAndAccessModes) {
  for (const OpenCase& c : kOpenCases) {
    // All rows share one path, so the file is deleted first and written anew only where the row
    // wants it to exist.
    std::wstring path = Path(L"modes.bin");
    ::DeleteFileW(path.c_str());
    if (c.exists) {
      ASSERT_TRUE(WriteWholeFile(path, "abcdef"));
    }
    velda::result_t r;
    HeldObject io(OpenFileIo(path, c.access, c.open, &r));
    EXPECT_EQ(c.result, r) << c.what;
    // A refused open gives no object, so there is no size to ask for.
    if (!io.get()) continue;
    uint64_t size = 99;
    EXPECT_EQ(velda::kOk, io.as<velda::IIo>()->IoGetSize(&size, 0)) << c.what;
    EXPECT_EQ(c.size, size) << c.what;
    // Only that the write fails is checked, not with which code.
    if (!(c.access & velda::kAccessWrite)) {
      EXPECT_NE(velda::kOk, io.as<velda::IIo>()->IoSeekWrite(nullptr, 0, "x", 1)) << c.what << ": read only";
    }
  }
  // Each round's object was closed at the end of its scope, so anything still live would come from
  // the refused open.
  EXPECT_TRUE(control_->LiveObjects().empty());
}

TEST_F(PackagingObjectsTest, AnOpenFileCannotBeDeleted) {
  std::wstring path = Path(L"held.bin");
  velda::result_t r;
  HeldObject io(OpenFileIo(path, 3, 7, &r));
  ASSERT_EQ(velda::kOk, r);
  HeldObject name(NewString(path));
  // The same call is made with the file open, closed and gone, and answers access denied, success
  // and not found in turn.
  EXPECT_EQ(velda::kErrAccessDenied, DeleteFunction()(name.as<velda::IString>(), 1));
  EXPECT_TRUE(FileExists(path));
  io.Close();
  EXPECT_EQ(velda::kOk, DeleteFunction()(name.as<velda::IString>(), 1));
  EXPECT_FALSE(FileExists(path));
  EXPECT_EQ(velda::kErrNotFound, DeleteFunction()(name.as<velda::IString>(), 1));
  EXPECT_EQ(velda::kErrInvalidArgument, DeleteFunction()(nullptr, 1));
}

TEST_F(PackagingObjectsTest, TemporaryFilesAreMadeAtOnceWithUniqueNames) {
  std::wstring first = NewTempFile();
  std::wstring second = NewTempFile();
  // These names did not come from Path, so they are booked for deletion by hand.
  files_.push_back(first);
  files_.push_back(second);
  EXPECT_NE(first, second);
  EXPECT_TRUE(FileExists(first));
  EXPECT_TRUE(FileExists(second));
  EXPECT_EQ(0u, first.find(folder_ + L"\\")) << "made in the test's folder while roots are moved";

  std::wstring other = folder_ + L"\\elsewhere";
  ASSERT_TRUE(::CreateDirectoryW(other.c_str(), nullptr));
  control_->Packaging()->SetTempFolder(other.c_str());
  std::wstring third = NewTempFile();
  EXPECT_EQ(0u, third.find(other + L"\\"));
  // The folder can only be removed once it is empty, so this file goes first and is not left to
  // TearDown.
  EXPECT_TRUE(::DeleteFileW(third.c_str()));
  EXPECT_TRUE(::RemoveDirectoryW(other.c_str()));
  // The folder no longer exists, so the setting must not outlast this test.
  control_->Packaging()->SetTempFolder(nullptr);

  HeldObject untouched(NewString(L"before"));
  // This op name belongs to the temporary name function. The planned code must come back and the
  // string must keep its old text.
  control_->Fail("func.3.31725308", kForced);
  EXPECT_EQ(kForced, TempFileNameFunction()(untouched.as<velda::IString>(), L"", velda::kCodePageUtf16));
  EXPECT_EQ(L"before", TextOf(untouched.as<velda::IString>()));
}

TEST_F(PackagingObjectsTest, CopyPutsAFilesBytesIntoAnIo) {
  // At 150000 bytes the file is larger than two blocks of 64 KiB, so a copy made in pieces has to
  // join them correctly.
  std::string bytes(150000, '\0');
  // The term i / 251 shifts the pattern by one every 251 bytes: offset 0 holds 0 but offset 256
  // holds 1, so a misplaced piece does not go unnoticed.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  std::wstring path = Path(L"source.bin");
  ASSERT_TRUE(WriteWholeFile(path, bytes));
  HeldObject scratch(Create(RootObject(), velda::kIidIo, velda::kPluginScratchIo));
  HeldObject source(NewString(path));
  EXPECT_EQ(velda::kOk, CopyFunction()(source.as<velda::IString>(), scratch.get(), 1));
  EXPECT_EQ(bytes, ReadAll(scratch.as<velda::IIo>()));

  HeldObject missing(NewString(folder_ + L"\\no-such-file"));
  EXPECT_EQ(velda::kErrNotFound, CopyFunction()(missing.as<velda::IString>(), scratch.get(), 1));
  EXPECT_EQ(velda::kErrInvalidArgument, CopyFunction()(source.as<velda::IString>(), source.get(), 1))
      << "a string object is no IO";
  HeldObject plain(Create(RootObject(), velda::kIidIo, 0x77));
  EXPECT_EQ(velda::kErrInvalidArgument, CopyFunction()(source.as<velda::IString>(), plain.get(), 1))
      << "an IO kind without IO behaviour";
}

TEST_F(PackagingObjectsTest, BodyIoKeepsItsBytesKeyedInTheIoBelow) {
  HeldObject scratch(Create(RootObject(), velda::kIidIo, velda::kPluginScratchIo));  // never finished
  // Held as a plain pointer because the scratch IO is its parent and closes it.
  velda::IObject* body = Create(scratch.get(), velda::kIidIo, velda::kPluginBodyIo);
  velda::ISystem* sys = velda::System(body);
  velda::IObject* base = scratch.get();
  // The property value is the pointer itself, hence the address of base and the size of a pointer.
  // The IO below is named here in addition to being the parent.
  ASSERT_EQ(velda::kOk, sys->PropertySet(nullptr, velda::kPropBodyIoBase, &base, sizeof base));
  ASSERT_EQ(velda::kOk, sys->PropertySet(nullptr, velda::kPropBodyIoKey, "k1", 2));
  // A refused finish is not final: once the missing length is set, the same object finishes.
  EXPECT_EQ(velda::kErrInvalidArgument, sys->ObjectCreateDone()) << "no key length yet";
  ASSERT_EQ(velda::kOk, sys->PropertySetDword(velda::kPropBodyIoKeyLength, 2));
  ASSERT_EQ(velda::kOk, sys->ObjectCreateDone());
  auto* io = static_cast<velda::IIo*>(body);
  EXPECT_EQ(velda::kOk, io->IoSeekWrite(nullptr, 0, "plain", 5));
  // Reading the scratch IO directly shows the stored form. Each byte is XORed with the key
  // repeated by position, so 'p' (0x70) with 'k' (0x6B) gives 0x1B, and 'l' with '1' gives 0x5D.
  std::string below = ReadAll(scratch.as<velda::IIo>());
  ASSERT_EQ(5u, below.size());
  EXPECT_EQ(std::string({'p' ^ 'k', 'l' ^ '1', 'a' ^ 'k', 'i' ^ '1', 'n' ^ 'k'}), below);
  EXPECT_EQ("plain", ReadAll(io));
  scratch.Close();  // closes the body IO with it
  EXPECT_TRUE(control_->LiveObjects().empty());
}

TEST_F(PackagingObjectsTest, AContainerHoldsItsObjectAndStoredPropertiesInOrder) {
  std::wstring sourcePath = Path(L"object.exe");
  ASSERT_TRUE(WriteWholeFile(sourcePath, "MZ the stored object"));
  std::wstring containerPath = Path(L"0000000000000001.zqq");
  velda::result_t r;
  HeldObject restorer(Create(RootObject(), velda::kIidQBRestorer, velda::kPluginQBStorage));
  ASSERT_EQ(velda::kOk, restorer.sys()->ObjectCreateDone());
  HeldObject container(NewContainer(containerPath, &r));
  ASSERT_EQ(velda::kOk, r);
  HeldObject source(OpenFileIo(sourcePath, 0x4000101, 0x4000001, &r));
  ASSERT_EQ(velda::kOk, r);

  uint64_t id = 0, again = 0;
  auto* qb = restorer.as<velda::IQBRestorer>();
  ASSERT_EQ(velda::kOk, qb->MakeObjectID(source.get(), &id));
  ASSERT_EQ(velda::kOk, qb->MakeObjectID(source.get(), &again));
  EXPECT_NE(0u, id);
  EXPECT_EQ(id, again) << "the id follows the content";
  auto* storage = container.as<velda::IStorageIo>();
  EXPECT_EQ(velda::kOk, storage->SetStoredProperty(nullptr, "cNP_QB_ID", &id, sizeof id));
  // The body is stored between the properties on purpose of the order check: the list read back
  // follows the SetStoredProperty calls, and the body takes no place in it.
  EXPECT_EQ(velda::kOk, qb->StoreObject(source.get(), container.get()));
  uint32_t pid = 4242;
  EXPECT_EQ(velda::kOk, storage->SetStoredProperty(nullptr, "cNP_QB_RESTORER_PID", &pid, sizeof pid));
  const wchar_t fullName[] = L"C:\\Users\\u\\object.exe";
  // sizeof counts the terminator, 22 units or 44 bytes, so the value reads back as a complete
  // string and the same size is expected below.
  EXPECT_EQ(velda::kOk, storage->SetStoredProperty(nullptr, "cNP_QB_FULLNAME", fullName, sizeof fullName));

  velda::testbed::StoredContainer stored;
  ASSERT_TRUE(control_->Packaging()->ReadContainer(containerPath, &stored)) << "written before close";
  container.Close();
  ASSERT_TRUE(control_->Packaging()->ReadContainer(containerPath, &stored));
  EXPECT_EQ(1u, stored.hashAlgorithm);
  EXPECT_EQ("K3y-8byt", stored.hashKey);
  EXPECT_EQ("MZ the stored object", stored.body);
  ASSERT_EQ(3u, stored.properties.size());
  EXPECT_EQ("cNP_QB_ID", stored.properties[0].first);
  // The id is stored as its 8 raw bytes, so the comparison is on memory and not on a printed
  // number.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&id), 8), stored.properties[0].second);
  EXPECT_EQ("cNP_QB_RESTORER_PID", stored.properties[1].first);
  EXPECT_EQ("cNP_QB_FULLNAME", stored.properties[2].first);
  EXPECT_EQ(std::string::npos, ReadWholeFile(containerPath).find("the stored object")) << "the body is keyed";

  // Opened again as a storage entry: the body through the IO slots, the properties by name.
  HeldObject entry(Create(RootObject(), velda::kIidPosIoSp, velda::kPluginQBStorage));
  // Unlike a new container, an existing one opened for reading needs no key: none is set here and
  // the body still comes back plain.
  entry.sys()->PropertySetStr(nullptr, velda::kPropIoName, containerPath.c_str(), 0, velda::kCodePageUtf16);
  entry.sys()->PropertySetDword(velda::kPropIoAccessMode, 1);
  entry.sys()->PropertySetDword(velda::kPropIoOpenMode, 1);
  ASSERT_EQ(velda::kOk, entry.sys()->ObjectCreateDone());
  EXPECT_EQ("MZ the stored object", ReadAll(entry.as<velda::IIo>()));
  wchar_t name[260] = {};
  uint32_t size = 0;
  EXPECT_EQ(velda::kOk, entry.as<velda::IStorageIo>()->GetStoredProperty(&size, "cNP_QB_FULLNAME", name, sizeof name));
  EXPECT_EQ(sizeof fullName, size);
  EXPECT_STREQ(fullName, name);
  EXPECT_EQ(velda::kErrNotFound, entry.as<velda::IStorageIo>()->GetStoredProperty(&size, "cNP_QB_NONE", name, 8));
  EXPECT_EQ(velda::kErrInvalidState, entry.as<velda::IStorageIo>()->SetStoredProperty(nullptr, "x", "y", 1))
      << "opened for reading";
}

TEST_F(PackagingObjectsTest, AContainerNeedsItsKeyAndAlgorithm) {
  velda::result_t r;
  EXPECT_EQ(nullptr, NewContainer(Path(L"nokey.zqq"), &r, nullptr));
  EXPECT_EQ(velda::kErrInvalidArgument, r);
  HeldObject notAContainer(Create(RootObject(), velda::kIidPosIoSp, velda::kPluginQBStorage));
  std::wstring plain = Path(L"plain.txt");
  ASSERT_TRUE(WriteWholeFile(plain, "not a container"));
  notAContainer.sys()->PropertySetStr(nullptr, velda::kPropIoName, plain.c_str(), 0, velda::kCodePageUtf16);
  notAContainer.sys()->PropertySetDword(velda::kPropIoAccessMode, 1);
  notAContainer.sys()->PropertySetDword(velda::kPropIoOpenMode, 1);
  // The file exists and can be opened, but its content is examined at the finish and refused as
  // the wrong type.
  EXPECT_EQ(velda::kErrInvalidType, notAContainer.sys()->ObjectCreateDone());
  velda::testbed::StoredContainer untouched;
  // A marker that shows whether a failed read touched the structure it was given.
  untouched.body = "kept";
  EXPECT_FALSE(control_->Packaging()->ReadContainer(plain, &untouched));
  EXPECT_EQ("kept", untouched.body);
}

TEST_F(PackagingObjectsTest, APackageNeedsTheZipFormatAndAnIoBelow) {
  velda::result_t r;
  HeldObject zip(OpenFileIo(Path(L"format.zip"), 3, 7, &r));
  ASSERT_EQ(velda::kOk, r);
  // The zip file IO is the parent of the package, which is how the package gets the IO it works
  // on.
  HeldObject package(Create(zip.get(), velda::kIidPackage, velda::kPluginPackage));
  EXPECT_EQ(velda::kErrInvalidArgument, package.sys()->ObjectCreateDone()) << "no format";
  package.sys()->PropertySetDword(velda::kPropPackageFormat, 0xB3B2);
  // The same package is refused twice, without a format and with one that is not supported, and
  // can still be finished afterwards.
  EXPECT_EQ(velda::kErrNotSupported, package.sys()->ObjectCreateDone());
  HeldObject name(NewString(L"entry.txt"));
  velda::IObject* entry = reinterpret_cast<velda::IObject*>(0x1234);
  // Entries can only be made in a finished package; before that the call fails and leaves the out
  // pointer at its marker.
  EXPECT_EQ(velda::kErrNotInitialized,
            package.as<velda::IPackage>()->CreateEntry(&entry, name.as<velda::IString>(), 3, 7));
  EXPECT_EQ(reinterpret_cast<velda::IObject*>(0x1234), entry);
  package.sys()->PropertySetDword(velda::kPropPackageFormat, 0xB3B1);
  EXPECT_EQ(velda::kOk, package.sys()->ObjectCreateDone());
  control_->Fail("package.1", kForced);
  EXPECT_EQ(kForced, package.as<velda::IPackage>()->CreateEntry(&entry, name.as<velda::IString>(), 3, 7));
  EXPECT_EQ(reinterpret_cast<velda::IObject*>(0x1234), entry) << "untouched on failure";

  HeldObject notIo(NewString(L"x"));
  HeldObject orphan(Create(notIo.get(), velda::kIidPackage, velda::kPluginPackage));
  // The format is the accepted one, so the refusal can only come from the parent.
  orphan.sys()->PropertySetDword(velda::kPropPackageFormat, 0xB3B1);
  EXPECT_EQ(velda::kErrInvalidArgument, orphan.sys()->ObjectCreateDone()) << "created under a string object";
}

// Each step of each object answers with a planned failure, doing nothing.
struct FaultCase {
  const char* op;
};
// Names are an interface with its slot, or func with plugin id and function id. Every name here
// needs its own branch in the test below; without one, got stays 0 and the row fails.
const FaultCase kFaultCases[] = {{"io.0"},           {"io.1"}, {"io.2"},       {"io.3"},       {"io.4"},
                                 {"io.8"},           {"io.9"}, {"restorer.1"}, {"restorer.2"}, {"func.3.f292d15b"},
                                 {"func.3.f207330e"}};

TEST_F(PackagingObjectsTest, EveryStepCanBeMadeToFail) {
  std::wstring path = Path(L"faults.zqq");
  velda::result_t r;
  HeldObject container(NewContainer(path, &r));
  ASSERT_EQ(velda::kOk, r);
  HeldObject restorer(Create(RootObject(), velda::kIidQBRestorer, velda::kPluginQBStorage));
  HeldObject name(NewString(path));
  auto* storage = container.as<velda::IStorageIo>();
  for (const FaultCase& c : kFaultCases) {
    // Cleared each round so that the count of 1 at the end belongs to this row.
    control_->ClearCalls();
    control_->Fail(c.op, kForced);
    // Both out-values start at 7; a step that does its work or writes before failing would change
    // the one it was given.
    uint32_t count = 7;
    uint64_t value = 7;
    char buffer[4] = {};
    velda::result_t got = 0;
    std::string op = c.op;
    if (op == "io.0") got = storage->IoSeekRead(&count, 0, buffer, 4);
    if (op == "io.1") got = storage->IoSeekWrite(&count, 0, "abc", 3);
    if (op == "io.2") got = storage->IoGetSize(&value, 0);
    if (op == "io.3") got = storage->IoSetSize(1);
    if (op == "io.4") got = storage->IoFlush();
    if (op == "io.8") got = storage->GetStoredProperty(&count, "p", buffer, 4);
    if (op == "io.9") got = storage->SetStoredProperty(&count, "p", "v", 1);
    // The container serves as source and target at once, which does no harm because the planned
    // failure answers before anything is copied.
    if (op == "restorer.1") got = restorer.as<velda::IQBRestorer>()->StoreObject(container.get(), container.get());
    if (op == "restorer.2") got = restorer.as<velda::IQBRestorer>()->MakeObjectID(container.get(), &value);
    if (op == "func.3.f292d15b") got = CopyFunction()(name.as<velda::IString>(), container.get(), 1);
    if (op == "func.3.f207330e") got = DeleteFunction()(name.as<velda::IString>(), 1);
    EXPECT_EQ(kForced, got) << c.op;
    EXPECT_EQ(7u, count) << c.op << ": out-value untouched";
    EXPECT_EQ(7u, value) << c.op << ": out-value untouched";
    EXPECT_EQ(1u, control_->CallCount(c.op)) << c.op << " recorded";
  }
  // Closed before the file is judged, so whatever the container would still write on closing is
  // included.
  container.Close();
  velda::testbed::StoredContainer stored;
  // The file must still be a readable container without properties or body: the failed write,
  // property and delete calls must have had no effect on it.
  ASSERT_TRUE(control_->Packaging()->ReadContainer(path, &stored));
  EXPECT_TRUE(stored.properties.empty());
  EXPECT_TRUE(stored.body.empty());
}

}  // namespace
