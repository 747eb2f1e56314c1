/*
 * Provides the small steps of building a zip package: making a temporary file, measuring a file,
 * creating entries under names Windows accepts, checking that the finished zip has its end, and
 * reading the user's name. CreatePackageEntry, CheckZipWritten and NewTempFileName return a
 * framework result for the caller to judge, while getFileSize, getTempFileName and getUserName
 * throw. getTempFileName is the throwing form of NewTempFileName. Entry names go through
 * SafeEntryName inside CreatePackageEntry, so callers pass them raw.
 */
#include "connector/packers/packer_file_helpers.h"

#include <algorithm>
#include <atomic>
#include <boost/format.hpp>
#include <cwchar>
#include <new>
#include <vector>

#include "common/agent_errors.h"
#include "common/base_exception.h"
#include "common/framework_objects.h"
#include "connector/framework/velda_imports.h"
#include "connector/link_services/product_services.h"
#include "sdk/agent/zqerr.h"
#include "sdk/velda/io.h"
#include "sdk/velda/packaging.h"

namespace {

constexpr char kSourceUnit[] = "send2zq_packer";
constexpr uint32_t kReadOpenMode = 0x4000001;
constexpr uint32_t kReadAccessMode = 0x4000101;

std::atomic<GetUserNameFn> g_getUserName{nullptr};

// The pointer is loaded once into a local, so a replacement cleared between the test and the call
// cannot lead to a call through null.
BOOL CallGetUserName(LPWSTR buffer, LPDWORD size) {
  GetUserNameFn function = g_getUserName.load();
  return function != nullptr ? function(buffer, size) : ::GetUserNameW(buffer, size);
}

}  // namespace

