// Zip packages written by the framework's package object into a file IO, as
// the packers make them: entries filled by copy and by one positioned write,
// in order, with non-ASCII names and texts. Each zip is also copied, with a
// manifest of what it must hold, into the folder of artefacts that the
// Linux-side check reads with Python's zipfile and unzip -t.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/test_env.h"
#include "tests/testbed_velda/packaging_test_support.h"

namespace {

using namespace qvr::test;

// One file to put into a zip. The bytes are the plain content, used both to fill the entry and as
// the expected content in the manifest, and the order in a list is the order of creation.
struct Entry {
  std::wstring name;
  std::string bytes;
  bool byCopy;  // VdCopy from a file, else one SeekWrite
};

// Converts in two passes: the first call only measures, the second fills the buffer. The length is
// passed explicitly, so no terminator is counted; an empty text gives n = 0 and skips the second
// call. For example, U+00C4 becomes the two bytes C3 84.
std::string Utf8(const std::wstring& text) {
  int n = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  if (n) ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
  return out;
}

// Gives the same bytes for the same arguments, so a test can build its expectation again. Without
// random the seed has no effect: the letter changes every 64 bytes and i % 3 is added, so i = 0,
// 1, 2 give A, B, C and i = 64 gives 'B' + 1 = C. That text repeats every 768 bytes and compresses
// well.
std::string Pattern(size_t size, uint32_t seed, bool random) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) {
    // Unsigned arithmetic wraps modulo 2^32, which this generator relies on. Its low bits repeat
    // after short cycles, so the byte is taken from bit 16 upwards.
    seed = seed * 1103515245u + 12345u;
    bytes[i] = random ? static_cast<char>(seed >> 16) : static_cast<char>("ABCD"[(i / 64) % 4] + (i % 3));
  }
  return bytes;
}

class ZipPackage : public ::testing::Test {
 protected:
  void SetUp() override { control_ = VdTestControl(); }

  // Builds the zip in a new temporary file and returns its bytes; the
  // temporary files are gone afterwards.
  std::string Build(const std::vector<Entry>& entries) {
    std::wstring zipPath = NewTempFile();
    std::vector<std::wstring> sources;
    {
      velda::result_t r;
      // Declared before the package, so it is destroyed after it; the block ends before the file
      // is read back.
      HeldObject zip(OpenFileIo(zipPath, 3, 7, &r));
      EXPECT_EQ(velda::kOk, r);
      velda::IObject* created = nullptr;
      EXPECT_EQ(velda::kOk, zip.sys()->ObjectCreate(&created, velda::kIidPackage, velda::kPluginPackage, 0));
      HeldObject package(created);
      // The format is set between ObjectCreate and ObjectCreateDone, while the package is still
      // being set up.
      EXPECT_EQ(velda::kOk, package.sys()->PropertySetDword(velda::kPropPackageFormat, velda::kPackageFormatZip));
      EXPECT_EQ(velda::kOk, package.sys()->ObjectCreateDone());
      for (const Entry& e : entries) {
        HeldObject name(NewString(e.name));
        velda::IObject* entry = nullptr;
        EXPECT_EQ(velda::kOk, package.as<velda::IPackage>()->CreateEntry(&entry, name.as<velda::IString>(), 3, 7));
        // The failure is already recorded above; going on would write through a null entry.
        if (!entry) continue;
        if (e.byCopy) {
          // Remembered here and deleted only once the package and the zip IO are closed.
          sources.push_back(NewTempFile());
          EXPECT_TRUE(WriteWholeFile(sources.back(), e.bytes));
          HeldObject source(NewString(sources.back()));
          EXPECT_EQ(velda::kOk, CopyFunction()(source.as<velda::IString>(), entry, 1));
        } else if (!e.bytes.empty()) {
          // An empty entry that is not copied never gets here: CreateEntry alone has to make it
          // appear in the zip.
          uint32_t written = 0;
          EXPECT_EQ(velda::kOk, static_cast<velda::IIo*>(entry)->IoSeekWrite(&written, 0, e.bytes.data(),
                                                                             static_cast<uint32_t>(e.bytes.size())));
          EXPECT_EQ(e.bytes.size(), written);
        }
      }
      package.Close();  // writes the zip, entries included
    }
    std::string bytes = ReadWholeFile(zipPath);
    for (const std::wstring& source : sources) EXPECT_TRUE(::DeleteFileW(source.c_str()));
    EXPECT_TRUE(::DeleteFileW(zipPath.c_str()));
    // The entries are not closed one by one above, so this also shows that closing the package
    // took them along.
    EXPECT_TRUE(control_->LiveObjects().empty());
    return bytes;
  }

  // Copies the zip and its manifest into the folder of artefacts.
  static void Publish(const std::string& zipName, const std::string& bytes, const std::vector<Entry>& entries) {
    std::vector<ZipManifestEntry> manifest;
    for (const Entry& e : entries) manifest.push_back({Utf8(e.name), e.bytes});
    PublishZip(QVR_ZIP_ARTEFACTS, zipName, bytes, manifest);
  }

  velda::testbed::Control* control_ = nullptr;
};

// Built once and shared, so the zip and its manifest come from the same data.
// HoldsItsEntriesInOrder picks the non-ASCII name by index 2.
const std::vector<Entry>& ThreeEntries() {
  static const std::vector<Entry> entries = {
      {L"object.exe", Pattern(200000, 1, false), true},
      {L"info.txt", "Product: simulated\r\nVersion: 1.0\r\n", false},
      {L"\u00c4rger \u2713 \u30c6\u30b9\u30c8.txt",
       Utf8(L"Bedrohung: \u00fc\u00f6\u00e4 \u2713 \u30c6\u30b9\u30c8\r\n"), false},
  };
  return entries;
}

