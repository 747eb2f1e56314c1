/*
 * Turns the exception in flight into a result code and, when a tracer is available, a trace line.
 * HandleCurrentException rethrows to find the type, and the matching handler traces the text and
 * picks the result. For ruk exceptions that text covers the whole nested chain.
 */
#include "ruk/handle_exception.h"

#include <new>

#include "ruk/objptr.h"
#include "ruk/text.h"
#include "ruk/trace_stream.h"

namespace ruk {
namespace detail {
namespace {

std::string NarrowFullText(const Exception& exception) {
  try {
    return text::ToStdString(exception.GetFullText());
  } catch (const std::bad_alloc&) {
    // Running out of memory is passed on, so TraceDisplayText drops the whole trace; other
    // failures, such as the bad_cast of a failed widening, cost only this part's text.
    throw;
  } catch (...) {
    return "<Exception display text conversion error>";
  }
}

void TraceLine(ITracer* tracer, const char* prefix, const char* text) noexcept {
  if (!tracer) return;
  trace_stream_t stream(tracer, kExceptionTraceLevel);
  stream << (prefix ? prefix : "") << (text ? text : "");
}

void TraceDisplayText(ITracer* tracer, const char* prefix, const Exception& exception) noexcept {
  if (!tracer) return;
  try {
    const std::string text = GetDisplayText(exception);
    TraceLine(tracer, prefix, text.c_str());
  } catch (...) {
    // Building the text needs memory; without it the trace is lost, never
    // the result.
  }
}

}  // namespace

std::string GetDisplayText(const Exception& exception) {
  std::string text;
  // Walks from the outermost exception inwards, converting each one separately so that a part that
  // fails to convert leaves the others readable: "outer;<Exception display text conversion
  // error>".
  for (const Exception* e = &exception; e; e = e->nested()) {
    if (e != &exception) text += ";";
    text += NarrowFullText(*e);
  }
  return text;
}

}  // namespace detail

result_t HandleCurrentException(IServiceLocator* locator, const char* prefix) {
  objptr_t<ITracer> tracer;
  // Tracing is optional: a failed lookup leaves the tracer null, which the trace helpers accept,
  // and the result is still worked out.
  if (locator && Failed(locator->GetService(ITracer::IID, 0, tracer.VoidRef()))) tracer.reset();

  try {
    // With no exception in flight this would call std::terminate. The handlers below run from
    // derived to base: Exception placed earlier would take the contract and result code types and
    // lose their specific results.
    throw;
  } catch (const contract::RequireViolation& e) {
    detail::TraceDisplayText(tracer.get(), prefix, e);
    return eRequireViolation;
  } catch (const contract::InvariantViolation& e) {
    detail::TraceDisplayText(tracer.get(), prefix, e);
    return eInvariantViolation;
  } catch (const contract::EnsureViolation& e) {
    detail::TraceDisplayText(tracer.get(), prefix, e);
    return eEnsureViolation;
  } catch (const ResultCodeException& e) {
    detail::TraceDisplayText(tracer.get(), prefix, e);
    return e.code();
  } catch (const Exception& e) {
    detail::TraceDisplayText(tracer.get(), prefix, e);
    return eUnknownException;
  } catch (const std::bad_alloc&) {
    detail::TraceLine(tracer.get(), prefix, "bad_alloc");
    return eOutOfMemory;
  } catch (const std::exception& e) {
    const char* what = e.what();
    detail::TraceLine(tracer.get(), prefix, what ? what : "(null)");
    return eUnknownException;
  }
}

}  // namespace ruk
