// The agent SDK's errors (zqmxstd.dll): the error object, the function that
// throws it, the one that only creates it, and the failure report.
//
// An error travels as a thrown pointer, `ZQERR::Error*`, that carries one
// reference for the code that catches it; the catcher releases it:
//
//   try { ... } catch (ZQERR::Error* error) {
//     ZQERR::SayFailure(5, error, L"", __FILE__, __LINE__);
//     if (error) error->Release();
//   }
//
// Parameters of ZQERR_throwError and ZQERR_CreateError: the module name (the
// connector always passes "ZQSTD"), the code, the source file and line, an
// optional message, then the narrow-text parameters that the code's text
// takes: exactly one for ZQSTDERR_INVALID_ARGUMENT (the argument's name),
// none for every other code. A null message gives the code's own text, with
// the parameter filled in; the texts themselves are the SDK's.
//
// Threading: any thread may throw, create, report and release errors.
#pragma once

#include "sdk/agent/zqstd.h"

// The agent error numbers.
enum : long {
  ZQSTDERR_OPERATION_FAILED = 1182,
  ZQSTDERR_NO_MEMORY = 1183,
  ZQSTDERR_NOT_INITIALIZED = 1185,
  ZQSTDERR_OBJECT_NOT_FOUND = 1186,
  ZQSTDERR_INVALID_ARGUMENT = 1187,
  ZQSTDERR_OUT_OF_RANGE = 1188,
  ZQSTDERR_NO_TASK_MANAGER = 1193,
  ZQSTDERR_NOT_IMPLEMENTED = 1194,
  ZQSTDERR_PRODUCT_UNAVAILABLE = 1195,
  ZQSTDERR_TASK_WRITE_FAILED = 1196,
  ZQSTDERR_SECTION_WRITE_FAILED = 1199,
};

namespace ZQERR {

// Slots 0 and 1 as ZQSTD::ZQBase; the rest read what the error carries. The
// returned texts live as long as the error.
class Error : public ZQSTD::ZQBase {
 public:
  virtual const char* GetModule() = 0;              // slot 2
  virtual long GetId() = 0;                         // slot 3: the code
  virtual const wchar_t* GetMsg() = 0;              // slot 4: the full text
  virtual const char* GetSourceFile() = 0;          // slot 5
  virtual long GetSourceLine() = 0;                 // slot 6
  virtual unsigned long GetParamCount() = 0;        // slot 7
  virtual const char* GetParam(unsigned long i) = 0;  // slot 8: null past the end
};

// Reports a caught error (severity, the error, a text, the reporter's source
// position). The SDK keeps the report; the caller still owns and releases the
// error. A null error is reported as such.
ZQSTD_API void SayFailure(int severity, Error* error, const wchar_t* text, const char* file, int line);

}  // namespace ZQERR

extern "C" {

// Throws a new ZQERR::Error* (one reference for the catcher); never returns.
ZQSTD_API __attribute__((noreturn)) void ZQERR_throwError(const char* module, long code, const char* file,
                                                          int line, const wchar_t* message, ...);

// A new error with one reference for the caller, not thrown.
ZQSTD_API ZQERR::Error* ZQERR_CreateError(const char* module, long code, const char* file, int line,
                                          const wchar_t* message, ...);

}  // extern "C"
