/*
 * Serves the agent's quarantine list from the product's store of APS objects: it lists ids,
 * describes one object, reads its bytes and passes the store's add and remove events on. The agent
 * knows an object by "APS" and 32 hexadecimal digits, the store by 16 bytes, and two helpers
 * convert between them. Each operation on the store fetches its manager anew through
 * GetApsGnxManager. Actions are not carried out but answered with an error event. Those events and
 * the store's own meet in NotifyYverlan, which publishes them. Error texts come from the product
 * services, which have to be set first; until then a fixed text is sent.
 */
#include "connector/list_sources/aps_objects_manager.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "common/method_trace.h"
#include "common/records/rec_string.h"
#include "common/remote_helpers.h"
#include "common/sdk_ptr.h"
#include "common/sdk_text_helpers.h"
#include "connector/events/list_change_events.h"
#include "connector/events/receiver_barrier.h"
#include "connector/list_sources/boost_numeric_convertor.h"
#include "ruk/path.h"
#include "sdk/product/remote_services.h"
#include "sdk/product/task_manager.h"
#include "sdk/velda/results.h"

// `method` has to be a string literal, because it is joined to the class name at compile time.
#define APS_TRACE(level, method, ...) TRACE_METHOD(level, "CON", "ApsObjectsManager::" method, __VA_ARGS__)

namespace {

constexpr wchar_t kQuarantine[] = L"Quarantine";
constexpr char kActionNotSupported[] = "GUIEXPORT_ApsActionNotSupported";
constexpr char kObjectNotFound[] = "GUIEXPORT_ApsObjectNotFound";
constexpr char kInternalError[] = "GUIEXPORT_ApsInternalError";
constexpr wchar_t kFallbackError[] = L"Internal APS Manager error.";
// FILETIME of 1970-01-01, in 100-ns units.
constexpr int64_t kUnixEpochFileTime = 116444736000000000LL;

int HexDigit(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// V sets the type of the out pointer and with it the CreateValue overload, so callers have to name
// V explicitly.
template <class V, class... Args>
void SetValue(ZQPAR::Params* params, const wchar_t* name, Args&&... args) {
  SdkPtr<V> value;
  ZQPAR::CreateValue(std::forward<Args>(args)..., value.Receive());
  params->SetValue(name, value.get());
}

void AddString(ZQPAR::Params* params, const wchar_t* name, const std::wstring& text) {
  SdkPtr<ZQPAR::StringValue> value;
  ZQPAR::CreateValue(text.c_str(), value.Receive());
  params->AddValue(name, value.get());
}

}  // namespace

// The text after the last back or forward slash; the whole text without one.
std::wstring FileNamePartOfPath(const ruk::string16_t& path) {
  // A path without text may give a null pointer, so an empty literal stands in and the range below
  // starts at a valid address.
  const wchar_t* begin = path.c_str() != nullptr ? path.c_str() : L"";
  const wchar_t* end = begin + path.size();
  return std::wstring(FindFileNamePart(begin, end), end);
}

// Chooses a title that can serve as a file name. The item id replaces a part that is empty, is "."
// or "..", or holds a colon or a character below 0x20. In a package "info.txt" is refused too,
// whatever its case: "INFO.TXT" gives the item id when packageEntry is true and stays as it is
// otherwise.
std::wstring ApsFileTitle(const std::wstring& fileNamePart, const std::wstring& itemId, bool packageEntry) {
  bool usable = !fileNamePart.empty() && fileNamePart != L"." && fileNamePart != L"..";
  for (wchar_t c : fileNamePart)
    if (c == L':' || c < 0x20) usable = false;
  // An ordinal comparison does not depend on the user's locale, so the same name is refused on
  // each machine.
  if (usable && packageEntry && ::CompareStringOrdinal(fileNamePart.c_str(), -1, L"info.txt", -1, TRUE) == CSTR_EQUAL)
    usable = false;
  return usable ? fileNamePart : itemId;
}

ApsObjectsManager::ApsObjectsManager(ruk::IServiceLocator* locator) : ObjectRootEx(locator) {}

// This object is the sink of the subscription, so a live one has to end before the members go.
ApsObjectsManager::~ApsObjectsManager() { m_subscription.Unsubscribe(); }

// Ends with either a live subscription or an empty source, so a later Unsubscribe does not meet a
// half-made one. A null locator just ends the old subscription. A failure is traced and not
// returned.
void ApsObjectsManager::SubscribeGnxApsEvents(ruk::IServiceLocator* locator) {
  // A second subscription over a live one would leave the first holding
  // the manager for ever.
  m_subscription.Unsubscribe();
  if (locator == nullptr) return;
  ruk::result_t result = locator->GetService(product::kSourceGnxAps, 0, m_subscription.source.VoidRef());
  // A success without an object would be dereferenced below, so it is made a failure here.
  if (result >= 0 && !m_subscription.source) result = velda::kErrNotFound;
  if (result >= 0) {
    // Casting by way of the events interface picks one definite IObject base of this class as the
    // sink.
    ruk::IObject* sink = static_cast<gnx::IPersistentConfirmedAskUserEvents*>(this);
    result = m_subscription.source->Subscribe(sink);
    if (result >= 0)
      m_subscription.cookie = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(sink));
    else
      m_subscription.source.reset();
  } else {
    m_subscription.source.reset();
  }
  if (result < 0)
    APS_TRACE(300, "SubscribeGnxApsEvents",
              L"CON\tApsObjectsManager: failed to subscribe IPersistentConfirmedAskUserEvents, error=%08X",
              static_cast<uint32_t>(result));
}

