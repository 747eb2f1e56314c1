/*
 * Presents a framework IO object to the agent as a file it can describe and read in chunks.
 * GetFileInfo and GetFileChunk first take the holds of HoldOrigin and touch m_io only with both in
 * hand; both get the size from KnownSize, which shares one cached value between them. GetFileInfo
 * reports trouble by raising to the agent, GetFileChunk by its return code. On release the IO is
 * closed while its origin can still be held and merely let go otherwise, and a temporary file is
 * deleted after that.
 */
#include "connector/packers/network_list_items_file.h"

#include <vector>

#include "common/agent_errors.h"
#include "common/agent_interface_query.h"
#include "common/barriers.h"
#include "common/records/framework_binding.h"
#include "common/sdk_ptr.h"
#include "connector/framework/velda_imports.h"
#include "connector/link_services/product_services.h"
#include "connector/packers/temp_file_holder.h"
#include "sdk/agent/zqpar.h"

namespace {

constexpr uint32_t kNameUnits = 260;
constexpr char kFullNameProperty[] = "cNP_QB_FULLNAME";

// The size travels as a signed 64-bit value. Detach gives the caller the reference that info held,
// so the caller has to release it.
ZQPAR::Params* NewFileInfo(const std::wstring& name, uint64_t size) {
  SdkPtr<ZQPAR::Params> info;
  ZQPAR_CreateParams(info.Receive());
  SdkPtr<ZQPAR::StringValue> nameValue;
  ZQPAR::CreateValue(name.c_str(), nameValue.Receive());
  info->SetValue(ZQCONN::kNlstFileName, nameValue.get());
  SdkPtr<ZQPAR::LongValue> sizeValue;
  ZQPAR::CreateValue(static_cast<long long>(size), sizeValue.Receive());
  info->SetValue(ZQCONN::kNlstFileSize, sizeValue.get());
  return info.Detach();
}

}  // namespace

// m_start is computed from m_link, so m_link must stay declared before m_start in the class:
// members are initialised in declaration order, not in the order of this list.
CNetworkListItemsFileBase::CNetworkListItemsFileBase(velda::IObject* io, bool owned,
                                                     std::shared_ptr<link_services::ServiceSet> connection)
    : m_io(io, owned),
      m_link(g_pProductServices),
      m_start(m_link != nullptr ? m_link->MemberCallStart() : 0),
      m_connection(std::move(connection)) {}

CNetworkListItemsFileBase::~CNetworkListItemsFileBase() {
  OriginHolds holds;
  // The framework of a start that is over, and a service given back, have
  // taken their objects with them.
  if (!HoldOrigin(holds)) m_io.Detach();
  // Closed here and not left to m_io's own destructor, which runs only after holds is gone, when
  // the link or the service set could already be ending.
  m_io.Close();
}

// A missing link or connection counts as held. When the start is held but the connection is over,
// the result is false and the start's hold stays in holds until the caller's struct goes.
bool CNetworkListItemsFileBase::HoldOrigin(OriginHolds& holds) const {
  if (m_link != nullptr && !(holds.start = m_link->HoldForMemberCallOf(m_start))) return false;
  return m_connection == nullptr || static_cast<bool>(holds.connection = m_connection->Enter());
}

bool CNetworkListItemsFileBase::QueryInterface(const char* name, void** ppObject) {
  return qvr::barriers::RaiseToAgent([&] {
    return QueryInterfaceByName(name, ppObject, {{"ZQSTD::ZQBaseQI", this}, {"ZQCONN::NetworkListItemsFile", this}});
  });
}

// Zero doubles as "not known yet", so an empty file is asked for its size on every call. Threads
// that get here together may both ask the IO, and each stores the answer it got. When the IO
// fails, *size is left untouched.
bool CNetworkListItemsFileBase::KnownSize(uint64_t* size) {
  // A 64-bit value is two words on this target: read and written whole, so
  // a reader beside the first writer never sees half of a size.
  uint64_t known = m_size.load();
  if (known == 0 && Io() != nullptr) {
    uint64_t answered = 0;
    if (velda::Failed(Io()->IoGetSize(&answered, 0))) return false;
    m_size.store(answered);
    known = answered;
  }
  *size = known;
  return Io() != nullptr;
}

