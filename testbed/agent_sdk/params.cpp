// ZQPAR::Params of the agent SDK stand-in: named values in insertion order,
// found by name through an index, so that a tree of thousands of values costs
// what its owner does with it and not a search per name.
#include <cstddef>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "testbed/agent_sdk/sdk_state.h"
#include "testbed/agent_sdk/values.h"

namespace qvr::testbed::agent_sdk {
namespace {

// Each entry owns one reference to its value. entries_ and index_ must change together: index_
// gives the position of each name in entries_, and each name occurs once.
class ParamsImpl final : public RefCounted<ZQPAR::Params, ObjectKind::Params> {
 public:
  ~ParamsImpl() override {
    for (auto& entry : entries_) entry.second->Release();
  }

  // A match hands the caller a new reference. An unknown or null name is not an error: it gives a
  // null object and false.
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

  // Copies deeply: each value is cloned, so nested trees are not shared with the original.
  void Clone(ZQPAR::Params** ppParams) override {
    CheckFailure(Operation::ParamsClone);
    RequireArg(ppParams, "ppParams");
    // Has to follow CheckFailure. From here on this thread's nested SDK calls are neither counted
    // nor failed on purpose, so cloning a tree counts as one ParamsClone however many trees it
    // contains.
    InternalScope internal;
    ParamsImpl* copy = NewOrRaise();
    try {
      copy->entries_.reserve(entries_.size());
      copy->index_ = index_;  // the same names at the same places
      for (auto& entry : entries_) {
        ZQPAR::Value* value = nullptr;
        entry.second->Clone(&value);
        try {
          copy->entries_.emplace_back(entry.first, value);
        } catch (...) {
          // The clone is not in the copy yet, so releasing the copy would miss it.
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

  // Builds the array in a local and assigns *names at the end, so a failed call leaves the
  // caller's structure unchanged.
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

  // Refuses a name that is already present, whereas SetValue replaces its value.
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
    // The new value gains its reference before the old one loses its own: if both are the same
    // object, the reverse order could destroy it. Replacing keeps the entry's place in the order.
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

  // Reports an injected failure, a null name and an unknown name alike as false and never raises
  // them. The call is counted even when the name is null.
  bool DeleteValue(const wchar_t* name) override {
    long code = 0;
    if (FailureDue(Operation::ParamsDeleteValue, &code) || !name) return false;
    auto it = Find(name);
    if (it == entries_.end()) return false;
    ZQPAR::Value* value = it->second;
    const size_t at = static_cast<size_t>(it - entries_.begin());
    // Must precede the erase from entries_, which destroys the string that it->first refers to.
    index_.erase(it->first);
    entries_.erase(it);
    // Entries behind the gap moved down by one. Deleting b from a, b, c leaves c at 1, while the
    // index still says 2 until this loop corrects it.
    for (size_t i = at; i < entries_.size(); ++i) index_[entries_[i].first] = i;
    value->Release();
    return true;
  }

  void Reserved10() override { Raise(ZQSTDERR_NOT_IMPLEMENTED); }

  bool GetValueNoThrow(const wchar_t* name, ZQPAR::Value** ppValue) override {
    long code = 0;
    // This early return comes before FailureDue, so a call without an output pointer is not
    // counted and uses up no planned failure.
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

  // name must not be null, since a std::wstring is built from it; callers test it first.
  Entries::iterator Find(const wchar_t* name) {
    const auto found = index_.find(name);
    return found != index_.end() ? entries_.begin() + static_cast<std::ptrdiff_t>(found->second) : entries_.end();
  }

  // The caller must have made sure that the name is new. If the index cannot grow, the entry is
  // taken back, and AddRef comes last so that a failure leaves the value's count unchanged.
  void Append(const wchar_t* name, ZQPAR::Value* value) {
    try {
      entries_.emplace_back(name, value);
      try {
        index_.emplace(entries_.back().first, entries_.size() - 1);
      } catch (...) {
        entries_.pop_back();
        throw;
      }
    } catch (const std::bad_alloc&) {
      Raise(ZQSTDERR_NO_MEMORY);
    }
    value->AddRef();
  }

  // The values in insertion order, which GetValueNames reports; the index
  // maps each name to its place there.
  Entries entries_;
  std::unordered_map<std::wstring, size_t> index_;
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