void ApsObjectsManager::UnsubscribeGnxApsEvents() {
  APS_TRACE(400, "UnsubscribeGnxApsEvents", L"CON\tApsObjectsManager::UnsubscribeGnxApsEvents");
  const ruk::result_t result = m_subscription.Unsubscribe();
  if (result < 0)
    APS_TRACE(300, "UnsubscribeGnxApsEvents",
              L"CON\tApsObjectsManager: failed to unsubscribe IPersistentConfirmedAskUserEvents, error=%08X",
              static_cast<uint32_t>(result));
}

// LocalizeString keeps the same lock during its product call, so this waits for a localization in
// progress. Once it has returned, no localization still uses the previous services, and the caller
// may let them go.
void ApsObjectsManager::SetProductServices(velda::IObject* services) {
  qvr::LockGuard guard(m_lock);
  m_productServices = services;
}

// The returned pointer is null exactly when the result is negative. `answered` receives that
// result on success too, so a caller can tell a product without a store from one that failed to
// hand it out.
ruk::objptr_t<gnx::IPersistentConfirmedAskUserObjectManager> ApsObjectsManager::GetApsGnxManager(
    ruk::result_t* answered) {
  ruk::objptr_t<gnx::IPersistentConfirmedAskUserObjectManager> manager;
  ruk::objptr_t<ruk::IServiceLocator> locator = remote_api::GetServiceLocator();
  ruk::result_t result = locator->GetService(gnx::IPersistentConfirmedAskUserObjectManager::IID, 0, manager.VoidRef());
  if (result >= 0 && !manager) result = velda::kErrNotFound;
  if (answered != nullptr) *answered = result;
  if (result < 0) {
    // A failing GetService might have written the pointer; clearing it keeps null a reliable sign
    // for callers that pass no `answered`.
    manager.reset();
    APS_TRACE(300, "GetApsGnxManager",
              L"CON\tApsObjectsManager::GetApsGnxManager: failed to get IPersistentConfirmedAskUserObjectManager, "
              L"error=%08X",
              static_cast<uint32_t>(result));
  }
  return manager;
}

// The results that mean the product does not offer the store at all. A success without an object
// lands here as well, since GetApsGnxManager has turned it into not-found.
bool ApsObjectsManager::NoStore(ruk::result_t result) {
  return result == velda::kErrNotFound || result == velda::kErrNotImplemented || result == velda::kErrNotSupported ||
         result == velda::kErrInterfaceNotSupported;
}

// Tests only the length and the case-sensitive prefix: "APS1" passes, while "APS" is too short and
// "aps1" has the wrong case. The digits are not looked at, so a true answer does not promise that
// ApsIdTextToBytes can read the id.
bool ApsObjectsManager::IsApsObject(const std::wstring& itemId) {
  if (itemId.size() < 4) {
    APS_TRACE(500, "IsApsObject", L"CON\tApsObjectsManager::IsApsObject() wrong object id: %S", itemId);
    return false;
  }
  const bool aps = itemId.compare(0, 3, L"APS") == 0;
  APS_TRACE(500, "IsApsObject", L"CON\tApsObjectsManager::IsApsObject() %S, objId: %S", aps ? L"TRUE" : L"FALSE",
            itemId);
  return aps;
}