std::wstring CNetworkListItemsFileBase::IoName260() const {
  if (m_io.get() == nullptr) return std::wstring();
  wchar_t buffer[kNameUnits] = {};
  // The buffer length is given in bytes here: 520 for the 260 units.
  if (velda::Failed(velda::System(m_io.get())
                        ->PropertyGetStr(nullptr, pgOBJECT_NAME, buffer, sizeof buffer, velda::kCodePageUtf16)))
    return std::wstring();
  buffer[kNameUnits - 1] = L'\0';
  return buffer;
}

// The received count is zeroed before anything else can fail, so a failed chunk never leaves an
// old count with the agent. An exception inside becomes NLST_CHUNK_FAILED.
int CNetworkListItemsFileBase::GetFileChunk(uint64_t startPos, void* chunkBuff, uint32_t chunkBuffSize,
                                            uint32_t* receivedChunkSize) {
  return qvr::barriers::SwallowAndTrace("CNetworkListItemsFile::GetFileChunk", int{ZQCONN::NLST_CHUNK_FAILED}, [&] {
    if (receivedChunkSize == nullptr) return int{ZQCONN::NLST_CHUNK_FAILED};
    *receivedChunkSize = 0;
    OriginHolds holds;
    if (!HoldOrigin(holds)) return int{ZQCONN::NLST_CHUNK_FAILED};
    if (chunkBuff == nullptr || Io() == nullptr) return int{ZQCONN::NLST_CHUNK_FAILED};
    uint64_t size = 0;
    // A size the IO cannot tell is a failure, not an empty file.
    if (!KnownSize(&size)) return int{ZQCONN::NLST_CHUNK_FAILED};
    // Also the answer for an empty file, with no bytes received. It keeps the subtraction below
    // from wrapping.
    if (startPos >= size) return int{ZQCONN::NLST_CHUNK_END};
    uint64_t remaining = size - startPos;
    // Compared in 64 bits before narrowing. With a size of 100000 and a buffer of 65536, the first
    // call reads 65536 bytes and returns NLST_CHUNK_MORE; the next, from 65536, reads the
    // remaining 34464 and returns NLST_CHUNK_END. A buffer size of 0 ends as a failed chunk.
    uint32_t wanted = remaining < chunkBuffSize ? static_cast<uint32_t>(remaining) : chunkBuffSize;
    uint32_t read = 0;
    if (velda::Failed(Io()->IoSeekRead(&read, startPos, chunkBuff, wanted))) return int{ZQCONN::NLST_CHUNK_FAILED};
    if (read > wanted) read = wanted;
    // Nothing before the end would have the agent ask at the same position forever.
    if (read == 0) return int{ZQCONN::NLST_CHUNK_FAILED};
    *receivedChunkSize = read;
    return startPos + read < size ? int{ZQCONN::NLST_CHUNK_MORE} : int{ZQCONN::NLST_CHUNK_END};
  });
}

// --- CQBNetworkListItemsFile ---

CQBNetworkListItemsFile::CQBNetworkListItemsFile(velda::IObject* storageEntry,
                                                 std::shared_ptr<link_services::ServiceSet> connection, bool owned)
    : CNetworkListItemsFileBase(storageEntry, owned, std::move(connection)) {}

void CQBNetworkListItemsFile::GetFileInfo(ZQPAR::Params** ppFileInfo) {
  qvr::barriers::RaiseToAgent([&] {
    if (ppFileInfo == nullptr) QVR_RAISE_INVALID_ARGUMENT("ppFileInfo");
    OriginHolds holds;
    if (!HoldOrigin(holds)) QVR_RAISE_AGENT_ERROR(ZQSTDERR_NOT_INITIALIZED);
    if (m_io.get() == nullptr) QVR_RAISE_AGENT_ERROR(ZQSTDERR_OPERATION_FAILED);
    wchar_t name[kNameUnits] = {};
    // Nothing checks this cast at run time; it rests on the constructor having been given a
    // storage entry.
    auto* entry = static_cast<velda::IStorageIo*>(m_io.get());
    if (velda::Failed(entry->GetStoredProperty(nullptr, kFullNameProperty, name, kNameUnits)))
      QVR_RAISE_AGENT_ERROR(ZQSTDERR_OPERATION_FAILED);
    name[kNameUnits - 1] = L'\0';
    uint64_t size = 0;
    if (!KnownSize(&size)) QVR_RAISE_AGENT_ERROR(ZQSTDERR_OPERATION_FAILED);
    // Handed over only once complete.
    *ppFileInfo = NewFileInfo(name, size);
  });
}

