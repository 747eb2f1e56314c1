// ZQPAR::Params of the agent SDK stand-in: named values in insertion order.
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "testbed/agent_sdk/sdk_state.h"
#include "testbed/agent_sdk/values.h"

namespace qvr::testbed::agent_sdk {
namespace {

class ParamsImpl final : public RefCounted<ZQPAR::Params, ObjectKind::Params> {
 public:
  ~ParamsImpl() override {
    for (auto& entry : entries_) entry.second->Release();
  }

  bool QueryInterface(const char* name, void** ppObject) override {
    RequireArg(ppObject, "ppObject");
    if (name && (std::strcmp(name, "ZQSTD::ZQBaseQI") == 0 || std::strcmp(name, "ZQPAR::Params") == 0)) {
      AddRef();
      *ppObject = static_cast<ZQPAR::Params*>(this);
      return true;
    }
    *ppObject = nullptr;
    return false;
  }

  void Clone(ZQPAR::Params** ppParams) override {
    CheckFailure(Operation::ParamsClone);
    RequireArg(ppParams, "ppParams");
    InternalScope internal;
    ParamsImpl* copy = NewOrRaise();
    try {
      copy->entries_.reserve(entries_.size());
      for (auto& entry : entries_) {
        ZQPAR::Value* value = nullptr;
        entry.second->Clone(&value);
        try {
          copy->entries_.emplace_back(entry.first, value);
        } catch (...) {
          value->Release();
          throw;
        }
      }
    } catch (const std::bad_alloc&) {
      copy->Release();
      Raise(ZQSTDERR_NO_MEMORY);
    } catch (...) {
      copy->Release();
      throw;
    }
    *ppParams = copy;
  }

  void GetValueNames(ZQSTD::TYWSTRARR* names) override {
    CheckFailure(Operation::ParamsGetValueNames);
    RequireArg(names, "pNames");
    InternalScope internal;
    ZQSTD::TYWSTRARR result{nullptr, 0};
    ZQSTD_AllocArrayWSTR(static_cast<unsigned long>(entries_.size()), &result);
    try {
      for (size_t i = 0; i < entries_.size(); ++i) result.items[i] = ZQSTD_AllocWSTR(entries_[i].first.c_str());
    } catch (...) {
      ZQSTD_FreeArrayWSTR(&result);
      throw;
    }
    *names = result;
  }

  bool HasValue(const wchar_t* name) override { return name && Find(name) != entries_.end(); }

  void AddValue(const wchar_t* name, ZQPAR::Value* value) override {
    CheckFailure(Operation::ParamsAddValue);
    RequireArg(name, "szName");
    RequireArg(value, "pValue");
    if (Find(name) != entries_.end()) Raise(ZQSTDERR_INVALID_ARGUMENT, "szName");
    Append(name, value);
  }

  void SetValue(const wchar_t* name, ZQPAR::Value* value) override {
    CheckFailure(Operation::ParamsSetValue);
    RequireArg(name, "szName");
    RequireArg(value, "pValue");
    auto it = Find(name);
    if (it == entries_.end()) {
      Append(name, value);
      return;
    }
    value->AddRef();
    it->second->Release();
    it->second = value;
  }

  void GetValue(const wchar_t* name, ZQPAR::Value** ppValue) override {
    CheckFailure(Operation::ParamsGetValue);
    RequireArg(name, "szName");
    RequireArg(ppValue, "ppValue");
    auto it = Find(name);
    if (it == entries_.end()) Raise(ZQSTDERR_OBJECT_NOT_FOUND);
    it->second->AddRef();
    *ppValue = it->second;
  }

  bool DeleteValue(const wchar_t* name) override {
    long code = 0;
    if (FailureDue(Operation::ParamsDeleteValue, &code) || !name) return false;
    auto it = Find(name);
    if (it == entries_.end()) return false;
    ZQPAR::Value* value = it->second;
    entries_.erase(it);
    value->Release();
    return true;
  }

  void Reserved10() override { Raise(ZQSTDERR_NOT_IMPLEMENTED); }

  bool GetValueNoThrow(const wchar_t* name, ZQPAR::Value** ppValue) override {
    long code = 0;
    if (!ppValue) return false;
    *ppValue = nullptr;
    if (FailureDue(Operation::ParamsGetValueNoThrow, &code) || !name) return false;
    auto it = Find(name);
    if (it == entries_.end()) return false;
    it->second->AddRef();
    *ppValue = it->second;
    return true;
  }

  static ParamsImpl* NewOrRaise() {
    try {
      return new ParamsImpl();
    } catch (const std::bad_alloc&) {
      Raise(ZQSTDERR_NO_MEMORY);
    }
  }

 private:
  using Entries = std::vector<std::pair<std::wstring, ZQPAR::Value*>>;

  Entries::iterator Find(const wchar_t* name) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
      if (it->first == name) return it;
    return entries_.end();
  }

  void Append(const wchar_t* name, ZQPAR::Value* value) {
    try {
      entries_.emplace_back(name, value);
    } catch (const std::bad_alloc&) {
      Raise(ZQSTDERR_NO_MEMORY);
    }
    value->AddRef();
  }

  Entries entries_;
};

}  // namespace

ZQPAR::Params* NewParams() { return ParamsImpl::NewOrRaise(); }

}  // namespace qvr::testbed::agent_sdk

using namespace qvr::testbed::agent_sdk;

extern "C" void ZQPAR_CreateParams(ZQPAR::Params** ppParams) {
  CheckFailure(Operation::CreateParams);
  RequireArg(ppParams, "ppParams");
  *ppParams = NewParams();
}