// Writes the high half of each byte first, in lower case: 0x3F becomes "3f". The 16 bytes give 3 +
// 32 = 35 characters, the one length that ApsIdTextToBytes accepts.
std::wstring ApsObjectsManager::ApsIdToText(const gnx::ApsObjectId& id) {
  static const wchar_t kDigits[] = L"0123456789abcdef";
  std::wstring text = L"APS";
  for (uint8_t byte : id.bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0xF];
  }
  return text;
}

// Byte i comes from characters 3 + 2i and 4 + 2i, so the last pair is 33 and 34. Any other length
// gives an id of zero bytes. A bad digit does not end the reading: a bad high digit leaves its
// byte 0, a bad low one leaves the high digit's value alone, so "aG" gives 10. The prefix is not
// tested here; the callers below run IsApsObject first.
gnx::ApsObjectId ApsObjectsManager::ApsIdTextToBytes(const std::wstring& itemId) {
  gnx::ApsObjectId id{};
  if (itemId.size() != 35) return id;
  for (size_t i = 0; i < 16; ++i) {
    const int high = HexDigit(itemId[3 + 2 * i]);
    if (high < 0) continue;
    const int low = HexDigit(itemId[4 + 2 * i]);
    id.bytes[i] = static_cast<uint8_t>(low < 0 ? high : high * 16 + low);
  }
  return id;
}

// Appends behind what `ids` already holds, and only once the whole list has been read, so a
// failing store leaves it unchanged. `readFailed` is set to true or left alone, never cleared: the
// caller has to initialise it and can gather failures of several sources in one flag.
bool ApsObjectsManager::AppendApsObjectsList(std::vector<std::wstring>& ids, bool* readFailed) {
  APS_TRACE(500, "AppendApsObjectsList", L"CON\tApsObjectsManager::AppendApsObjectsList ENTER.");
  ruk::result_t got = 0;
  auto manager = GetApsGnxManager(&got);
  if (!manager) {
    APS_TRACE(300, "AppendApsObjectsList",
              L"CON\tApsObjectsManager::AppendApsObjectsList: failed to get ApsGnxManager");
    // A product without the store has no APS objects to list; one that
    // failed to hand it out may hold some.
    if (readFailed != nullptr && !NoStore(got)) *readFailed = true;
    return false;
  }
  ruk::vector_t<gnx::ApsObjectId> objects;
  const ruk::result_t result = manager->GetObjectIds(objects);
  if (result < 0) {
    APS_TRACE(300, "AppendApsObjectsList",
              L"CON\tApsObjectsManager::AppendApsObjectsList: failed to get APS object list, error=%08X",
              static_cast<uint32_t>(result));
    if (readFailed != nullptr) *readFailed = true;
    return false;
  }
  for (const gnx::ApsObjectId& id : objects) ids.push_back(ApsIdToText(id));
  APS_TRACE(500, "AppendApsObjectsList", L"CON\tApsObjectsManager::AppendApsObjectsList EXIT.");
  return true;
}

// The store writes straight into `info`, so its content must not be relied on when the answer is
// false.
bool ApsObjectsManager::GetApsObjectInfo(const std::wstring& itemId, gnx::ApsObjectInfo& info) {
  APS_TRACE(500, "GetApsObjectInfo", L"CON\tApsObjectsManager::GetApsObjectInfo(2) ENTER.");
  if (!IsApsObject(itemId)) {
    APS_TRACE(500, "GetApsObjectInfo", L"CON\tApsObjectsManager::GetApsObjectInfo(2): not APS object id");
    return false;
  }
  auto manager = GetApsGnxManager();
  if (!manager) {
    APS_TRACE(300, "GetApsObjectInfo", L"CON\tApsObjectsManager::GetApsObjectInfo: failed to get ApsGnxManager");
    return false;
  }
  const ruk::result_t result = manager->GetObjectInfo(ApsIdTextToBytes(itemId), info);
  if (result < 0) {
    APS_TRACE(300, "GetApsObjectInfo",
              L"CON\tApsObjectsManager::GetApsObjectInfo(2): failed to get APS object info, error=%08X",
              static_cast<uint32_t>(result));
    return false;
  }
  APS_TRACE(500, "GetApsObjectInfo", L"CON\tApsObjectsManager::GetApsObjectInfo(2) EXIT.");
  return true;
}

