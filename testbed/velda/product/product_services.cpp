/*
 * Hands out service objects by name, records each request, and keeps the tables those objects
 * answer from. The tables belong to the process rather than to an object, so a setting stored
 * through one service object can be read through another. Most interface calls pass EnterCall
 * first, which logs them and may force a result, then take the state lock for the tables. Issued
 * objects stay in the live list until they are released; the check hook reports the leftovers, and
 * the reset hook closes them and empties the tables.
 */
#include "testbed/velda/product/product_services.h"

#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <map>

#include "common/records/message_records.h"
#include "common/records/rec_string.h"
#include "common/records/serializable.h"
#include "sdk/product/task_manager.h"
#include "testbed/velda/framework/calls.h"
#include "testbed/velda/framework/object_base.h"
#include "testbed/velda/framework/record_bytes.h"
#include "testbed/velda/product/quarantine_storage.h"

namespace velda::testbed {
namespace {

const char* const kServiceNames[] = {product::kServiceQuarantine, product::kServiceNds,
                                     product::kServiceProductServices, product::kServiceCryptoHelper,
                                     product::kServiceReport};

// Refers to its request by index, because the request list grows with each request and a pointer
// into it could dangle. The index holds since requests are only appended, and are cleared together
// with the live list.
struct Service {
  ObjectBase* object;
  size_t request;  // index into the request list
};

struct ServiceState {
  std::map<std::string, result_t> results;
  std::vector<ServiceRequest> requests;
  std::vector<Service> live;
  std::map<std::wstring, std::wstring> cryptAnswers;
  std::vector<std::pair<uint32_t, std::wstring>> cryptCalls;
  // "ProductServices": records kept in the framework's serialized form by
  // (profile, value name), and every store and read asked for.
  std::map<std::pair<std::string, std::string>, std::string> stored;
  std::vector<StoredSettingsCall> storedCalls;
  std::map<std::string, std::wstring> localizedTexts;
};

ServiceState& State() {
  static auto* state = new ServiceState;
  return *state;
}

class ServiceObject final : public Object<product::IProductService> {
 public:
  ServiceObject(const std::string& name) : Object(nullptr, kIidProductService, 0), m_name(name) {}
  result_t ServiceSlot0() override { return Slot(0); }
  result_t ServiceSlot1() override { return Slot(1); }
  result_t ServiceSlot2() override { return Slot(2); }
  result_t ServiceSlot3() override { return Slot(3); }
  // Serializes before taking the lock, then logs the call with its outcome, so forced and failed
  // stores appear in storedCalls too; only null arguments return unlogged. A failed store leaves
  // the bytes kept earlier under the same profile and value name untouched.
  result_t StoreSettings(const char* profile, const char* valueName, const cSerializable* record) override {
    return Guarded([&] {
      if (!profile || !valueName || !record) return kErrInvalidArgument;
      result_t forced;
      const bool failed = EnterCall("service." + m_name + ".4", Self(), {}, profile, &forced);
      std::string bytes;
      const result_t serialized = failed ? forced : SerializeRecord(record, &bytes);
      StateGuard guard(StateLock());
      State().storedCalls.push_back(StoredSettingsCall{true, profile, valueName, record->GetSerId(), serialized});
      if (Failed(serialized)) return serialized;
      State().stored[{profile, valueName}] = bytes;
      return kOk;
    });
  }
  // Works in three steps: copy the kept bytes under the lock, rebuild the record without it, then
  // lock again to log the outcome. A missing entry, a forced result and a failed rebuild are
  // logged like a success.
  result_t ReadSettings(const char* profile, const char* valueName, cSerializable* record) override {
    return Guarded([&] {
      if (!profile || !valueName || !record) return kErrInvalidArgument;
      result_t forced;
      result_t result = kOk;
      if (EnterCall("service." + m_name + ".5", Self(), {}, profile, &forced)) result = forced;
      std::string bytes;
      {
        StateGuard guard(StateLock());
        auto kept = State().stored.find({profile, valueName});
        // A result forced earlier takes precedence: kErrNotFound is set only when nothing has
        // failed so far.
        if (Succeeded(result) && kept == State().stored.end()) result = kErrNotFound;
        // Copied, because the entry may be replaced or erased once the lock is released.
        if (Succeeded(result)) bytes = kept->second;
      }
      // Outside the lock: rebuilding reaches the framework, which takes it.
      if (Succeeded(result)) result = DeserializeRecord(&record, bytes.data(), static_cast<uint32_t>(bytes.size()));
      StateGuard guard(StateLock());
      State().storedCalls.push_back(StoredSettingsCall{false, profile, valueName, record->GetSerId(), result});
      return result;
    });
  }
  result_t ServiceSlot6() override { return Slot(6); }
  result_t ServiceSlot7() override { return Slot(7); }
  result_t ServiceSlot8() override { return Slot(8); }
  result_t ServiceSlot9() override { return Slot(9); }
  result_t ServiceSlot10() override { return Slot(10); }
  result_t ServiceSlot11() override { return Slot(11); }
  result_t ServiceSlot12() override { return Slot(12); }
  result_t ServiceSlot13() override { return Slot(13); }
  result_t ServiceSlot14() override { return Slot(14); }
  result_t ServiceSlot15() override { return Slot(15); }
  // The localized text of a known message id; 0x8000004C for another.
  result_t LocalizeMessage(const char* messageId, velda::IString* text) override {
    return Guarded([&] {
      result_t forced;
      // A null id is recorded as an empty text, so the call is logged before its arguments are
      // refused.
      if (EnterCall("service." + m_name + ".16", Self(), {}, messageId ? messageId : "", &forced)) return forced;
      if (!messageId || !text) return kErrInvalidArgument;
      std::wstring localized;
      {
        StateGuard guard(StateLock());
        auto it = State().localizedTexts.find(messageId);
        if (it == State().localizedTexts.end()) return kErrNotFound;
        // Copied so that StringImport, a call on the caller's object, runs after the lock is
        // released.
        localized = it->second;
      }
      return text->StringImport(nullptr, localized.c_str(), 0, kCodePageUtf16, kStringTextFlags);
    });
  }

