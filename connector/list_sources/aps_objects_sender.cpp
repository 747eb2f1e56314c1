/*
 * Serves one stored object's name, size and bytes to the agent by forwarding each call to the
 * ApsObjectsManager and translating the outcome. GetFileInfo turns the store's description into a
 * Params and reports failure by raising. GetFileChunk repeats GetApsObjectBodyChunk until the
 * buffer is full, the body ends or a request fails, and reports through its return code, for which
 * RukResultToNlfResult maps the negative results. No read position is kept between calls, so the
 * caller has to advance startPos by the bytes it received.
 */
#include "connector/list_sources/aps_objects_sender.h"

#include <algorithm>
#include <cstdint>

#include "common/agent_errors.h"
#include "common/agent_interface_query.h"
#include "common/barriers.h"
#include "common/method_trace.h"
#include "common/remote_helpers.h"
#include "common/sdk_ptr.h"
#include "connector/list_sources/aps_objects_manager.h"
#include "connector/list_sources/boost_numeric_convertor.h"
#include "sdk/agent/zqpar.h"
#include "sdk/velda/results.h"

namespace {

constexpr uint32_t kStepSize = 1048576;  // 1 MiB per request to the store

}  // namespace

ApsObjectsSender::ApsObjectsSender(const std::wstring& itemId, ApsObjectsManager* manager)
    : m_apsItemId(itemId), m_apsObjectsManager(manager) {}

ApsObjectsSender::~ApsObjectsSender() = default;

bool ApsObjectsSender::QueryInterface(const char* name, void** ppObject) {
  return qvr::barriers::RaiseToAgent([&] {
    return QueryInterfaceByName(name, ppObject, {{"ZQSTD::ZQBaseQI", this}, {"ZQCONN::NetworkListItemsFile", this}});
  });
}

void ApsObjectsSender::GetFileInfo(ZQPAR::Params** ppFileInfo) {
  qvr::barriers::RaiseToAgent([&] {
    TRACE_METHOD(500, "CON", "ApsObjectsSender::GetFileInfo",
                 L"CON\tApsObjectsSender::GetFileInfo ENTER, apsItemId: %S", m_apsItemId);
    // The constructor accepts an empty id and a null manager, so the methods that use them test
    // both first.
    if (m_apsItemId.empty() || !m_apsObjectsManager) {
      TRACE_METHOD(300, "CON", "ApsObjectsSender::GetFileInfo",
                   L"CON\tApsObjectsSender::GetFileInfo FAILED, apsItemId: %S, manager: %p", m_apsItemId,
                   static_cast<const void*>(m_apsObjectsManager.get()));
      QVR_RAISE_AGENT_ERROR(ZQSTDERR_OPERATION_FAILED);
    }
    gnx::ApsObjectInfo info;
    // Stays false when the call throws, so a product failure caught below and a plain refusal by
    // the manager end in the same ZQSTDERR_PRODUCT_UNAVAILABLE.
    bool found = false;
    try {
      found = m_apsObjectsManager->GetApsObjectInfo(m_apsItemId, info);
    } catch (const remote_api::VeldaException& exception) {
      // An item file never throws the product's failures at the agent.
      TraceVeldaException(exception);
    }
    if (!found) {
      TRACE_METHOD(300, "CON", "ApsObjectsSender::GetFileInfo",
                   L"CON\tApsObjectsSender::GetFileInfo failed get file info");
      QVR_RAISE_AGENT_ERROR(ZQSTDERR_PRODUCT_UNAVAILABLE);
    }
    // The false means this is not a package entry, so "info.txt" keeps its name here. A path
    // ending in a slash has an empty file-name part, and the item id is used instead.
    const std::wstring fileName = ApsFileTitle(FileNamePartOfPath(info.m_filePath), m_apsItemId, false);
    if (ppFileInfo == nullptr) QVR_RAISE_INVALID_ARGUMENT("ppFileInfo");
    // The caller's pointer is written only after both values are set, so an error raised on the
    // way leaves it untouched.
    SdkPtr<ZQPAR::Params> fileInfo;
    ZQPAR_CreateParams(fileInfo.Receive());
    SdkPtr<ZQPAR::StringValue> name;
    ZQPAR::CreateValue(fileName.c_str(), name.Receive());
    fileInfo->SetValue(ZQCONN::kNlstFileName, name.get());
    SdkPtr<ZQPAR::LongValue> size;
    ZQPAR::CreateValue(static_cast<long long>(info.m_fileSize), size.Receive());
    fileInfo->SetValue(ZQCONN::kNlstFileSize, size.get());
    *ppFileInfo = fileInfo.Detach();
    TRACE_METHOD(500, "CON", "ApsObjectsSender::GetFileInfo", L"CON\tApsObjectsSender::GetFileInfo EXIT");
  });
}