// On success *params receives an object the caller then owns. The old pointer is overwritten and
// not released, so it should not hold a reference on entry.
bool ApsObjectsManager::GetApsObjectInfo(const std::wstring& itemId, ZQPAR::Params** params) {
  APS_TRACE(500, "GetApsObjectInfo", L"CON\tApsObjectsManager::GetApsObjectInfo(1) ENTER.");
  gnx::ApsObjectInfo info;
  if (params == nullptr || !GetApsObjectInfo(itemId, info)) return false;

  // (m_addTime - epoch) / 10^7 truncated toward zero; its low 32 bits, signed,
  // widened with the sign: a time before 1970 fails the range test below.
  const int64_t seconds = (static_cast<int64_t>(info.m_addTime) - kUnixEpochFileTime) / 10000000;
  // For example, an m_addTime of 116444736159999999 is 159999999 units after the epoch and gives
  // 15 seconds. A count of 2147483648 seconds wraps to a negative number here and meets the range
  // test in the same way as a time before 1970.
  const int64_t widened = static_cast<int32_t>(static_cast<uint32_t>(seconds));
  const long storeTime = BoostNumericConvertor<long, uint64_t>::Convert(
      static_cast<uint64_t>(widened), L"CON\tApsObjectsManager::GetApsObjectInfo apsObjectInfo.m_addTime");
  // long has 32 bits on Windows, so 2147483647 bytes is the largest size this value can carry.
  const long objSize = BoostNumericConvertor<long, uint64_t>::Convert(
      info.m_fileSize, L"CON\tApsObjectsManager::GetApsObjectInfo apsObjectInfo.m_fileSize");

  // Built whole before it is handed over, so a failing value leaves the
  // caller's pointer as it was.
  SdkPtr<ZQPAR::Params> item;
  ZQPAR_CreateParams(item.Receive());
  SetValue<ZQPAR::StringValue>(item.get(), L"ListItemId", itemId.c_str());
  // The entry is not part of a package here, so an object called info.txt keeps that title in the
  // list.
  SetValue<ZQPAR::StringValue>(item.get(), L"szFileTitle",
                               ApsFileTitle(FileNamePartOfPath(info.m_filePath), itemId, false).c_str());
  SetValue<ZQPAR::DateTimeValue>(item.get(), L"Q&B: StoreTime", storeTime);
  SetValue<ZQPAR::IntValue>(item.get(), L"Q&B: ObjSize", objSize);
  SetValue<ZQPAR::IntValue>(item.get(), L"iObjStatus", 10L);
  SetValue<ZQPAR::BinaryValue>(item.get(), L"ItemDigest", static_cast<const void*>(info.m_digest),
                               static_cast<unsigned long>(sizeof info.m_digest));
  SetValue<ZQPAR::StringValue>(item.get(), L"szRestorePath",
                               info.m_filePath.c_str() != nullptr ? info.m_filePath.c_str() : L"");
  *params = item.Detach();
  APS_TRACE(500, "GetApsObjectInfo", L"CON\tApsObjectsManager::GetApsObjectInfo(1) EXIT.");
  return true;
}

// Reads at most sizeRequested bytes from startOffset. A null buffer is accepted only together with
// a request for 0 bytes. *sizeReturned is written only on success, so the caller must not use it
// after a negative result.
ruk::result_t ApsObjectsManager::GetApsObjectBodyChunk(const std::wstring& itemId, uint64_t startOffset,
                                                       uint32_t sizeRequested, uint32_t* sizeReturned, void* buffer) {
  APS_TRACE(400, "GetApsObjectBodyChunk",
            L"CON\tApsObjectsManager::GetApsObjectBodyChunk() ENTER, itemId: %S, startOffset: %#llx, sizeRequested: "
            L"%u, buffer ptr: %p",
            itemId, startOffset, sizeRequested, buffer);
  if (!IsApsObject(itemId) || sizeReturned == nullptr || (buffer == nullptr && sizeRequested != 0)) {
    APS_TRACE(500, "GetApsObjectBodyChunk", L"CON\tApsObjectsManager::GetApsObjectBodyChunk() exit");
    return velda::kErrInvalidArgument;
  }
  auto manager = GetApsGnxManager();
  if (!manager) {
    APS_TRACE(300, "GetApsObjectBodyChunk",
              L"CON\tApsObjectsManager::GetApsObjectBodyChunk: failed to get ApsGnxManager");
    return velda::kErrNotReady;
  }
  // The store answers into a vector of its own, and just the part that was asked for is copied on:
  // if it gives 70000 bytes for a request of 65536, the caller gets 65536 and the rest is dropped.
  ruk::vector_t<uint8_t> bytes;
  const ruk::result_t result = manager->GetObjectBodyChunk(ApsIdTextToBytes(itemId), startOffset, sizeRequested, bytes);
  if (result < 0) {
    APS_TRACE(300, "GetApsObjectBodyChunk",
              L"CON\tApsObjectsManager::GetApsObjectBodyChunk: failed to get APS chunk, error=%08X",
              static_cast<uint32_t>(result));
    return result;
  }
  // A store answering more than asked must never make the caller count
  // bytes that did not fit its buffer.
  const uint32_t copied = static_cast<uint32_t>(std::min<uint64_t>(bytes.size(), sizeRequested));
  *sizeReturned = copied;
  // Leaving before the copy keeps a null buffer away from memcpy, which requires valid pointers
  // even for 0 bytes. The caller sees success with a count of 0.
  if (copied == 0) {
    APS_TRACE(400, "GetApsObjectBodyChunk", L"CON\tApsObjectsManager::GetApsObjectBodyChunk() EXIT, received 0 bytes");
    return velda::kOk;
  }
  std::memcpy(buffer, bytes.data(), copied);
  APS_TRACE(400, "GetApsObjectBodyChunk",
            L"CON\tApsObjectsManager::GetApsObjectBodyChunk() received chunk, sizeReturned: %u", copied);
  return velda::kOk;
}

