// Helpers for tests of the simulated framework's IO and packaging objects:
// string objects, objects created and finished by id, file IO on a path,
// files written and read back with Win32, zips published for the Linux-side
// check, and the plug-in 3 functions as a caller resolves them. Every object is held by a closing owner.
//
// Threading: the test's thread.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "common/owner.h"
#include "sdk/velda/ids.h"
#include "sdk/velda/io.h"
#include "sdk/velda/packaging.h"
#include "testbed/velda/control.h"

namespace qvr::test {

// Closes a framework object when it ends.
class HeldObject {
 public:
  explicit HeldObject(velda::IObject* object = nullptr) : object_(object) {}
  ~HeldObject() { Close(); }
  HeldObject(const HeldObject&) = delete;
  HeldObject& operator=(const HeldObject&) = delete;
  void Close() {
    if (object_) velda::System(object_)->ObjectClose();
    object_ = nullptr;
  }
  void Reset(velda::IObject* object) {
    Close();
    object_ = object;
  }
  velda::IObject* get() const { return object_; }
  velda::ISystem* sys() const { return velda::System(object_); }
  template <class I>
  I* as() const {
    return static_cast<I*>(object_);
  }

 private:
  velda::IObject* object_;
};

inline velda::ISystem* RootSystem() { return velda::System(VdTestControl()->Root()); }

inline velda::IString* NewString(const std::wstring& text) {
  velda::IObject* object = nullptr;
  EXPECT_EQ(velda::kOk, RootSystem()->ObjectCreateQuick(&object, velda::kIidString, 0, 0));
  auto* string = static_cast<velda::IString*>(object);
  if (string) string->StringImport(nullptr, text.c_str(), 0, velda::kCodePageUtf16, velda::kStringTextFlags);
  return string;
}

inline std::wstring TextOf(velda::IString* string) {
  wchar_t buffer[1024] = {};
  uint32_t size = 0;
  string->StringExport(&size, velda::StringRange(0, 0xFFFF), buffer, sizeof buffer, velda::kCodePageUtf16,
                       velda::kStringTextFlags);
  return buffer;
}

// A file IO (kind 3) on the path with the modes, creation finished; the
// result of the first failing step in *result.
inline velda::IObject* OpenFileIo(const std::wstring& path, uint32_t access, uint32_t open, velda::result_t* result,
                                  velda::IObject* parent = nullptr) {
  velda::ISystem* under = parent ? velda::System(parent) : RootSystem();
  velda::IObject* io = nullptr;
  *result = under->ObjectCreate(&io, velda::kIidIo, velda::kPluginFileIo, 0);
  if (velda::Failed(*result)) return nullptr;
  velda::ISystem* sys = velda::System(io);
  *result = sys->PropertySetStr(nullptr, velda::kPropIoName, path.c_str(), 0, velda::kCodePageUtf16);
  if (velda::Succeeded(*result)) *result = sys->PropertySetDword(velda::kPropIoAccessMode, access);
  if (velda::Succeeded(*result)) *result = sys->PropertySetDword(velda::kPropIoOpenMode, open);
  if (velda::Succeeded(*result)) *result = sys->ObjectCreateDone();
  if (velda::Failed(*result)) {
    sys->ObjectClose();
    return nullptr;
  }
  return io;
}

inline bool WriteWholeFile(const std::wstring& path, const std::string& bytes) {
  const qvr::UniqueFileHandle file(
      ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  DWORD written = 0;
  const BOOL ok = ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  return ok && written == bytes.size();
}

inline std::string ReadWholeFile(const std::wstring& path) {
  const qvr::UniqueFileHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::string();
  std::string bytes;
  char chunk[65536];
  DWORD read = 0;
  while (::ReadFile(file.get(), chunk, sizeof chunk, &read, nullptr) && read) bytes.append(chunk, read);
  return bytes;
}

inline bool FileExists(const std::wstring& path) {
  return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// One entry of a published zip's manifest: its stored name (UTF-8) and bytes.
struct ZipManifestEntry {
  std::string name;
  std::string bytes;
};

// Copies a zip, with a manifest of the entries it must hold, into the folder
// of artefacts `folder` (a Windows path), which the Linux-side check reads.
inline void PublishZip(const char* folder, const std::string& zipName, const std::string& bytes,
                       const std::vector<ZipManifestEntry>& entries) {
  const auto widen = [](const std::string& text) { return std::wstring(text.begin(), text.end()); };
  const auto hex = [](const std::string& data) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : data) out += kDigits[c >> 4], out += kDigits[c & 15];
    return out;
  };
  const std::wstring target = widen(folder);
  ::CreateDirectoryW((target + L"/..").c_str(), nullptr);
  ::CreateDirectoryW(target.c_str(), nullptr);
  const std::wstring base = target + L"/" + widen(zipName);
  ASSERT_TRUE(WriteWholeFile(base, bytes));
  std::string manifest = "{\"entries\": [";
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i) manifest += ", ";
    manifest += "{\"name\": \"" + hex(entries[i].name) + "\", \"bytes\": \"" + hex(entries[i].bytes) + "\"}";
  }
  manifest += "]}\n";
  ASSERT_TRUE(WriteWholeFile(base + L".json", manifest));
}

// The plug-in 3 functions, resolved through the root as a caller resolves them.
template <class Fn>
Fn ResolvedFunction(uint32_t functionId) {
  Fn function = nullptr;
  EXPECT_EQ(velda::kOk, VdTestControl()->Root()->ResolveImportFunc(&function, velda::kPluginIo, functionId, 0));
  return function;
}
inline velda::VdGetTempFileNameFn TempFileNameFunction() {
  return ResolvedFunction<velda::VdGetTempFileNameFn>(velda::kFnVdGetTempFileName);
}
inline velda::VdCopyFn CopyFunction() { return ResolvedFunction<velda::VdCopyFn>(velda::kFnVdCopy); }
inline velda::VdDeleteFileFn DeleteFunction() { return ResolvedFunction<velda::VdDeleteFileFn>(velda::kFnDeleteFile); }

// A new temporary file's name, through the framework.
inline std::wstring NewTempFile() {
  velda::IString* name = NewString(L"");
  EXPECT_EQ(velda::kOk, TempFileNameFunction()(name, L"", velda::kCodePageUtf16));
  std::wstring path = TextOf(name);
  velda::System(name)->ObjectClose();
  return path;
}

}  // namespace qvr::test