namespace send2zq_packer {

std::string StepFailure(const char* step, velda::result_t result) {
  return (boost::format("%s. Error: %08X") % step % static_cast<uint32_t>(result)).str();
}

uint64_t getFileSize(const cRecString& path) {
  // Declared before io, so the service stays in use until the IO has been closed.
  const link_services::ServiceUse nds =
      g_pProductServices != nullptr ? g_pProductServices->NDSGetService() : link_services::ServiceUse();
  velda::IObject* service = nds.get();
  if (service == nullptr) throw connector_helpers::BaseException("send2zq_packer::getFileSize", kSourceUnit, 269);
  AutoObject io;
  velda::result_t r;
  {
    AutoStringObject name(path, true);
    r = io.CreateIO(service, name.get(), kReadAccessMode, kReadOpenMode, velda::kPluginFileIo);
  }
  uint64_t size = 0;
  // The size is asked only of an IO that opened; a failure of either step is thrown below with the
  // same text and its own result.
  if (velda::Succeeded(r)) r = static_cast<velda::IIo*>(io.get())->IoGetSize(&size, 0);
  if (velda::Failed(r)) throw connector_helpers::BaseException(StepFailure("Get file size", r), kSourceUnit, 273);
  return size;
}

namespace {

// Both slashes are refused, so a name cannot become a path: "..\a.txt" turns into ".._a.txt".
bool RefusedInFileName(wchar_t c) { return c < 0x20 || std::wcschr(L"<>:\"/\\|?*", c) != nullptr; }

// Windows reserves these names whatever the extension and case, so only the part before the first
// dot is compared: "nul.tar.gz" and "Com1.txt" match, "COM0" and "COM10" do not.
bool IsReservedDeviceName(const std::wstring& name) {
  static const wchar_t* const kReserved[] = {L"CON", L"PRN", L"AUX", L"NUL"};
  const std::wstring stem = name.substr(0, name.find(L'.'));
  for (const wchar_t* reserved : kReserved)
    if (::CompareStringOrdinal(stem.c_str(), -1, reserved, -1, TRUE) == CSTR_EQUAL) return true;
  const bool numbered = stem.size() == 4 && stem[3] >= L'1' && stem[3] <= L'9';
  return numbered && (::CompareStringOrdinal(stem.c_str(), 3, L"COM", 3, TRUE) == CSTR_EQUAL ||
                      ::CompareStringOrdinal(stem.c_str(), 3, L"LPT", 3, TRUE) == CSTR_EQUAL);
}

// At most `length` units of the front, never half a surrogate pair.
std::wstring Front(const std::wstring& text, size_t length) {
  if (length < text.size() && length > 0 && IS_HIGH_SURROGATE(text[length - 1])) --length;
  return text.substr(0, length);
}

}  // namespace

// The order matters: shortening can leave a dot or space at the end, so the end is cleaned after
// it, and the device name test looks at the result of both. "NUL" becomes "_NUL", and ".." becomes
// "__".
std::wstring SafeEntryName(const std::wstring& name) {
  constexpr size_t kLongestKeptExtension = 16;
  std::wstring safe = name;
  for (wchar_t& c : safe)
    if (RefusedInFileName(c)) c = L'_';
  if (safe.size() > kLongestEntryName) {
    const size_t dot = safe.rfind(L'.');
    // The 16 units include the dot. A dot in first place starts no extension, and a longer ending
    // is cut like the rest of the name. The subtraction below needs kLongestEntryName to be at
    // least 16.
    const bool keepExtension = dot != std::wstring::npos && dot > 0 && safe.size() - dot <= kLongestKeptExtension;
    const std::wstring extension = keepExtension ? safe.substr(dot) : std::wstring();
    safe = Front(safe.substr(0, keepExtension ? dot : safe.size()), kLongestEntryName - extension.size()) + extension;
  }
  for (size_t end = safe.size(); end > 0 && (safe[end - 1] == L'.' || safe[end - 1] == L' '); --end)
    safe[end - 1] = L'_';
  if (safe.empty()) return L"_";
  if (IsReservedDeviceName(safe)) safe = Front(L"_" + safe, kLongestEntryName);
  return safe;
}

velda::result_t CreatePackageEntry(velda::IObject* package, const cRecString& name, velda::IObject** entry) {
  constexpr uint32_t kEntryAccessMode = 3;
  constexpr uint32_t kEntryOpenMode = 7;
  *entry = nullptr;
  // No name is no entry: an empty text here is a copy that failed, not a name.
  if (name.empty()) return velda::kErrInvalidArgument;
  // Every package's names extract on Windows as themselves, whoever chose them.
  const std::wstring safe = SafeEntryName(name.c_str());
  AutoStringObject entryName(safe.c_str());
  if (entryName.get() == nullptr) return velda::kErrOutOfMemory;
  const velda::result_t r =
      static_cast<velda::IPackage*>(package)->CreateEntry(entry, entryName.get(), kEntryAccessMode, kEntryOpenMode);
  // Success without an object is turned into a failure, so a caller that sees success can use
  // *entry.
  if (velda::Succeeded(r) && *entry == nullptr) return velda::kErrNotCreated;
  return r;
}

// Reopens the file and looks for the zip's end-of-central-directory signature, which a writer puts
// down last, so a zip cut short is noticed. The entries themselves are not verified.
velda::result_t CheckZipWritten(velda::IObject* service, const cRecString& path) {
  constexpr uint32_t kEndRecordSize = 22;
  constexpr uint32_t kLongestComment = 65535;
  if (service == nullptr) return velda::kErrInvalidArgument;
  AutoObject io;
  velda::result_t r;
  {
    AutoStringObject name(path, true);
    r = io.CreateIO(service, name.get(), kReadAccessMode, kReadOpenMode, velda::kPluginFileIo);
  }
  if (velda::Failed(r)) return r;
  auto* file = static_cast<velda::IIo*>(io.get());
  uint64_t size = 0;
  r = file->IoGetSize(&size, 0);
  if (velda::Failed(r)) return r;
  if (size < kEndRecordSize) return velda::kErrWriteFailed;
  // The end record may be followed by a comment of up to 65535 bytes, so up to 65557 bytes are
  // searched. A file of 100000 bytes is read from 34443, one of 1000 bytes from its start.
  const uint32_t tail = static_cast<uint32_t>(std::min<uint64_t>(size, kEndRecordSize + kLongestComment));
  std::vector<uint8_t> bytes(tail);
  uint32_t read = 0;
  r = file->IoSeekRead(&read, size - tail, bytes.data(), tail);
  if (velda::Failed(r)) return r;
  if (read != tail) return velda::kErrWriteFailed;
  // Runs from the last place where a whole record fits down to 0, so at + 3 stays inside the
  // buffer. With a tail of 22 only position 0 is tried.
  for (uint32_t at = tail - kEndRecordSize + 1; at-- > 0;)
    if (bytes[at] == 'P' && bytes[at + 1] == 'K' && bytes[at + 2] == 5 && bytes[at + 3] == 6) return velda::kOk;
  return velda::kErrWriteFailed;
}

velda::result_t NewTempFileName(cRecString& name) {
  constexpr uint32_t kDeleteFlags = 1;
  AutoStringObject object(L"");
  if (object.get() == nullptr) return velda::kErrOutOfMemory;
  if (VdGetTempFileName == nullptr) return velda::kErrNotInitialized;
  const velda::result_t r =
      reinterpret_cast<velda::VdGetTempFileNameFn>(VdGetTempFileName)(object.get(), L"", velda::kCodePageUtf16);
  if (velda::Failed(r)) return r;
  // The framework has made the file: one whose name cannot be read back
  // would be nobody's, so it goes through the object that still names it.
  const int32_t copied = name.AssignFromStringObject(object.get(), 0, qvr::records::kWholeText);
  if (copied >= 0 && !name.empty()) return r;
  if (g_vdDeleteFile != nullptr) reinterpret_cast<velda::VdDeleteFileFn>(g_vdDeleteFile)(object.get(), kDeleteFlags);
  name.clear();
  // A negative copy count is itself the error result; an empty name that copied without error
  // becomes kErrNotCreated.
  return copied < 0 ? copied : velda::kErrNotCreated;
}

}  // namespace send2zq_packer

cRecString getTempFileName() {
  cRecString name;
  const velda::result_t r = send2zq_packer::NewTempFileName(name);
  if (velda::Failed(r))
    throw connector_helpers::BaseException(send2zq_packer::StepFailure("getTempFileName", r), kSourceUnit, 296);
  return name;
}

cRecString getUserName() {
  DWORD size = 0;
  // This first call is meant to fail and only tells the size, so success or any other error is
  // treated as a failure.
  if (CallGetUserName(nullptr, &size) || ::GetLastError() != ERROR_INSUFFICIENT_BUFFER)
    throw connector_helpers::BaseException("Failed to get buffer size", kSourceUnit, 253);
  std::vector<wchar_t> buffer;
  try {
    // The size already counts the terminator; one more unit lets the last be set to null without
    // cutting the name. For "agent" the size is 6 and the buffer 7.
    buffer.assign(static_cast<size_t>(size) + 1, L'\0');
  } catch (const std::bad_alloc&) {
    agent_errors::Raise(ZQSTDERR_NO_MEMORY, kSourceUnit, 256);
  }
  DWORD length = size + 1;
  if (!CallGetUserName(buffer.data(), &length))
    throw connector_helpers::BaseException("Failed to get user name", kSourceUnit, 260);
  buffer.back() = L'\0';
  return cRecString(buffer.data());
}

void SetGetUserNameForTests(GetUserNameFn function) { g_getUserName = function; }
