// The control interface of the key-service stand-in (zqmxwna.dll).
//
// The stand-in's "encryption" is a reversible transform: a two-byte tag naming
// the key ("KS" the administration server's key pair, "KL" the agent's local
// key) followed by the bytes combined with a fixed keystream. EncryptByKey-
// Service gives "KS" ciphertext; DecryptByKeyService accepts only "KS" and
// DecryptByLocalKey only "KL" ciphertext (anything else raises
// ZQKS::ZQKSERR_WRONG_SERVICE). Seal makes such ciphertext for a test.
//
// Scripted outcomes: each function takes the outcomes scripted for it in
// order, one per call; without one it works normally. Every call is recorded
// with a copy of the input bytes it received.
//
// Errors are thrown as ZQERR::Error* of module "ZQKS". The output values and
// errors are zqmxstd.dll objects, counted (live objects) by its control; this
// module allocates nothing that outlives a call.
//
// zqmxwna_lacking.dll is the same module without ZQKS_EncryptByKeyService,
// for callers that must cope with a key service missing a function; it is
// built into the folder of the tests that need it, not beside the others.
//
// Reset() drops the script and
// the records. Any thread may call any member.
#pragma once

#include <vector>

#ifdef ZQMXWNA_BUILD
#define ZQKS_CONTROL_API __declspec(dllexport)
#else
#define ZQKS_CONTROL_API __declspec(dllimport)
#endif

namespace qvr::testbed::key_service {

enum class Function { DecryptByKeyService, DecryptByLocalKey, EncryptByKeyService };
enum class Key { Service, Local };

enum class Outcome {
  Normal,           // the transform
  Throw,            // throw an agent error with the given code
  ThrowNull,        // throw a null ZQERR::Error*
  NoOutput,         // return without storing an output value
  EmptyOutput,      // store a new binary value of size 0
  ThrowForeign,     // throw a C++ exception that is not an agent error (an int)
  ReadNull,         // read through a null pointer (an access violation)
  WriteNull,        // write through a null pointer (an access violation)
  RaiseStructured,  // RaiseException(0xE0000001, 0, 1, {1})
};

struct Call {
  Function function;
  bool inputNull = false;
  std::vector<unsigned char> input;
};

class Control {
 public:
  virtual void ScriptNext(Function function, Outcome outcome, long code = 0) = 0;
  virtual std::vector<Call> Calls() = 0;
  virtual std::vector<unsigned char> Seal(Key key, const std::vector<unsigned char>& plain) = 0;
  virtual void Reset() = 0;

 protected:
  ~Control() = default;
};

}  // namespace qvr::testbed::key_service

extern "C" ZQKS_CONTROL_API qvr::testbed::key_service::Control* ZqmxwnaControl();