int ApsObjectsSender::GetFileChunk(uint64_t startPos, void* chunkBuff, uint32_t chunkBuffSize,
                                   uint32_t* receivedChunkSize) {
  return qvr::barriers::SwallowAndTrace("ApsObjectsSender::GetFileChunk", int{ZQCONN::NLST_CHUNK_FAILED}, [&] {
    TRACE_METHOD(500, "CON", "ApsObjectsSender::GetFileChunk",
                 L"CON\tApsObjectsSender::GetFileChunk ENTER, apsItemId: %S, startPos: %#llx, chunkBuff: %p, "
                 L"chunkBuffSize: %u",
                 m_apsItemId, startPos, chunkBuff, chunkBuffSize);
    // Cleared before the checks so that a refused call still reports zero bytes; the loop below
    // also uses it as its running total.
    if (receivedChunkSize != nullptr) *receivedChunkSize = 0;
    if (m_apsItemId.empty() || !m_apsObjectsManager || chunkBuffSize == 0 || chunkBuff == nullptr ||
        receivedChunkSize == nullptr) {
      TRACE_METHOD(300, "CON", "ApsObjectsSender::GetFileChunk", L"CON\tApsObjectsSender::GetFileChunk FAILED");
      return int{ZQCONN::NLST_CHUNK_FAILED};
    }
    const uint32_t step = std::min(chunkBuffSize, kStepSize);
    uint64_t pos = startPos;
    uint8_t* write = static_cast<uint8_t*>(chunkBuff);
    try {
      for (;;) {
        // No body reaches the signed range's end: a position past it is past
        // the end (the conversion traces it), never a read from the start.
        if (pos > static_cast<uint64_t>(INT64_MAX)) {
          // Called for its trace only; the returned 0 is dropped. With startPos at 2^63 no request
          // is sent, the count stays 0 and the call answers NLST_CHUNK_END.
          BoostNumericConvertor<int64_t, uint64_t>::Convert(pos, L"CON\tApsObjectsSender::GetFileChunk startPos");
          break;
        }
        // The subtraction cannot wrap and the request is at least 1, because each answer is capped
        // at its request and the loop ends once the buffer is full. A buffer of 2621440 bytes is
        // filled by requests of 1048576, 1048576 and 524288.
        const uint32_t request = std::min(step, chunkBuffSize - *receivedChunkSize);
        uint32_t local = 0;
        const int32_t result = m_apsObjectsManager->GetApsObjectBodyChunk(m_apsItemId, pos, request, &local, write);
        // Bytes from earlier rounds stay in the buffer and in the count even though the code
        // returned is a failure.
        if (result < 0) return RukResultToNlfResult(result);
        // The manager never reports more than it was asked for.
        local = std::min(local, request);
        *receivedChunkSize += local;
        write += local;
        pos += local;
        // A positive result ends the reading, but only after its bytes have been counted.
        if (result > 0) break;
        if (local < request || *receivedChunkSize >= chunkBuffSize) break;
      }
    } catch (const remote_api::VeldaException& exception) {
      TraceVeldaException(exception);
      return int{ZQCONN::NLST_CHUNK_FAILED};
    }
    // A 1.5 MiB body read into a 4 MiB buffer gets 1 MiB, then a short 0.5 MiB, and ends here. A
    // body that exactly fills the buffer answers NLST_CHUNK_MORE instead, so the caller learns of
    // the end only from its next call.
    if (*receivedChunkSize < chunkBuffSize) {
      TRACE_METHOD(300, "CON", "ApsObjectsSender::GetFileChunk",
                   L"CON\tApsObjectsSender::GetFileChunk FINISHED, receivedChunkSize: %u", *receivedChunkSize);
      return int{ZQCONN::NLST_CHUNK_END};
    }
    TRACE_METHOD(500, "CON", "ApsObjectsSender::GetFileChunk",
                 L"CON\tApsObjectsSender::GetFileChunk SUCCEEDED, receivedChunkSize: %u", *receivedChunkSize);
    return int{ZQCONN::NLST_CHUNK_MORE};
  });
}

int ApsObjectsSender::RukResultToNlfResult(int32_t result) {
  if (result >= 0) return ZQCONN::NLST_CHUNK_MORE;
  TRACE_METHOD(300, "CON", "ApsObjectsSender::RukResultToNlfResult",
               L"CON\tApsObjectsSender::rukResultToNlfResult, ruk error=%08X", static_cast<uint32_t>(result));
  // The manager answers kErrNotReady without a store, so the agent sees that case as not ready,
  // while its kErrInvalidArgument for a non-APS id falls to the default.
  switch (result) {
    case velda::kErrNotFound:
      return ZQCONN::NLST_CHUNK_NOT_FOUND;
    case velda::kErrLocked:
    case velda::kErrNotLocked:
    case velda::kErrNotReady:
    case velda::kErrInvalidState:
    case velda::kErrNotInitialized:
      return ZQCONN::NLST_CHUNK_NOT_READY;
    case velda::kErrNotSupported:
    case velda::kErrNotImplemented:
      return ZQCONN::NLST_CHUNK_NOT_SUPPORTED;
    default:
      return ZQCONN::NLST_CHUNK_FAILED;
  }
}
