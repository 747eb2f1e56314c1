// Small helpers for tests of the agent SDK stand-in: an owning holder of
// SDK references and a matcher-like check of a thrown agent error.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sdk/agent/zqerr.h"
#include "sdk/agent/zqpar.h"

namespace qvr::test {

// Holds one reference of an SDK object and releases it.
template <class T>
class Ref {
 public:
  Ref() = default;
  explicit Ref(T* p) : p_(p) {}
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  Ref(Ref&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
  ~Ref() { reset(); }
  void reset(T* p = nullptr) {
    if (p_) p_->Release();
    p_ = p;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T** out() {
    reset();
    return &p_;
  }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// What an agent error carried, taken before the error is released.
struct CaughtError {
  bool thrown = false;
  bool null = false;
  std::string module;
  long code = 0;
  std::wstring message;
  std::string param;  // first parameter, "" when none
  unsigned long paramCount = 0;
  std::string file;  // the source position the raiser gave
  long line = 0;
};

inline CaughtError Catch(const std::function<void()>& call) {
  CaughtError caught;
  try {
    call();
  } catch (ZQERR::Error* error) {
    caught.thrown = true;
    caught.null = error == nullptr;
    if (error) {
      caught.module = error->GetModule();
      caught.code = error->GetId();
      caught.message = error->GetMsg();
      caught.paramCount = error->GetParamCount();
      if (const char* p = error->GetParam(0)) caught.param = p;
      if (const char* f = error->GetSourceFile()) caught.file = f;
      caught.line = error->GetSourceLine();
      error->Release();
    }
  }
  return caught;
}

// The reference count of an SDK object, read through AddRef/Release.
inline long CountOf(ZQSTD::ZQBase* object) {
  object->AddRef();
  return object->Release();
}

inline Ref<ZQPAR::Params> NewParams() {
  Ref<ZQPAR::Params> p;
  ZQPAR_CreateParams(p.out());
  return p;
}

// The names of the Params' values, in its order.
inline std::vector<std::wstring> ValueNames(ZQPAR::Params* params) {
  ZQSTD::TYWSTRARR names{nullptr, 0};
  params->GetValueNames(&names);
  std::vector<std::wstring> out(names.items, names.items + names.count);
  ZQSTD_FreeArrayWSTR(&names);
  return out;
}

template <class V>
V* As(ZQPAR::Value* value) {
  return static_cast<V*>(value);
}

}  // namespace qvr::test