 private:
  // Shared body of the slots that have no behaviour here. Slot 7 of "Report", for example, is
  // recorded as "service.Report.7" and returns kErrNotImplemented unless a result is forced.
  result_t Slot(int slot) {
    return Guarded([&] {
      result_t forced;
      if (EnterCall("service." + m_name + "." + std::to_string(slot), Self(), {}, "", &forced)) return forced;
      return kErrNotImplemented;
    });
  }
  std::string m_name;
};

// The helper's own protected form when its answer table has no entry:
// "{vp:" and four upper-case hex digits per UTF-16 unit, then "}". Easy to
// recognise in a record, and it never holds the clear text's characters.
constexpr wchar_t kProtectedPrefix[] = L"{vp:";

// Writes 5 + 4 * length characters: "Ab" becomes "{vp:00410062}", 13 characters for 2 units. The
// digits buffer holds four digits and the terminator, which is enough because a Windows wchar_t
// has 16 bits.
std::wstring ProtectText(const wchar_t* text, uint32_t length) {
  std::wstring out = kProtectedPrefix;
  wchar_t digits[5];
  for (uint32_t i = 0; i < length; ++i) {
    ::wsprintfW(digits, L"%04X", static_cast<unsigned>(text[i]));
    out += digits;
  }
  return out + L"}";
}

// Takes upper-case digits only, matching the %04X that ProtectText writes; -1 marks any other
// character, lower-case a to f included.
int HexDigit(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// The clear text of the helper's own form, written straight into the
// record string (the framework heap) so it never sits on the C++ heap;
// false for a malformed form.
bool RecoverText(const wchar_t* text, uint32_t length, cRecString& out) {
  const uint32_t prefix = 4;
  // The minimum length is tested first, since the unsigned subtraction after it would wrap for
  // shorter texts. A length of 13 leaves 8 digits, so 2 units; "{vp:}" has length 5 and gives an
  // empty text. The prefix itself is not compared here: the caller must have checked it with
  // IsOwnForm.
  if (length < prefix + 1 || (length - prefix - 1) % 4 != 0 || text[length - 1] != L'}') return false;
  const uint32_t units = (length - prefix - 1) / 4;
  if (out.reserve(units) < 0) return false;
  for (uint32_t i = 0; i < units; ++i) {
    unsigned value = 0;
    for (uint32_t k = 0; k < 4; ++k) {
      const int d = HexDigit(text[prefix + i * 4 + k]);
      // Units decoded before the bad digit are already in out, so the caller has to wipe it on
      // failure too.
      if (d < 0) return false;
      // Builds the unit from its highest digit down: "0041" runs through 0, 0, 4 and 65, which is
      // 'A'.
      value = value * 16 + static_cast<unsigned>(d);
    }
    out.append(static_cast<wchar_t>(value));
  }
  return true;
}

// Looks at the prefix only, so "{vp:zz" counts as the helper's form and is refused later by
// RecoverText. The length test comes first and keeps the comparison away from an empty text.
bool IsOwnForm(const cRecString& text) {
  return text.length() >= 4 && std::wcsncmp(text.c_str(), kProtectedPrefix, 4) == 0;
}

// Transforms by the answer table first; without an answer, flags bit 0
// clear protects into the helper's own form and bit 0 set recovers that
// form (other texts are left as they are). The text it replaces is wiped
// first, whichever way it goes.
class CryptoHelperObject final : public Object<product::ICryptoHelper> {
 public:
  CryptoHelperObject() : Object(nullptr, kIidCryptoHelper, 0) {}
  result_t CryptReserved0() override { return kErrNotImplemented; }
  result_t CryptReserved1() override { return kErrNotImplemented; }
  result_t CryptString(cSerializable* record, uint32_t flags) override {
    return Guarded([&] {
      // The type check is what makes the downcast to cSerString below valid.
      if (!record || !record->IsBasedOn(cSerString::eSerId)) return kErrInvalidArgument;
      cRecString& text = static_cast<cSerString*>(record)->text;
      // Taken before anything changes, as it is both the text logged and the key for the answer
      // table.
      const std::wstring input = text.c_str() ? text.c_str() : L"";
      result_t forced;
      const bool failed = EnterCall("crypto.2", Self(), {flags}, "", &forced);
      StateGuard guard(StateLock());
      // Logged ahead of the failure branch, so calls with a forced result show up in CryptCalls()
      // as well.
      State().cryptCalls.emplace_back(flags, input);
      if (failed) {
        // A failing helper leaves its output empty.
        SecureClear(text);
        text = L"";
        return forced;
      }
      // The lookup ignores flags: an answer set for a text applies whether the caller asked to
      // protect or to recover it.
      auto it = State().cryptAnswers.find(input);
      if (it != State().cryptAnswers.end()) {
        SecureClear(text);
        text = it->second.c_str();
        return kOk;
      }
      if ((flags & 1u) == 0) {
        // Has to be complete before the wipe, because it is built from the characters still in
        // text.
        const std::wstring protectedText = ProtectText(text.c_str(), text.length());
        SecureClear(text);
        text = protectedText.c_str();
        return kOk;
      }
      if (!IsOwnForm(text)) return kOk;
      // Recovery needs a second string, since text is the source and must stay intact until the
      // last digit is read.
      cRecString clear;
      if (!RecoverText(text.c_str(), text.length(), clear)) {
        // Both strings are wiped here: clear may hold the units recovered before the malformed
        // digit.
        SecureClear(clear);
        SecureClear(text);
        text = L"";
        return kErrInvalidArgument;
      }
      SecureClear(text);
      text = clear;
      SecureClear(clear);
      return kOk;
    });
  }
};

// The comparison is case-sensitive, so "report" does not match a service named "Report".
bool Known(const char* name) {
  for (const char* known : kServiceNames)
    if (::lstrcmpA(known, name) == 0) return true;
  return false;
}

// Closes the objects still live before emptying the tables. The live list goes with the request
// list, because its entries are indexes into that list.
void ResetServices() {
  ServiceState& state = State();
  for (Service& service : state.live) service.object->CloseTree();
  state.live.clear();
  state.results.clear();
  state.requests.clear();
  state.cryptAnswers.clear();
  state.cryptCalls.clear();
  state.stored.clear();
  state.storedCalls.clear();
  state.localizedTexts.clear();
}

void CheckServices(std::vector<std::string>& problems) {
  for (const Service& service : State().live)
    problems.push_back("service \"" + State().requests[service.request].name + "\" not released");
}

StateHooks hooks(&ResetServices, &CheckServices);

}  // namespace

// Records the request before deciding on it, so refused ones are listed too, with a null service.
// A result planned by SetServiceResult is returned next, ahead of the name check, and therefore
// also applies to names that are not known. Otherwise each request gets a new object, even when
// one of the same name is already live.
result_t GetProductService(velda::IObject* requester, const char* name, velda::IObject** out) {
  if (!name || !out) return kErrInvalidArgument;
  StateGuard guard(StateLock());
  ServiceState& state = State();
  state.requests.push_back(ServiceRequest{name, requester, nullptr, false});
  auto planned = state.results.find(name);
  if (planned != state.results.end()) return planned->second;
  if (!Known(name)) return kErrNotFound;
  ObjectBase* object =
      ::lstrcmpA(name, product::kServiceCryptoHelper) == 0 ? static_cast<ObjectBase*>(new CryptoHelperObject)
      : ::lstrcmpA(name, product::kServiceQuarantine) == 0 ? NewQuarantineService(kIidProductService)
                                                           : static_cast<ObjectBase*>(new ServiceObject(name));
  // The last entry is still this call's own, as the lock has been held since it was added.
  state.requests.back().service = object->Self();
  state.live.push_back(Service{object, state.requests.size() - 1});
  *out = object->Self();
  return kOk;
}

// Finds the service by its interface pointer, so releasing it a second time gives
// kErrInvalidArgument. The request stays in the list, marked as released.
result_t ReleaseProductService(velda::IObject* service) {
  StateGuard guard(StateLock());
  ServiceState& state = State();
  auto it =
      std::find_if(state.live.begin(), state.live.end(), [&](const Service& s) { return s.object->Self() == service; });
  if (it == state.live.end()) return kErrInvalidArgument;
  state.requests[it->request].released = true;
  // Read out before the erase, which invalidates the iterator; the object is closed once it is off
  // the live list.
  ObjectBase* object = it->object;
  state.live.erase(it);
  object->CloseTree();
  return kOk;
}

// The planned result holds for each later request of that name until the reset, rather than for
// one request only.
void SetServiceResult(const std::string& name, result_t result) {
  StateGuard guard(StateLock());
  State().results[name] = result;
}

std::vector<ServiceRequest> ServiceRequests() {
  StateGuard guard(StateLock());
  return State().requests;
}

void SetCryptAnswer(const std::wstring& input, const std::wstring& output) {
  StateGuard guard(StateLock());
  State().cryptAnswers[input] = output;
}

// A null record removes the entry, so later reads give kErrNotFound. A record that cannot be
// serialized leaves the existing entry as it was.
void SetStoredSettings(const std::string& profile, const std::string& valueName, const cSerializable* record) {
  std::string bytes;
  if (record && Failed(SerializeRecord(record, &bytes))) return;
  StateGuard guard(StateLock());
  if (record)
    State().stored[{profile, valueName}] = bytes;
  else
    State().stored.erase({profile, valueName});
}

std::vector<StoredSettingsCall> StoredSettingsCalls() {
  StateGuard guard(StateLock());
  return State().storedCalls;
}

std::vector<std::pair<uint32_t, std::wstring>> CryptCalls() {
  StateGuard guard(StateLock());
  return State().cryptCalls;
}

void SetLocalizedText(const std::string& messageId, const std::wstring& text) {
  StateGuard guard(StateLock());
  State().localizedTexts[messageId] = text;
}

}  // namespace velda::testbed
