/*
 * Records the messages sent to the simulated product, answers text requests among them, and keeps
 * the list of registered message handlers. A message enters through ReceiveProductMessage, is
 * described and stored, and only then has its record filled in place from the answers table. An
 * answer must therefore be set with SetTextAnswer before the request is sent, or the text comes
 * back empty. Messages, handlers and answers share one state object, which the public functions
 * use under the framework's state lock.
 */
#include "testbed/velda/product/product_messages.h"

#include <cstdio>
#include <map>
#include <tuple>

#include "common/records/message_records.h"
#include "common/records/rec_string.h"
#include "common/records/serializable.h"
#include "testbed/velda/framework/calls.h"
#include "testbed/velda/product/hips_component.h"

namespace velda::testbed {
namespace {

// Request classes and ids the product answers.
constexpr uint32_t kLocalizationClass = 0x54C1EC56u;
constexpr uint32_t kProfileNameRequest = 0xE8D6A742u;
constexpr uint32_t kErrorTextRequest = 0x7EA80F1Eu;
constexpr uint32_t kThreatInfoClass = 0x0EA2C820u;
constexpr uint32_t kAppItemThreatInfoRequest = 0x86382722u;
constexpr uint32_t kQbObjectThreatInfoRequest = 0xC4F68FC1u;
constexpr uint32_t kPackageInfoRequest = 0x3DD90B64u;

// Handlers keep registration order and may repeat. The owner pointer beside each entry is only
// compared, never followed, so it need not point to a live object.
struct MessageState {
  std::vector<ProductMessage> messages;
  std::vector<std::pair<const velda::IObject*, velda::MsgHandlerEntry>> handlers;
  std::map<std::tuple<uint32_t, std::wstring>, std::wstring> answers;
};

// The object is never freed, so calls that come late, during the destruction of other statics,
// still find it.
MessageState& State() {
  static auto* state = new MessageState;
  return *state;
}

void ResetMessages() {
  State().messages.clear();
  State().handlers.clear();
  State().answers.clear();
}

StateHooks hooks(&ResetMessages, nullptr);

// A null c_str() becomes an empty string, because building a std::wstring from null is undefined.
std::wstring Text(const cRecString& text) { return text.c_str() ? text.c_str() : L""; }
// Gives eight lower-case digits with leading zeros: 0x1F becomes "0000001f".
std::wstring Hex(uint32_t value) {
  wchar_t text[16];
  _snwprintf(text, 16, L"%08x", value);
  text[15] = L'\0';
  return text;
}

// The fields a recorded message shows of the small records.
void Describe(cSerializable* record, ProductMessage& message) {
  message.serid = record->GetSerId();
  // The first matching type wins. A record of no type listed here is still recorded, with its
  // serid but without text or words.
  if (record->IsBasedOn(cSerString::eSerId)) {
    message.text = Text(static_cast<cSerString*>(record)->text);
  } else if (record->IsBasedOn(cTyLastConnect::eSerId)) {
    const auto* lastConnect = static_cast<cTyLastConnect*>(record);
    message.text = Text(lastConnect->server);
    message.words = {lastConnect->lastConnection};
  } else if (record->IsBasedOn(cResolveThreatInfoToTextFile::eSerId)) {
    const auto* request = static_cast<cResolveThreatInfoToTextFile*>(record);
    message.words = {static_cast<int32_t>(request->id), static_cast<int32_t>(request->id >> 32)};
    message.text = Text(request->text);
  } else if (record->IsBasedOn(cLocalizedGuiErrorInfo::eSerId)) {
    const auto* error = static_cast<cLocalizedGuiErrorInfo*>(record);
    message.words = {static_cast<int32_t>(error->errorCode)};
    message.text = Text(error->type);
  }
}

// Without an answer, *text stays as it was. AnswerRequest can ignore the result because its text
// starts out empty.
bool Answer(uint32_t msgId, const std::wstring& key, std::wstring* text) {
  StateGuard guard(StateLock());
  auto it = State().answers.find(std::make_tuple(msgId, key));
  if (it == State().answers.end()) return false;
  *text = it->second;
  return true;
}

// The product fills the request's text in place; without an answer the text
// comes back empty.
void AnswerRequest(uint32_t msgClass, uint32_t msgId, cSerializable* record) {
  std::wstring text;
  if (msgClass == kLocalizationClass && msgId == kProfileNameRequest && record->IsBasedOn(cSerString::eSerId)) {
    cRecString& field = static_cast<cSerString*>(record)->text;
    // The field is both key and result, so it must be looked up before the next line overwrites
    // it.
    Answer(msgId, Text(field), &text);
    field = text.c_str();
  } else if (msgClass == kLocalizationClass && msgId == kErrorTextRequest &&
             record->IsBasedOn(cLocalizedGuiErrorInfo::eSerId)) {
    auto* error = static_cast<cLocalizedGuiErrorInfo*>(record);
    Answer(msgId, Hex(error->errorCode), &text);
    error->localizedText = text.c_str();
  } else if (msgClass == kThreatInfoClass &&
             (msgId == kAppItemThreatInfoRequest || msgId == kQbObjectThreatInfoRequest) &&
             record->IsBasedOn(cResolveThreatInfoToTextFile::eSerId)) {
    auto* request = static_cast<cResolveThreatInfoToTextFile*>(record);
    // The key has the low half of the id first: 0x0000000500000007 gives "00000007:00000005".
    // Describe stores its words in the same order.
    Answer(msgId, Hex(static_cast<uint32_t>(request->id)) + L":" + Hex(static_cast<uint32_t>(request->id >> 32)),
           &text);
    request->text = text.c_str();
  } else if (msgClass == kThreatInfoClass && msgId == kPackageInfoRequest && record->IsBasedOn(cSerString::eSerId)) {
    Answer(msgId, L"", &text);
    static_cast<cSerString*>(record)->text = text.c_str();
  }
}

}  // namespace

result_t ReceiveProductMessage(uint32_t msgClass, uint32_t msgId, velda::IObject* context, void* buffer,
                               uint32_t* size) {
  ProductMessage message{msgClass, msgId, context, ProductMessage::kNone, "", 0, L"", {}};
  cSerializable* record = nullptr;
  // The marker test must come before any read of *size, since the marker is not a valid address. A
  // null buffer or null size leaves the payload at kNone.
  if (size == reinterpret_cast<uint32_t*>(static_cast<uintptr_t>(kMessageRecordSize)) && buffer) {
    record = static_cast<cSerializable*>(buffer);
    message.payload = ProductMessage::kRecord;
    // Described before AnswerRequest changes the record, so the stored text is what the sender
    // asked, not the reply.
    Describe(record, message);
  } else if (buffer && size) {
    message.payload = ProductMessage::kBytes;
    message.bytes.assign(static_cast<const char*>(buffer), *size);
  }
  {
    // The guard covers only the push; Answer takes the lock again by itself.
    StateGuard guard(StateLock());
    State().messages.push_back(message);
  }
  if (record && msgClass == kAgentFirewallSettingsClass) return ReceiveAgentFirewallSettings(record);
  if (record) AnswerRequest(msgClass, msgId, record);
  return kOk;
}

result_t HandlerList(const velda::IObject* owner, bool registering, const velda::MsgHandlerEntry* entries,
                     uint32_t count) {
  if (!entries && count) return kErrInvalidArgument;
  StateGuard guard(StateLock());
  auto& handlers = State().handlers;
  for (uint32_t i = 0; i < count; ++i) {
    if (registering) {
      handlers.emplace_back(owner, entries[i]);
      continue;
    }
    for (auto it = handlers.begin(); it != handlers.end(); ++it)
      if (it->first == owner && it->second.msgClass == entries[i].msgClass &&
          it->second.receiver == entries[i].receiver) {
        // Removes one match per entry given, so a handler registered twice must be removed twice.
        // The break is needed because erase invalidates the iterator. An entry that isn't found is
        // passed over, and the call still returns kOk.
        handlers.erase(it);
        break;
      }
  }
  return kOk;
}

void ForgetHandlerLists(const velda::IObject* owner) {
  StateGuard guard(StateLock());
  auto& handlers = State().handlers;
  // erase returns the element after the removed one, so the iterator moves on only when an entry
  // is kept; otherwise neighbours would be skipped.
  for (auto it = handlers.begin(); it != handlers.end();) it = it->first == owner ? handlers.erase(it) : it + 1;
}

std::vector<ProductMessage> ProductMessages() {
  StateGuard guard(StateLock());
  return State().messages;
}

void ClearProductMessages() {
  StateGuard guard(StateLock());
  State().messages.clear();
}

std::vector<velda::MsgHandlerEntry> RegisteredHandlers() {
  StateGuard guard(StateLock());
  std::vector<velda::MsgHandlerEntry> entries;
  for (const auto& handler : State().handlers) entries.push_back(handler.second);
  return entries;
}

void SetTextAnswer(uint32_t msgId, const std::wstring& key, const std::wstring& text) {
  StateGuard guard(StateLock());
  // Replaces an earlier answer for the same pair. Keys must match exactly: an error key of
  // "8000004C" is never found, as Hex writes "8000004c".
  State().answers[std::make_tuple(msgId, key)] = text;
}

}  // namespace velda::testbed
