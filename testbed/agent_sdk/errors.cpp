/*
 * Creates the SDK's error objects, throws or returns them, and turns them into failure reports.
 * Both exported creators read their variable arguments with TakeParams, which takes as many
 * strings as ParamCountOf gives for the code, and then build the object in MakeError. MakeError
 * gives null when creation fails, so handlers must expect a null pointer.
 */
#include "testbed/agent_sdk/errors.h"

#include <cstdarg>
#include <string>
#include <vector>

#include "testbed/agent_sdk/sdk_state.h"

namespace qvr::testbed::agent_sdk {
namespace {

// Null for a code not listed here, which makes ErrorImpl fall back to "Error " and the number.
const wchar_t* TextOf(long code) {
  switch (code) {
    case ZQSTDERR_OPERATION_FAILED: return L"Operation failed";
    case ZQSTDERR_NO_MEMORY: return L"Not enough memory";
    case ZQSTDERR_NOT_INITIALIZED: return L"Object is not initialized";
    case ZQSTDERR_OBJECT_NOT_FOUND: return L"Object not found";
    case ZQSTDERR_INVALID_ARGUMENT: return L"Invalid argument '%1'";
    case ZQSTDERR_OUT_OF_RANGE: return L"Index is out of range";
    case ZQSTDERR_NO_TASK_MANAGER: return L"Task manager is not available";
    case ZQSTDERR_NOT_IMPLEMENTED: return L"Not implemented";
    case ZQSTDERR_PRODUCT_UNAVAILABLE: return L"Product is not available";
    case ZQSTDERR_TASK_WRITE_FAILED: return L"Failed to write the task";
    case ZQSTDERR_SECTION_WRITE_FAILED: return L"Failed to write the section";
    default: return nullptr;
  }
}

std::wstring Widen(const char* text) {
  std::wstring out;
  // The cast through unsigned char stops sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9. A
  // null text gives an empty string.
  for (const char* p = text; p && *p; ++p) out += static_cast<wchar_t>(static_cast<unsigned char>(*p));
  return out;
}

// Keeps its own copies of all texts, so the pointers its getters return stay valid as long as the
// object lives.
class ErrorImpl final : public RefCounted<ZQERR::Error, ObjectKind::Error> {
 public:
  ErrorImpl(const char* module, long code, const char* file, int line, const wchar_t* message,
            std::vector<std::string> params)
      : module_(module ? module : ""), code_(code), file_(file ? file : ""), line_(line),
        params_(std::move(params)) {
    std::wstring pattern;
    // The caller's message wins over the built-in text for the code.
    if (message) {
      pattern = message;
    } else if (const wchar_t* text = TextOf(code)) {
      pattern = text;
    } else {
      pattern = L"Error " + std::to_wstring(code);
    }
    // "%1" stands for the first parameter.
    size_t at = pattern.find(L"%1");
    // Only the first %1 is replaced: parameter "name" turns the built-in text into Invalid
    // argument 'name'. With no parameters the %1 is removed.
    if (at != std::wstring::npos) pattern.replace(at, 2, Widen(params_.empty() ? "" : params_[0].c_str()));
    message_ = pattern;
  }

  const char* GetModule() override { return module_.c_str(); }
  long GetId() override { return code_; }
  const wchar_t* GetMsg() override { return message_.c_str(); }
  const char* GetSourceFile() override { return file_.c_str(); }
  long GetSourceLine() override { return line_; }
  unsigned long GetParamCount() override { return static_cast<unsigned long>(params_.size()); }
  const char* GetParam(unsigned long i) override { return i < params_.size() ? params_[i].c_str() : nullptr; }

 private:
  std::string module_;
  long code_;
  std::string file_;
  long line_;
  std::vector<std::string> params_;
  std::wstring message_;
};

// The caller must have passed at least as many strings as the code calls for, since va_arg cannot
// detect a missing one. A null string is kept as an empty one.
std::vector<std::string> TakeParams(long code, va_list args) {
  std::vector<std::string> params;
  for (unsigned long i = 0; i < ParamCountOf(code); ++i) {
    const char* p = va_arg(args, const char*);
    params.emplace_back(p ? p : "");
  }
  return params;
}

}  // namespace

// Governs how many variable arguments are read. MakeError accepts a single parameter, so a code
// needing two would require changes there as well.
unsigned long ParamCountOf(long code) { return code == ZQSTDERR_INVALID_ARGUMENT ? 1 : 0; }

ZQERR::Error* MakeError(const char* module, long code, const char* file, int line, const wchar_t* message,
                        const char* param) {
  // Asked before anything is built, so a scripted failure looks the same to callers as running out
  // of memory.
  if (ErrorCreationFails()) return nullptr;
  std::vector<std::string> params;
  if (ParamCountOf(code) > 0) params.emplace_back(param ? param : "");
  try {
    return new ErrorImpl(module, code, file, line, message, std::move(params));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace qvr::testbed::agent_sdk

using namespace qvr::testbed::agent_sdk;

// The argument list is closed before the throw, which leaves the function. If MakeError gives
// null, a null ZQERR::Error* is thrown, which handlers for that type still catch.
extern "C" void ZQERR_throwError(const char* module, long code, const char* file, int line, const wchar_t* message,
                                 ...) {
  va_list args;
  va_start(args, message);
  std::vector<std::string> params = TakeParams(code, args);
  va_end(args);
  throw MakeError(module, code, file, line, message, params.empty() ? nullptr : params[0].c_str());
}

extern "C" ZQERR::Error* ZQERR_CreateError(const char* module, long code, const char* file, int line,
                                           const wchar_t* message, ...) {
  va_list args;
  va_start(args, message);
  std::vector<std::string> params = TakeParams(code, args);
  va_end(args);
  return MakeError(module, code, file, line, message, params.empty() ? nullptr : params[0].c_str());
}

namespace ZQERR {

// The outer try covers the string copies, so running out of memory while building the report does
// not escape either. The error is only read: its reference stays with the caller.
void SayFailure(int severity, Error* error, const wchar_t* text, const char* file, int line) try {
  FailureReport report;
  report.severity = severity;
  report.hadError = error != nullptr;
  if (error) {
    report.module = error->GetModule();
    report.code = error->GetId();
    report.message = error->GetMsg();
  }
  report.text = text ? text : L"";
  report.file = file ? file : "";
  report.line = line;
  // Called from catch handlers: a report that cannot be kept is dropped.
  try {
    RecordFailureReport(report);
  } catch (...) {
  }
} catch (...) {
}

}  // namespace ZQERR
