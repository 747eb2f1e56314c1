/*
 * Calls one key-service function and reduces the ways the call can end to a result code. An SEH_
 * function passes its CallTexts entry to Guarded, which binds the address and runs the matching
 * CPP_ function under the structured guard; CallReportingErrors then makes the actual call. Agent
 * errors are handled in that inner layer through MapZQKSError, while failed bindings, structured
 * exceptions and foreign C++ exceptions go to NodarKeyServiceExceptionFilter in the outer one.
 * std::bad_alloc passes on to the caller.
 */
#include "connector/encryption/key_service_calls.h"

#include <new>
#include <string>

#include "common/agent_errors.h"
#include "common/records/framework_binding.h"
#include "connector/encryption/callback_trace.h"
#include "platform/structured_exception_guard.h"
#include "sdk/agent/zqerr.h"
#include "sdk/velda/results.h"

namespace connector::encryption_common {
namespace {

constexpr char kUnit[] = "encryption_agent_callback_impl";
constexpr char kFilterLine[] = "CON\t[connector::encryption_common::NodarKeyServiceExceptionFilter] %S";
constexpr char kMapLine[] = "CON\t[connector::encryption_common::MapZQKSError] %S";

// Expands to four string literals in the order of the last four CallTexts fields, which the
// entries below fill by position. fn must itself be a string literal, because it is joined to its
// neighbours by literal concatenation.
#define QVR_KS_TEXTS(fn)                                                                                  \
  "CON\t[connector::encryption_common::CPP_" fn "] Delayed call to " fn " returned OK",                   \
      "CON\t[connector::encryption_common::CPP_" fn "] Failed delayed call to " fn ", error code 0x%08X", \
      "CON\t[connector::encryption_common::SEH_" fn "] Call to CPP_" fn " returned 0x%08X",               \
      "CON\t[connector::encryption_common::SEH_" fn "] Failed call to CPP_" fn ", error code 0x%08X"

struct CallTexts {
  KeyServiceFunction function;
  // Reported to the agent SDK together with kUnit. It is a fixed number, not __LINE__, so edits to
  // this file do not change what is reported.
  int line;
  const char* cppOk;
  const char* cppFailed;
  const char* guardOk;
  const char* guardFailed;
};

const CallTexts kDecryptByKeyService = {KeyServiceFunction::DecryptByKeyService, 180,
                                        QVR_KS_TEXTS("ZQKS_DecryptByKeyService")};
const CallTexts kDecryptByLocalKey = {KeyServiceFunction::DecryptByLocalKey, 255,
                                      QVR_KS_TEXTS("ZQKS_DecryptByLocalKey")};
const CallTexts kEncryptByKeyService = {KeyServiceFunction::EncryptByKeyService, 328,
                                        QVR_KS_TEXTS("ZQKS_EncryptByKeyService")};

#undef QVR_KS_TEXTS

// A narrow name from the delay-load record as wide text; "<NULL>" for none.
std::wstring NameText(const char* name) {
  if (name == nullptr) return L"<NULL>";
  std::wstring wide;
  // Goes through unsigned char so that a byte above 0x7F is not sign-extended: 0xE9 becomes
  // 0x00E9, not 0xFFE9. No code page is applied.
  for (const char* p = name; *p != '\0'; ++p) wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*p)));
  return wide;
}

// Runs the key-service call, turning an agent error into a result.
template <class Call>
ruk::result_t CallReportingErrors(const CallTexts& texts, Call&& call) {
  try {
    call();
  } catch (ZQERR::Error* caught) {
    AgentErrorOwner error(caught);
    // A null pointer can be thrown too; an out-of-memory error then takes its place. Creating that
    // one may also yield null, which is why the code below is read from the object only when there
    // is one.
    if (!error) error.reset(ZQERR_CreateError("ZQSTD", ZQSTDERR_NO_MEMORY, kUnit, texts.line, nullptr));
    ZQERR::SayFailure(5, error.get(), L"", kUnit, texts.line);
    const long code = error ? error->GetId() : static_cast<long>(ZQSTDERR_NO_MEMORY);
    const ruk::result_t result = MapZQKSError(code);
    Trace(g_root, 300, texts.cppFailed, static_cast<unsigned>(code));
    return result;
  }
  // Reached only when nothing was thrown. That alone counts as success: the callers' lambdas drop
  // whatever the function returns.
  Trace(g_root, 400, texts.cppOk);
  return ruk::sOk;
}