// The answer tells whether the id is an APS one and was dealt with here, not whether the action
// worked: it is true even when the store cannot be reached. The outcome reaches the agent as an
// event with an error text.
bool ApsObjectsManager::DoApsObjectAction(const std::wstring& itemId, const std::wstring& actionName) {
  (void)actionName;  // every action is refused alike
  if (!IsApsObject(itemId)) {
    APS_TRACE(500, "DoApsObjectAction", L"CON\tApsObjectsManager::DoApsObjectAction() exit");
    return false;
  }
  auto manager = GetApsGnxManager();
  if (!manager) {
    APS_TRACE(300, "DoApsObjectAction", L"CON\tApsObjectsManager::DoApsObjectAction: failed to get ApsGnxManager");
    SendActionErrorToYverlan(itemId, list_events::kItemModified, kInternalError);
    return true;
  }
  gnx::ApsObjectInfo info;
  const ruk::result_t result = manager->GetObjectInfo(ApsIdTextToBytes(itemId), info);
  if (result < 0) {
    APS_TRACE(300, "DoApsObjectAction",
              L"CON\tApsObjectsManager::DoApsObjectAction: failed to get APS object info, error=%08X",
              static_cast<uint32_t>(result));
    // Only not-found proves that the object is gone, so only then is it announced as deleted.
    // After any other failure it may still exist, and the event says modified.
    if (result == velda::kErrNotFound)
      SendActionErrorToYverlan(itemId, list_events::kItemDeleted, kObjectNotFound);
    else
      SendActionErrorToYverlan(itemId, list_events::kItemModified, kInternalError);
    return true;
  }
  // The object exists, so the refusal goes out as a modification of the item and does not announce
  // its removal.
  SendActionErrorToYverlan(itemId, list_events::kItemModified, kActionNotSupported);
  APS_TRACE(500, "DoApsObjectAction", L"CON\tApsObjectsManager::DoApsObjectAction() exit success");
  return true;
}

// The id is turned into text before anything is published, so the source's pointer is not needed
// after the call. The empty description makes NotifyYverlan leave out ListItemError, which sets
// this event apart from an action's error.
ruk::result_t ApsObjectsManager::OnObjectAdded(const gnx::ApsObjectId* id) {
  return connector_helpers::ReceiverBarrier(
      GetLocator(), QVR_HERE, "CON\tApsObjectsManager::OnObjectAdded: the agent refused the event: %ws",
      [&]() -> ruk::result_t {
        APS_TRACE(500, "OnObjectAdded", L"CON\tApsObjectsManager::OnObjectAdded ENTER.");
        if (id == nullptr) return velda::kErrInvalidArgument;
        return NotifyYverlan(ApsIdToText(*id), list_events::kItemAdded, std::wstring());
      });
}

// Sends the same event type as an action on a vanished object, but without an error text.
ruk::result_t ApsObjectsManager::OnObjectRemoved(const gnx::ApsObjectId* id) {
  return connector_helpers::ReceiverBarrier(
      GetLocator(), QVR_HERE, "CON\tApsObjectsManager::OnObjectRemoved: the agent refused the event: %ws",
      [&]() -> ruk::result_t {
        APS_TRACE(500, "OnObjectRemoved", L"CON\tApsObjectsManager::OnObjectRemoved ENTER.");
        if (id == nullptr) return velda::kErrInvalidArgument;
        return NotifyYverlan(ApsIdToText(*id), list_events::kItemDeleted, std::wstring());
      });
}

