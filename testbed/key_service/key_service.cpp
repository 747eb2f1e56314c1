// zqmxwna.dll: the key-service stand-in (see control.h for its behaviour).
// Built a second time with ZQMXWNA_WITHOUT_ENCRYPT as zqmxwna_lacking.dll,
// a key service without ZQKS_EncryptByKeyService.
#include <windows.h>

#include <deque>
#include <mutex>
#include <vector>

#include "sdk/agent/zqks.h"
#include "testbed/key_service/control.h"

namespace qvr::testbed::key_service {
namespace {

// Runs the three key-service functions over one shared, mutex-guarded state of scripted outcomes
// and recorded calls. An exported function goes to Run, which has Begin record the input and take
// the next outcome. A scripted outcome then throws, faults or returns early, while a normal one
// seals or opens the bytes and stores a new binary value. Tests reach the same state through
// ControlImpl.
constexpr int kFunctions = 3;

struct Scripted {
  Outcome outcome;
  long code;
};

struct State {
  std::mutex mutex;
  // Indexed by the number of the Function enumerator, 0 to 2, so a new function needs a larger
  // kFunctions.
  std::deque<Scripted> script[kFunctions];
  std::vector<Call> calls;
};

State& S() {
  // Allocated once and never deleted, so it can still be used while static objects are being
  // destroyed at exit.
  static State* state = new State();
  return *state;
}

const unsigned char* TagOf(Key key) {
  static const unsigned char kService[2] = {'K', 'S'};
  static const unsigned char kLocal[2] = {'K', 'L'};
  return key == Key::Service ? kService : kLocal;
}

// Only the low 8 bits count: positions 0 and 1 give 0xA5 and 0xAC, and position 13 gives 0x00,
// which leaves its byte unchanged.
unsigned char Keystream(size_t i) { return static_cast<unsigned char>(0xA5 + 7 * i); }

// The keystream starts at the first data byte, not at the tag. Sealing the byte 0x41 with
// Key::Local gives 'K', 'L', 0xE4, since 0x41 ^ 0xA5 is 0xE4.
std::vector<unsigned char> SealBytes(Key key, const unsigned char* data, size_t size) {
  std::vector<unsigned char> out(TagOf(key), TagOf(key) + 2);
  for (size_t i = 0; i < size; ++i) out.push_back(data[i] ^ Keystream(i));
  return out;
}

[[noreturn]] void Throw(long code, const char* param = nullptr) {
  ZQERR_throwError("ZQKS", code, "testbed/key_service", 0, nullptr, param);
}

// Records the call and gives the outcome scripted for it.
Scripted Begin(Function function, ZQPAR::BinaryValue* input) {
  Call call;
  call.function = function;
  call.inputNull = input == nullptr;
  // The bytes are copied before the lock is taken. Null and empty input both leave the record
  // empty, and inputNull tells them apart.
  if (input && input->GetSize()) {
    auto* data = static_cast<const unsigned char*>(input->GetData());
    call.input.assign(data, data + input->GetSize());
  }
  std::lock_guard<std::mutex> lock(S().mutex);
  // Recorded before the outcome is looked up, so calls that go on to fail appear in the record as
  // well.
  S().calls.push_back(std::move(call));
  auto& queue = S().script[static_cast<int>(function)];
  if (queue.empty()) return Scripted{Outcome::Normal, 0};
  Scripted next = queue.front();
  queue.pop_front();
  return next;
}

void Run(Function function, ZQPAR::BinaryValue* input, ZQPAR::BinaryValue** output) {
  Scripted scripted = Begin(function, input);
  switch (scripted.outcome) {
    case Outcome::Throw:
      // Throw does not return, so control cannot run on into the next case.
      Throw(scripted.code);
    case Outcome::ThrowNull:
      throw static_cast<ZQERR::Error*>(nullptr);
    case Outcome::ThrowForeign:
      throw 0;
    case Outcome::ReadNull: {
      volatile int* null = nullptr;
      asm("" : "+r"(null));  // a fault the optimiser cannot drop
      static_cast<void>(*null);
      return;
    }
    case Outcome::WriteNull: {
      volatile int* null = nullptr;
      asm("" : "+r"(null));
      *null = 1;
      return;
    }
    case Outcome::RaiseStructured: {
      const ULONG_PTR word = 1;
      ::RaiseException(0xE0000001, 0, 1, &word);
      // With flags 0 the exception is continuable; if a handler resumes execution, the call
      // returns without an output.
      return;
    }
    case Outcome::NoOutput:
      return;
    case Outcome::EmptyOutput:
      if (!output) Throw(ZQSTDERR_INVALID_ARGUMENT, "ppOutput");
      ZQPAR::CreateValue(nullptr, 0, output);
      return;
    case Outcome::Normal:
      break;
  }
  // Arguments are checked only for the normal outcome, so most scripted outcomes work with null
  // pointers too.
  if (!input) Throw(ZQSTDERR_INVALID_ARGUMENT, "pInput");
  if (!output) Throw(ZQSTDERR_INVALID_ARGUMENT, "ppOutput");
  auto* data = static_cast<const unsigned char*>(input->GetData());
  size_t size = input->GetSize();
  std::vector<unsigned char> result;
  if (function == Function::EncryptByKeyService) {
    result = SealBytes(Key::Service, data, size);
  } else {
    const unsigned char* tag = TagOf(function == Function::DecryptByKeyService ? Key::Service : Key::Local);
    // The size test comes first: an empty value has no bytes to compare. A bare 2-byte tag is
    // accepted and gives an empty result.
    if (size < 2 || data[0] != tag[0] || data[1] != tag[1]) Throw(ZQKS::ZQKSERR_WRONG_SERVICE);
    // Shifts the index by the tag's length to match SealBytes: the byte at 2 uses Keystream(0), so
    // 0xE4 becomes 0x41 again.
    for (size_t i = 2; i < size; ++i) result.push_back(data[i] ^ Keystream(i - 2));
  }
  ZQPAR::CreateValue(result.data(), static_cast<unsigned long>(result.size()), output);
}

class ControlImpl final : public Control {
 public:
  void ScriptNext(Function function, Outcome outcome, long code) override {
    std::lock_guard<std::mutex> lock(S().mutex);
    S().script[static_cast<int>(function)].push_back(Scripted{outcome, code});
  }
  std::vector<Call> Calls() override {
    std::lock_guard<std::mutex> lock(S().mutex);
    // Returns a copy made under the lock, so later calls do not change what the test is looking
    // at.
    return S().calls;
  }
  std::vector<unsigned char> Seal(Key key, const std::vector<unsigned char>& plain) override {
    return SealBytes(key, plain.data(), plain.size());
  }
  void Reset() override {
    std::lock_guard<std::mutex> lock(S().mutex);
    for (auto& queue : S().script) queue.clear();
    S().calls.clear();
  }
};

}  // namespace
}  // namespace qvr::testbed::key_service

using namespace qvr::testbed::key_service;

extern "C" {

ZQKS::DecryptResult ZQKS_DecryptByKeyService(ZQPAR::BinaryValue* input, ZQPAR::BinaryValue** output) {
  Run(Function::DecryptByKeyService, input, output);
  // Reached whenever Run returns, also for NoOutput, where nothing was stored. Failures leave as
  // exceptions instead of a result code.
  return ZQKS::DECRYPT_OK;
}

int ZQKS_DecryptByLocalKey(ZQPAR::BinaryValue* input, ZQPAR::BinaryValue** output) {
  Run(Function::DecryptByLocalKey, input, output);
  return 0;
}

#ifndef ZQMXWNA_WITHOUT_ENCRYPT
void ZQKS_EncryptByKeyService(ZQPAR::BinaryValue* input, ZQPAR::BinaryValue** output) {
  Run(Function::EncryptByKeyService, input, output);
}
#endif

ZQKS_CONTROL_API Control* ZqmxwnaControl() {
  static ControlImpl control;
  return &control;
}

}  // extern "C"
