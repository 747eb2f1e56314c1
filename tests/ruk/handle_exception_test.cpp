/*
 * Checks how the exception being handled becomes a result code and a single trace line. Handle
 * throws and calls HandleCurrentException from its catch block, and LocatorWorld supplies the
 * locator and the tracer whose recorded lines are read afterwards. One table of exceptions runs
 * both with and without a locator, showing that the result does not depend on tracing. A type the
 * handler does not know passes on to the caller, whereas ResultBarrier turns that into a result as
 * well.
 */
#include "ruk/handle_exception.h"

#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <new>
#include <stdexcept>

#include "tests/ruk/ruk_fakes.h"

namespace ruk {
namespace {

using test::LocatorWorld;

class HandleCurrentExceptionTest : public test::RukTest {};

result_t Handle(const std::function<void()>& thrower, IServiceLocator* locator, const char* prefix) {
  try {
    thrower();
  } catch (...) {
    // Has to run inside the catch block, since the exception is not passed as an argument and is
    // only reachable while it is being handled.
    return HandleCurrentException(locator, prefix);
  }
  // Reached only if thrower returns normally; the value marks that nothing was thrown.
  return 12345;
}

// An exception whose what() is null.
class NullWhat : public std::exception {
 public:
  const char* what() const noexcept override { return nullptr; }
};

struct HandleCase {
  const char* name;
  std::function<void()> thrower;
  result_t result;
  const char* line;  // after the prefix
};

// Exceptions that carry a result code keep it, and each contract violation has its own.
// RuntimeError and standard exceptions give eUnknownException, except bad_alloc, which gives
// eOutOfMemory. A null what() must not be read as text and is traced as "(null)".
const HandleCase kCases[] = {
    {"require", [] { throw contract::RequireViolation("c", 1, nullptr, string16_t(L"r")); }, eRequireViolation,
     "c(1) RequireViolation - r"},
    {"invariant", [] { throw contract::InvariantViolation("c", 2, nullptr, string16_t(L"i")); },
     eInvariantViolation, "c(2) InvariantViolation - i"},
    {"ensure", [] { throw contract::EnsureViolation("c", 3, nullptr, string16_t(L"e")); }, eEnsureViolation,
     "c(3) EnsureViolation - e"},
    {"result code", [] { throw ResultCodeException("f", 4, nullptr, string16_t(), eNotFound); }, eNotFound,
     "f(4) ResultCodeException - 0x8000004c (Not found)"},
    {"invalid result", [] { throw InvalidResultException("f", 5, nullptr, string16_t(L"'x' failed "), eSymbolNotFound); },
     eSymbolNotFound, "f(5) InvalidResultException - 'x' failed : 0x80010107 (Symbol not found)"},
    {"system", [] { throw SystemException("f", 6, nullptr, string16_t(L"Can't get interface"), eNoInterface); },
     eNoInterface, "f(6) SystemException - Can't get interface: 0x80000001 (Interface not supported)"},
    {"runtime error", [] { throw RuntimeError("f", 7, nullptr, string16_t(L"GetTracer error")); },
     eUnknownException, "f(7) RuntimeError - GetTracer error"},
    {"bad_alloc", [] { throw std::bad_alloc(); }, eOutOfMemory, "bad_alloc"},
    {"std exception", [] { throw std::runtime_error("boom"); }, eUnknownException, "boom"},
    {"null what", [] { throw NullWhat(); }, eUnknownException, "(null)"},
};

TEST_F(HandleCurrentExceptionTest, MapsAndTracesEachKind) {
  for (const HandleCase& c : kCases) {
    // A new world for each case keeps the expected number of trace lines at one.
    LocatorWorld world;
    EXPECT_EQ(c.result, Handle(c.thrower, world.locator.get(), "P: ")) << c.name;
    ASSERT_EQ(1u, world.tracer->lines.size()) << c.name;
    EXPECT_EQ(300u, world.tracer->lines[0].first) << c.name;
    EXPECT_EQ(std::string("P: ") + c.line, world.tracer->lines[0].second) << c.name;
  }
}

TEST_F(HandleCurrentExceptionTest, WithoutLocatorMapsAndTracesNothing) {
  for (const HandleCase& c : kCases) {
    EXPECT_EQ(c.result, Handle(c.thrower, nullptr, "P: ")) << c.name;
  }
}

TEST_F(HandleCurrentExceptionTest, LocatorWithoutTracerOnlySuppressesTheTrace) {
  LocatorWorld world;
  // From here on the locator refuses the tracer. The handler asks for it once and then goes on
  // without a trace, still returning a result.
  world.locator->Answer(ITracer::IID, eNotFound);
  EXPECT_EQ(eNotFound, Handle([] { throw ResultCodeException("f", 1, nullptr, string16_t(), eNotFound); },
                              world.locator.get(), nullptr));
  EXPECT_TRUE(world.tracer->lines.empty());
  ASSERT_EQ(1u, world.locator->calls.size());
  EXPECT_EQ(ITracer::IID, world.locator->calls[0].first);
  EXPECT_EQ(0u, world.locator->calls[0].second);
}

TEST_F(HandleCurrentExceptionTest, NullPrefixCountsAsEmpty) {
  LocatorWorld world;
  // The result is ignored here because only the traced line matters.
  Handle([] { throw std::runtime_error("x"); }, world.locator.get(), nullptr);
  ASSERT_EQ(1u, world.tracer->lines.size());
  EXPECT_EQ("x", world.tracer->lines[0].second);
}

TEST_F(HandleCurrentExceptionTest, ForeignTypeContinuesToTheCaller) {
  LocatorWorld world;
  bool caughtInt = false;
  try {
    // The int is not handled, so it leaves HandleCurrentException and then Handle itself, and
    // nothing is traced on the way.
    Handle([] { throw 42; }, world.locator.get(), "P: ");
  } catch (int value) {
    caughtInt = value == 42;
  }
  EXPECT_TRUE(caughtInt);
  EXPECT_TRUE(world.tracer->lines.empty());
}

TEST_F(HandleCurrentExceptionTest, DisplayTextJoinsTheChain) {
  LocatorWorld world;
  Handle(
      [] {
        RuntimeError outer("o", 1, nullptr, string16_t(L"outer"));
        outer.set_nested(ResultCodeException("i", 2, nullptr, string16_t(L"inner"), eFail));
        // Throwing copies outer, so the inner text can appear in the trace only if the copy brings
        // the nested exception along. The chain is joined by ";" from the outside in, and the
        // prefix is written once.
        throw outer;
      },
      world.locator.get(), "P: ");
  ASSERT_EQ(1u, world.tracer->lines.size());
  EXPECT_EQ("P: o(1) RuntimeError - outer;i(2) ResultCodeException - inner: 0x8000004b (Unspecified error)",
            world.tracer->lines[0].second);
}

TEST_F(HandleCurrentExceptionTest, TextThatDoesNotNarrowIsReplaced) {
  LocatorWorld world;
  // U+0416 has no form in the C locale.
  EXPECT_EQ(eFail, Handle([] { throw ResultCodeException("f", 1, nullptr, string16_t(L"\x0416"), eFail); },
                          world.locator.get(), "P: "));
  ASSERT_EQ(1u, world.tracer->lines.size());
  // Only the exception's text is replaced: the prefix stays, and the result is still the code the
  // exception carried.
  EXPECT_EQ("P: <Exception display text conversion error>", world.tracer->lines[0].second);
}

TEST(ResultBarrier, TurnsEveryExceptionIntoAResult) {
  // A normal return passes through unchanged, even when it is not sOk.
  EXPECT_EQ(sFalse, detail::ResultBarrier(nullptr, nullptr, [] { return sFalse; }));
  // The return type is spelled out because a lambda that only throws would otherwise be deduced to
  // return void.
  EXPECT_EQ(eOutOfMemory, detail::ResultBarrier(nullptr, nullptr, []() -> result_t { throw std::bad_alloc(); }));
  // An int, which HandleCurrentException lets through, is stopped here and becomes
  // eUnknownException.
  EXPECT_EQ(eUnknownException, detail::ResultBarrier(nullptr, nullptr, []() -> result_t { throw 7; }));
}

}  // namespace
}  // namespace ruk