// --- CFromIONetworkListItemsFile ---

CFromIONetworkListItemsFile::CFromIONetworkListItemsFile(velda::IObject* io, bool deleteOnRelease,
                                                         const wchar_t* fileName, const wchar_t* deletePath, bool owned,
                                                         std::shared_ptr<link_services::ServiceSet> connection)
    : CNetworkListItemsFileBase(io, owned, std::move(connection)),
      m_fileName(fileName != nullptr ? fileName : L""),
      m_deleteOnRelease(deleteOnRelease ? 1 : 0),
      m_deletePath(deletePath != nullptr ? deletePath : L"") {}

// Anything thrown is swallowed, since an exception must not leave a destructor. The base
// destructor runs afterwards and goes through m_io once more.
CFromIONetworkListItemsFile::~CFromIONetworkListItemsFile() {
  qvr::barriers::SwallowAndTrace("CFromIONetworkListItemsFile::~CFromIONetworkListItemsFile", [&] {
    OriginHolds holds;
    if (!HoldOrigin(holds)) {
      // What took the IO with it closed the file: only the framework is gone.
      m_io.Detach();
      // Only the path given at construction can serve here, as IoFullName would have to ask the
      // IO.
      if (m_deleteOnRelease) DeleteTempFileWithoutFramework(m_deletePath);
      return;
    }
    std::wstring path;
    // The name has to be read before Close, because IoFullName gets it from the open IO. Without
    // m_deleteOnRelease the path stays empty.
    if (m_deleteOnRelease) path = m_deletePath.empty() ? IoFullName() : m_deletePath;
    // The file IO keeps its file from being deleted while it is open.
    m_io.Close();
    // The file is the connector's own temporary one and must not stay behind.
    DeleteTempFile(path, 0);
  });
}

// Asks twice: first without a buffer for the length in bytes, then for the text. An answer of 40
// bytes gives a buffer of 21 units, the extra one kept for the terminator that is forced in at the
// end.
std::wstring CFromIONetworkListItemsFile::IoFullName() const {
  if (m_io.get() == nullptr) return std::wstring();
  velda::ISystem* system = velda::System(m_io.get());
  uint32_t bytes = 0;
  if (velda::Failed(system->PropertyGetStr(&bytes, pgOBJECT_NAME, nullptr, 0, velda::kCodePageUtf16)) ||
      bytes < sizeof(wchar_t))
    return std::wstring();
  std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1, L'\0');
  if (velda::Failed(system->PropertyGetStr(nullptr, pgOBJECT_NAME, buffer.data(),
                                           static_cast<uint32_t>(buffer.size() * sizeof(wchar_t)),
                                           velda::kCodePageUtf16)))
    return std::wstring();
  buffer.back() = L'\0';
  return buffer.data();
}

// The agent is told m_fileName, or else the IO's name through the 260-unit buffer, so at most 259
// units of it; deletion uses the full name instead.
void CFromIONetworkListItemsFile::GetFileInfo(ZQPAR::Params** ppFileInfo) {
  qvr::barriers::RaiseToAgent([&] {
    if (ppFileInfo == nullptr) QVR_RAISE_INVALID_ARGUMENT("ppFileInfo");
    OriginHolds holds;
    if (!HoldOrigin(holds)) QVR_RAISE_AGENT_ERROR(ZQSTDERR_NOT_INITIALIZED);
    if (m_io.get() == nullptr) {
      // No file to describe: the agent must not read whatever its pointer held.
      *ppFileInfo = nullptr;
      QVR_RAISE_AGENT_ERROR(ZQSTDERR_OPERATION_FAILED);
    }
    uint64_t size = 0;
    if (!KnownSize(&size)) QVR_RAISE_AGENT_ERROR(ZQSTDERR_OPERATION_FAILED);
    *ppFileInfo = NewFileInfo(m_fileName.empty() ? IoName260() : m_fileName, size);
  });
}