TEST_F(ZipPackage, HoldsItsEntriesInOrder) {
  std::string zip = Build(ThreeEntries());
  // 22 bytes is the end record of a zip without a comment, so anything with entries must be
  // longer.
  ASSERT_GT(zip.size(), 22u);
  EXPECT_EQ(std::string("PK\x03\x04", 4), zip.substr(0, 4));
  // Each find gives the first occurrence. A missing name gives npos, the largest size_t, so the
  // two order checks below also fail if object.exe or info.txt is absent; only the last name needs
  // its own check.
  size_t object = zip.find("object.exe"), info = zip.find("info.txt"), text = zip.find(Utf8(ThreeEntries()[2].name));
  ASSERT_NE(std::string::npos, text) << "the name is stored in UTF-8";
  EXPECT_LT(object, info);
  EXPECT_LT(info, text);
  EXPECT_LT(zip.size(), 100000u) << "the repetitive entry is deflated";
  Publish("three-entries.zip", zip, ThreeEntries());
}

TEST_F(ZipPackage, StoresWhatDoesNotShrinkAndKeepsEmptyEntries) {
  const std::vector<Entry> entries = {
      {L"random.bin", Pattern(5000, 7, true), true},
      {L"empty.txt", "", false},
      {L"empty-copy.bin", "", true},
  };
  std::string zip = Build(entries);
  // Finding all 5000 pseudo-random bytes unchanged shows that the entry was not deflated.
  EXPECT_NE(std::string::npos, zip.find(entries[0].bytes)) << "stored as it is";
  Publish("stored-and-empty.zip", zip, entries);
}

TEST_F(ZipPackage, WithoutEntriesIsAnEmptyZip) {
  std::string zip = Build({});
  // Only the end record is left, and it starts with PK 05 06 instead of the PK 03 04 of a local
  // file header.
  EXPECT_EQ(22u, zip.size());
  EXPECT_EQ(std::string("PK\x05\x06", 4), zip.substr(0, 4));
  Publish("no-entries.zip", zip, {});
}

TEST_F(ZipPackage, IsWrittenAlsoWhenTheZipIoIsClosedFirst) {
  std::wstring zipPath = NewTempFile();
  {
    velda::result_t r;
    HeldObject zip(OpenFileIo(zipPath, 3, 7, &r));
    ASSERT_EQ(velda::kOk, r);
    // Kept as a raw pointer on purpose of the case: no holder closes the package, so that is left
    // to the zip IO.
    velda::IObject* package = nullptr;
    ASSERT_EQ(velda::kOk, zip.sys()->ObjectCreate(&package, velda::kIidPackage, velda::kPluginPackage, 0));
    velda::System(package)->PropertySetDword(velda::kPropPackageFormat, velda::kPackageFormatZip);
    ASSERT_EQ(velda::kOk, velda::System(package)->ObjectCreateDone());
    HeldObject name(NewString(L"info.txt"));
    velda::IObject* entry = nullptr;
    ASSERT_EQ(velda::kOk, static_cast<velda::IPackage*>(package)->CreateEntry(&entry, name.as<velda::IString>(), 3, 7));
    ASSERT_EQ(velda::kOk, static_cast<velda::IIo*>(entry)->IoSeekWrite(nullptr, 0, "text", 4));
  }  // the zip IO closes its package (and the entry) before its file
  std::string zip = ReadWholeFile(zipPath);
  EXPECT_EQ(std::string("PK\x03\x04", 4), zip.substr(0, 4));
  EXPECT_NE(std::string::npos, zip.find("info.txt"));
  EXPECT_TRUE(::DeleteFileW(zipPath.c_str()));
  EXPECT_TRUE(control_->LiveObjects().empty());
}

TEST_F(ZipPackage, RefusesAnEntryOfFourGibibytes) {
  velda::result_t r;
  std::wstring zipPath = NewTempFile();
  {
    HeldObject zip(OpenFileIo(zipPath, 3, 7, &r));
    ASSERT_EQ(velda::kOk, r);
    velda::IObject* created = nullptr;
    ASSERT_EQ(velda::kOk, zip.sys()->ObjectCreate(&created, velda::kIidPackage, velda::kPluginPackage, 0));
    HeldObject package(created);
    package.sys()->PropertySetDword(velda::kPropPackageFormat, velda::kPackageFormatZip);
    ASSERT_EQ(velda::kOk, package.sys()->ObjectCreateDone());
    HeldObject name(NewString(L"huge.bin"));
    velda::IObject* entry = nullptr;
    ASSERT_EQ(velda::kOk, package.as<velda::IPackage>()->CreateEntry(&entry, name.as<velda::IString>(), 3, 7));
    // A value the call would not produce by itself, to show below that a refused write leaves the
    // count untouched.
    uint32_t written = 5;
    // The write would end at 0xFFFFFFFC + 4 = 0x100000000, one more than a 32-bit zip size field
    // can hold. The offset alone reaches this limit, so no huge data is needed.
    EXPECT_EQ(velda::kErrNotSupported,
              static_cast<velda::IIo*>(entry)->IoSeekWrite(&written, 0xFFFFFFFCull, "abcd", 4));
    EXPECT_EQ(5u, written);
    EXPECT_EQ(velda::kErrAccessDenied,
              package.as<velda::IPackage>()->CreateEntry(&entry, name.as<velda::IString>(), 1, 1))
        << "an entry is written, never read";
  }
  EXPECT_TRUE(::DeleteFileW(zipPath.c_str()));
}

}  // namespace