// A C++ exception from the key service, as a structured handler sees it.
ruk::result_t FilterForeignException() {
  // The filter reads only the exception record, so the context can stay null. The parameter count
  // and a non-zero first word are both needed: without them the filter would take the unrecognised
  // branch and not trace the code.
  EXCEPTION_RECORD record = {};
  record.ExceptionCode = kCppExceptionCode;
  record.NumberParameters = 1;
  record.ExceptionInformation[0] = kCppExceptionMagic;
  EXCEPTION_POINTERS pointers = {&record, nullptr};
  ruk::result_t result = ruk::eNotInitialized;
  NodarKeyServiceExceptionFilter(&pointers, &result);
  return result;
}

template <class Function, class Cpp>
ruk::result_t Guarded(const CallTexts& texts, KeyServiceBinder& binder, ZQPAR::BinaryValue* input,
                      ZQPAR::BinaryValue** output, Cpp cpp) {
  ruk::result_t result = ruk::eNotInitialized;
  bool handled = false;
  KeyServiceBindFailure failure;
  FARPROC address = binder.Bind(texts.function, failure);
  // No exception is in flight here, so the filter runs as a plain function on the prepared record
  // and its return value has no use. Both binding codes give eNotSupported.
  if (address == nullptr) {
    NodarKeyServiceExceptionFilter(&failure.pointers, &result);
    handled = true;
  } else {
    try {
      // A structured exception inside the key service (an access violation,
      // a RaiseException) goes to the filter, as a structured handler around
      // the call would pass it.
      const bool returned = platform::RunUnderStructuredGuard(
          [&] { result = cpp(reinterpret_cast<Function>(reinterpret_cast<void*>(address)), input, output); },
          [&](EXCEPTION_POINTERS* exception) { return NodarKeyServiceExceptionFilter(exception, &result); });
      if (!returned) handled = true;
    } catch (const std::bad_alloc&) {
      // Must stand before the catch-all, which would otherwise turn memory exhaustion into a
      // result. Leaving here skips both guard traces.
      throw;
    } catch (...) {
      result = FilterForeignException();
      handled = true;
    }
  }
  // An agent error that CPP_ has mapped is an ordinary return, so it is traced with guardOk
  // although the result is a failure: access denied shows as "returned" with the code of
  // kErrKeyServiceAccessDenied. guardFailed is kept for outcomes decided by the filter.
  if (handled)
    Trace(g_root, 300, texts.guardFailed, static_cast<unsigned>(result));
  else
    Trace(g_root, 400, texts.guardOk, static_cast<unsigned>(result));
  return result;
}

}  // namespace

// The three traces read the same whichever function failed; the CPP_ trace that
// CallReportingErrors writes next names the function and the agent's code. Codes without a case
// are traced only there.
ruk::result_t MapZQKSError(long code) {
  switch (code) {
    case ZQKS::DECRYPT_SERVICE_NOT_ACCESSIBLE:
      TraceCallbackMessage(300, kMapLine, L"ZQKS_EnctryptService returned ZQKS::DECRYPT_SERVICE_NOT_ACCESSIBLE");
      return velda::kErrKeyServiceNotAccessible;
    case ZQKS::ZQKSERR_WRONG_SERVICE:
      TraceCallbackMessage(300, kMapLine, L"ZQKS_EnctryptService returned ZQKS::ZQKSERR_WRONG_SERVICE");
      return velda::kErrKeyServiceWrongService;
    case ZQKS::ZQKSERR_ACCESS_DENIED:
      TraceCallbackMessage(300, kMapLine, L"ZQKS_EnctryptService returned ZQKS::ZQKSERR_ACCESS_DENIED");
      return velda::kErrKeyServiceAccessDenied;
    default:
      return ruk::eUnknownException;
  }
}

