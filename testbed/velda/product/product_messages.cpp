#include "testbed/velda/product/product_messages.h"

#include <cstdio>
#include <map>
#include <tuple>

#include "common/records/rec_string.h"
#include "common/records/serializable.h"
#include "testbed/velda/framework/calls.h"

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

// The product's small records and the places of their fields.
constexpr uint32_t kTextRecord = 0x10100u;
constexpr uint32_t kLastConnectRecord = 0x22B500u;
constexpr uint32_t kThreatInfoRecord = 0x22BD00u;
constexpr uint32_t kLocalizedErrorRecord = 0x13C800u;

struct MessageState {
  std::vector<ProductMessage> messages;
  std::vector<std::pair<const velda::IObject*, velda::MsgHandlerEntry>> handlers;
  std::map<std::tuple<uint32_t, std::wstring>, std::wstring> answers;
};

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

cRecString& TextAt(cSerializable* record, size_t offset) {
  return *reinterpret_cast<cRecString*>(reinterpret_cast<char*>(record) + offset);
}
int32_t WordAt(const cSerializable* record, size_t offset) {
  return *reinterpret_cast<const int32_t*>(reinterpret_cast<const char*>(record) + offset);
}
std::wstring Text(const cRecString& text) { return text.c_str() ? text.c_str() : L""; }
std::wstring Hex(uint32_t value) {
  wchar_t text[16];
  _snwprintf(text, 16, L"%08x", value);
  text[15] = L'\0';
  return text;
}

// The fields a recorded message shows of the small records.
void Describe(cSerializable* record, ProductMessage& message) {
  message.serid = record->GetSerId();
  if (record->IsBasedOn(kTextRecord)) {
    message.text = Text(TextAt(record, 8));
  } else if (record->IsBasedOn(kLastConnectRecord)) {
    message.text = Text(TextAt(record, 8));
    message.words = {WordAt(record, 20)};
  } else if (record->IsBasedOn(kThreatInfoRecord)) {
    message.words = {WordAt(record, 8), WordAt(record, 12)};
    message.text = Text(TextAt(record, 16));
  } else if (record->IsBasedOn(kLocalizedErrorRecord)) {
    message.words = {WordAt(record, 84)};
    message.text = Text(TextAt(record, 88));
  }
}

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
  if (msgClass == kLocalizationClass && msgId == kProfileNameRequest && record->IsBasedOn(kTextRecord)) {
    cRecString& field = TextAt(record, 8);
    Answer(msgId, Text(field), &text);
    field = text.c_str();
  } else if (msgClass == kLocalizationClass && msgId == kErrorTextRequest && record->IsBasedOn(kLocalizedErrorRecord)) {
    Answer(msgId, Hex(static_cast<uint32_t>(WordAt(record, 84))), &text);
    TextAt(record, 100) = text.c_str();
  } else if (msgClass == kThreatInfoClass &&
             (msgId == kAppItemThreatInfoRequest || msgId == kQbObjectThreatInfoRequest) &&
             record->IsBasedOn(kThreatInfoRecord)) {
    Answer(msgId, Hex(static_cast<uint32_t>(WordAt(record, 8))) + L":" + Hex(static_cast<uint32_t>(WordAt(record, 12))),
           &text);
    TextAt(record, 16) = text.c_str();
  } else if (msgClass == kThreatInfoClass && msgId == kPackageInfoRequest && record->IsBasedOn(kTextRecord)) {
    Answer(msgId, L"", &text);
    TextAt(record, 8) = text.c_str();
  }
}

}  // namespace

result_t ReceiveProductMessage(uint32_t msgClass, uint32_t msgId, velda::IObject* context, void* buffer,
                               uint32_t* size) {
  ProductMessage message{msgClass, msgId, context, ProductMessage::kNone, "", 0, L"", {}};
  cSerializable* record = nullptr;
  if (size == reinterpret_cast<uint32_t*>(static_cast<uintptr_t>(kMessageRecordSize)) && buffer) {
    record = static_cast<cSerializable*>(buffer);
    message.payload = ProductMessage::kRecord;
    Describe(record, message);
  } else if (buffer && size) {
    message.payload = ProductMessage::kBytes;
    message.bytes.assign(static_cast<const char*>(buffer), *size);
  }
  {
    StateGuard guard(StateLock());
    State().messages.push_back(message);
  }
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
        handlers.erase(it);
        break;
      }
  }
  return kOk;
}

void ForgetHandlerLists(const velda::IObject* owner) {
  StateGuard guard(StateLock());
  auto& handlers = State().handlers;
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
  State().answers[std::make_tuple(msgId, key)] = text;
}

}  // namespace velda::testbed
