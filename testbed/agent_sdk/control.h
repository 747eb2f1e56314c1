// The control interface of the agent SDK stand-in (zqmxstd.dll): what tests
// and hosts use to steer and observe the very module the connector loaded.
//
// - Seams: the clock the module reads its precise time from.
// - Injected failures: "the next call of operation X (after `skip` calls that
//   succeed) fails with code C". Operations that throw raise a ZQERR::Error*
//   of module "ZQSTD" with that code; the no-throw ones give their failure
//   result instead (false and null, a null conversion, a non-zero protection
//   result carrying the code).
// - Live counts: reference-counted objects, tasks and schedules not yet
//   destroyed, and SDK allocations (strings, string arrays, protected-data
//   blocks) not yet freed. Frees of pointers the SDK never handed out are
//   counted, never performed.
// - The failure reports made with ZQERR::SayFailure, in order.
//
// - A watch for secrets: binary values destroyed, and ZQMXPWD blocks freed,
//   while their bytes still hold a given marker are counted (both are wiped
//   afterwards).
//
// Reset() drops pending failures, call counts, the recorded reports, the
// count of foreign frees and the secret watch (not the live counts).
// Any thread may call any member.
#pragma once

#include <string>
#include <vector>

#include "common/clock.h"

#ifdef ZQMXSTD_BUILD
#define ZQSTD_CONTROL_API __declspec(dllexport)
#else
#define ZQSTD_CONTROL_API __declspec(dllimport)
#endif

namespace qvr::testbed::agent_sdk {

enum class Operation {
  AllocWSTR,
  AllocArrayWSTR,
  A2W,
  W2A,
  MakeHexData,
  AllocMemoryChunk,
  CreateError,
  CreateParams,
  CreateValuesFactory,
  CreateValue,  // every ZQPAR::CreateValue and every factory slot
  ParamsClone,
  ParamsGetValueNames,
  ParamsAddValue,
  ParamsSetValue,
  ParamsGetValue,
  ParamsGetValueNoThrow,
  ParamsDeleteValue,
  ArraySetSize,
  ArraySetAt,
  ArrayGetAt,
  SerializeToMemory,
  DeserializeFromMemory,
  CreateTask,
  CreateSchedule,  // every ZQSCH_Create*Schedule
  TaskSetSchedule,
  TaskClone,
  ProtectData,
  UnprotectData,
  InterlockedIncrement,  // counted, never failed
  InterlockedDecrement,  // counted, never failed
  Count_
};

// The kinds of live objects.
enum class ObjectKind { Params, Value, ValuesFactory, Error, MemoryChunk, Task, Schedule, Count_ };

struct FailureReport {
  int severity = 0;
  bool hadError = false;   // false: SayFailure was given a null error
  std::string module;      // of the error
  long code = 0;           // of the error
  std::wstring message;    // of the error
  std::wstring text;       // the reporter's text
  std::string file;        // the reporter's source position
  int line = 0;
};

class Control {
 public:
  // Installs the module's clock; null restores the real one.
  virtual void SetClock(qvr::Clock* clock) = 0;

  virtual void FailNext(Operation op, long code, unsigned skip = 0) = 0;
  // How many times an operation was called since the last Reset.
  virtual unsigned long Calls(Operation op) = 0;

  virtual long LiveObjects() = 0;
  virtual long LiveObjects(ObjectKind kind) = 0;
  virtual long LiveAllocations() = 0;
  virtual long ForeignFrees() = 0;

  virtual std::vector<FailureReport> FailureReports() = 0;

  // Counts, from now, binary values destroyed and ZQMXPWD::Free blocks freed
  // holding the marker's bytes.
  virtual void WatchReleasedBinaries(const std::vector<unsigned char>& marker) = 0;
  virtual long ReleasedBinariesHoldingMarker() = 0;

  virtual void Reset() = 0;

 protected:
  ~Control() = default;
};

}  // namespace qvr::testbed::agent_sdk

extern "C" ZQSTD_CONTROL_API qvr::testbed::agent_sdk::Control* ZqmxstdControl();