int NodarKeyServiceExceptionFilter(EXCEPTION_POINTERS* exception, ruk::result_t* result) {
  TraceCallbackMessage(400, kFilterLine, L"enter");
  const EXCEPTION_RECORD* record = exception != nullptr ? exception->ExceptionRecord : nullptr;
  // Set before the try, so an exception while a message is being built still leaves a defined
  // value to store.
  ruk::result_t outcome = ruk::eUnknownException;
  try {
    // An exception without parameters has information word 0.
    if (record == nullptr || record->NumberParameters == 0 || record->ExceptionInformation[0] == 0) {
      // A read access violation also ends here, since its first information word is 0 for a read.
      // For a write that word is 1, so it reaches the last branch and is traced as
      // code=0xC0000005. Both give eUnknownException.
      TraceCallbackMessage(300, kFilterLine, L"A non-recognizible exception occured!");
    } else if (record->ExceptionCode == kDelayLoadModuleNotFound || record->ExceptionCode == kDelayLoadProcNotFound) {
      // The word is a pointer only under the two delay-load codes; for others it is a plain
      // number, such as kCppExceptionMagic, so the code has to be checked before this cast.
      const auto* info = reinterpret_cast<const DelayLoadInfo*>(record->ExceptionInformation[0]);
      const std::wstring module = NameText(info->szDll);
      if (record->ExceptionCode == kDelayLoadModuleNotFound) {
        TraceCallbackMessage(300, kFilterLine, L"The specified module could not be found: '%s'", module.c_str());
      } else if (info->dlp.fImportByName) {
        // Name and ordinal share a union, and fImportByName tells which one is valid. Reading the
        // name of an ordinal import would use a small number as an address.
        const std::wstring procedure = NameText(info->dlp.szProcName);
        TraceCallbackMessage(300, kFilterLine,
                             L"The specified procedure could not be found: procedure='%s', module='%s'",
                             procedure.c_str(), module.c_str());
      } else {
        TraceCallbackMessage(300, kFilterLine, L"The specified procedure could not be found: ordinal=%d, module='%s'",
                             static_cast<int>(info->dlp.dwOrdinal), module.c_str());
      }
      // A missing module and a missing procedure give the same result; only the trace tells them
      // apart.
      outcome = ruk::eNotSupported;
    } else {
      TraceCallbackMessage(300, kFilterLine, L"An unknown exception occured: code=0x%08X, module='%s'",
                           static_cast<unsigned>(record->ExceptionCode), L"<NULL>");
    }
  } catch (...) {
    // Building a name's text ran out of memory: the result stands, untraced.
  }
  if (result != nullptr) *result = outcome;
  return EXCEPTION_EXECUTE_HANDLER;
}

ruk::result_t CPP_ZQKS_DecryptByKeyService(ZQKS_DecryptByKeyService_t function, ZQPAR::BinaryValue* input,
                                           ZQPAR::BinaryValue** output) {
  return CallReportingErrors(kDecryptByKeyService, [&] { function(input, output); });
}

ruk::result_t CPP_ZQKS_DecryptByLocalKey(ZQKS_DecryptByLocalKey_t function, ZQPAR::BinaryValue* input,
                                         ZQPAR::BinaryValue** output) {
  return CallReportingErrors(kDecryptByLocalKey, [&] { function(input, output); });
}

ruk::result_t CPP_ZQKS_EncryptByKeyService(ZQKS_EncryptByKeyService_t function, ZQPAR::BinaryValue* input,
                                           ZQPAR::BinaryValue** output) {
  return CallReportingErrors(kEncryptByKeyService, [&] { function(input, output); });
}

// The CallTexts entry also selects the export that Guarded binds, so the entry, the pointer type
// and the CPP_ function must all belong to the same key-service function, here and in the two
// functions below.
ruk::result_t SEH_ZQKS_DecryptByKeyService(ZQPAR::BinaryValue* input, ZQPAR::BinaryValue** output,
                                           KeyServiceBinder& binder) {
  return Guarded<ZQKS_DecryptByKeyService_t>(kDecryptByKeyService, binder, input, output,
                                             &CPP_ZQKS_DecryptByKeyService);
}

ruk::result_t SEH_ZQKS_DecryptByLocalKey(ZQPAR::BinaryValue* input, ZQPAR::BinaryValue** output,
                                         KeyServiceBinder& binder) {
  return Guarded<ZQKS_DecryptByLocalKey_t>(kDecryptByLocalKey, binder, input, output, &CPP_ZQKS_DecryptByLocalKey);
}

ruk::result_t SEH_ZQKS_EncryptByKeyService(ZQPAR::BinaryValue* input, ZQPAR::BinaryValue** output,
                                           KeyServiceBinder& binder) {
  return Guarded<ZQKS_EncryptByKeyService_t>(kEncryptByKeyService, binder, input, output,
                                             &CPP_ZQKS_EncryptByKeyService);
}

}  // namespace connector::encryption_common