// Publishes one event about an item of the Quarantine list. Without a notifier nothing is built
// and the answer is not-initialized. kOk means that PublishEvent has returned; it says nothing of
// what the receivers made of the event.
ruk::result_t ApsObjectsManager::NotifyYverlan(const std::wstring& itemId, const std::wstring& eventType,
                                               std::wstring errorDescription) {
  APS_TRACE(500, "NotifyYverlan",
            L"CON\tApsObjectsManager::NotifyYverlan, ENTER, itemId: %S, netListCommand: %S, errorDescription: %S",
            itemId, eventType, errorDescription);
  ZQCONN::Notifier* notifier = GetNotifier();
  if (notifier == nullptr) return velda::kErrNotInitialized;
  SdkPtr<ZQPAR::Params> params;
  ZQPAR_CreateParams(params.Receive());
  // The creation call's outcome is judged by the pointer alone: null is taken as lack of memory.
  if (!params) {
    APS_TRACE(300, "NotifyYverlan", L"CON\tApsObjectsManager::NotifyYverlan, Failed to create Event");
    return velda::kErrOutOfMemory;
  }
  AddString(params.get(), L"ListName", kQuarantine);
  AddString(params.get(), L"ListItemId", itemId);
  if (!errorDescription.empty()) {
    APS_TRACE(500, "NotifyYverlan", L"CON\tApsObjectsManager::NotifyYverlan, add error description: %S",
              errorDescription);
    AddString(params.get(), L"ListItemError", errorDescription);
  }
  APS_TRACE(500, "NotifyYverlan", L"CON\tApsObjectsManager::NotifyYverlan, notify YV");
  const ZQCONN::TimePair now = MakePreciseTimeNow();
  notifier->PublishEvent(eventType.c_str(), params.get(), &now);
  APS_TRACE(500, "NotifyYverlan", L"CON\tApsObjectsManager::NotifyYverlan, EXIT, itemId: %S, netListCommand: %S",
            itemId, eventType);
  return velda::kOk;
}

ruk::result_t ApsObjectsManager::SendActionErrorToYverlan(const std::wstring& itemId, const std::wstring& eventType,
                                                          const std::string& messageId) {
  APS_TRACE(500, "SendActionErrorToYverlan",
            L"CON\tApsObjectsManager::SendActionErrorToYverlan itemId: %s, messageId: %S", itemId, messageId.c_str());
  // LocalizeString replaces this text only when it has a better one, so the event carries a
  // non-empty description even without product services.
  std::wstring text = kFallbackError;
  LocalizeString(messageId, text);
  return NotifyYverlan(itemId, eventType, text);
}

// Changes `text` only for a successful, non-empty answer; on the other paths the caller's text
// stays. The lock is kept during the product call so that the services cannot be exchanged under
// it. Nothing in that call may therefore wait for a thread that needs m_lock.
void ApsObjectsManager::LocalizeString(const std::string& messageId, std::wstring& text) {
  qvr::LockGuard guard(m_lock);
  if (m_productServices == nullptr) {
    APS_TRACE(300, "LocalizeString", L"CON\tApsObjectsManager::LocalizeString product services not set");
    return;
  }
  cRecString localized;
  velda::result_t result = 0;
  {
    // The block ends this adapter before `localized` is read below, so the two are never in use at
    // once.
    AutoStringObject object(&localized);
    result = object.get() != nullptr ? static_cast<product::IProductService*>(m_productServices)
                                           ->LocalizeMessage(messageId.c_str(), object.get())
                                     : velda::kErrOutOfMemory;
  }
  if (velda::Failed(result)) {
    // "%terr" is the framework's own result rendering, so this one line
    // goes to the trace function without the message formatter.
    Trace(g_root, 300,
          "CON\t[ApsObjectsManager::LocalizeString] CON\tApsObjectsManager::LocalizeString Failed to localize "
          "messageId: %s, error:  %terr",
          messageId.c_str(), result);
    return;
  }
  // An empty text must not replace the caller's: NotifyYverlan would drop it, and the agent would
  // get an event that shows no error.
  if (localized.empty()) {
    APS_TRACE(300, "LocalizeString",
              L"CON\tApsObjectsManager::LocalizeString empty localized string returned, messageId: %S",
              messageId.c_str());
    return;
  }
  text = localized.c_str();
}
