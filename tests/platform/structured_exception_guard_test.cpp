// The structured exception frame: what reaches it and what it gives back,
// the chain restored on every way out. Built twice, at -O0 and at -O2: the
// optimiser must neither drop the faults nor break the return to the frame.
#include "platform/structured_exception_guard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The head of the thread's structured exception chain, FS:0.
void* ChainTop() {
  void* head;
  // On 32-bit x86 Windows the dword at FS:0 points to the newest exception registration. The
  // volatile marking makes each call read it again, so a comparison after a guarded call cannot
  // reuse the value read before it.
  asm volatile("movl %%fs:0, %0" : "=r"(head));
  return head;
}

// A null pointer the optimiser cannot see through.
volatile int* HiddenNull() {
  volatile int* p = nullptr;
  // The empty asm claims to change p, so the compiler must drop what it knows about the value; a
  // known null dereference could be removed or turned into another kind of trap. The volatile
  // pointee keeps the access itself.
  asm("" : "+r"(p));
  return p;
}

struct Seen {
  int calls = 0;
  DWORD code = 0;
  DWORD parameters = 0;
  ULONG_PTR first = 0;
  bool withContext = false;
};

// The filter's answer, and what it saw.
bool Guard(void (*raise)(), int answer, Seen* seen) {
  // Gives true when raise returned and false when the filter took the exception with
  // EXCEPTION_EXECUTE_HANDLER. With EXCEPTION_CONTINUE_SEARCH and an outer guard that takes over,
  // this call does not return at all.
  return platform::RunUnderStructuredGuard([&] { raise(); },
                                           [&](EXCEPTION_POINTERS* e) {
                                             ++seen->calls;
                                             seen->code = e->ExceptionRecord->ExceptionCode;
                                             seen->parameters = e->ExceptionRecord->NumberParameters;
                                             seen->first = e->ExceptionRecord->ExceptionInformation[0];
                                             seen->withContext = e->ContextRecord != nullptr;
                                             return answer;
                                           });
}

// The cast to void still reads, because a discarded volatile lvalue is loaded.
void NullRead() { static_cast<void>(*HiddenNull()); }
void NullWrite() { *HiddenNull() = 1; }
void Raised() {
  const ULONG_PTR word = 1;
  ::RaiseException(0xE0000001, 0, 1, &word);
}
void RaisedWithoutParameters() { ::RaiseException(0xE0000002, 0, 0, nullptr); }

struct RaiseCase {
  const char* what;
  void (*raise)();
  DWORD code;
  DWORD parameters;
  ULONG_PTR first;
};
// For an access violation Windows passes two parameters, the first being 0 for a read and 1 for a
// write. The null write therefore expects first = 1, and the null read expects 0.
const RaiseCase kRaises[] = {
    {"null read", &NullRead, EXCEPTION_ACCESS_VIOLATION, 2, 0},
    {"null write", &NullWrite, EXCEPTION_ACCESS_VIOLATION, 2, 1},
    {"raised with a parameter", &Raised, 0xE0000001, 1, 1},
    {"raised without parameters", &RaisedWithoutParameters, 0xE0000002, 0, 0},
};

TEST(StructuredExceptionGuard, EachExceptionReachesTheFilterAndTheCallReturnsFalse) {
  for (const RaiseCase& c : kRaises) {
    void* const top = ChainTop();
    Seen seen;
    EXPECT_FALSE(Guard(c.raise, EXCEPTION_EXECUTE_HANDLER, &seen)) << c.what;
    EXPECT_EQ(1, seen.calls) << c.what;
    EXPECT_EQ(c.code, seen.code) << c.what;
    EXPECT_EQ(c.parameters, seen.parameters) << c.what;
    // Without parameters the raise puts nothing meaningful into the first slot, so there is
    // nothing to compare.
    if (c.parameters > 0) {
      EXPECT_EQ(c.first, seen.first) << c.what;
    }
    EXPECT_TRUE(seen.withContext) << c.what;
    EXPECT_EQ(top, ChainTop()) << c.what << ": the chain is as before";
  }
}

TEST(StructuredExceptionGuard, ACallThatReturnsGivesTrueWithoutTheFilter) {
  void* const top = ChainTop();
  Seen seen;
  int ran = 0;
  EXPECT_TRUE(platform::RunUnderStructuredGuard([&] { ++ran; },
                                                [&](EXCEPTION_POINTERS*) {
                                                  ++seen.calls;
                                                  return EXCEPTION_EXECUTE_HANDLER;
                                                }));
  EXPECT_EQ(1, ran);
  EXPECT_EQ(0, seen.calls);
  EXPECT_EQ(top, ChainTop());
}

TEST(StructuredExceptionGuard, ACppExceptionPassesThroughAndTheChainIsRestored) {
  void* const top = ChainTop();
  Seen seen;
  std::string caught;
  try {
    // The throw leaves the guard by unwinding, not by returning, so its registration has to come
    // off the chain on that path too.
    platform::RunUnderStructuredGuard([] { throw std::string("passes"); },
                                      [&](EXCEPTION_POINTERS*) {
                                        ++seen.calls;
                                        return EXCEPTION_EXECUTE_HANDLER;
                                      });
  } catch (const std::string& text) {
    caught = text;
  }
  EXPECT_EQ("passes", caught);
  EXPECT_EQ(0, seen.calls);
  EXPECT_EQ(top, ChainTop());
}

TEST(StructuredExceptionGuard, AFilterThatSearchesOnLeavesItToTheOuterFrame) {
  void* const top = ChainTop();
  Seen inner, outer;
  // Starts as true because a guard that handled the fault would store false here. It stays true
  // only if control jumps from the inner call straight to the outer frame, skipping the
  // assignment.
  bool innerReturned = true;
  const bool outerReturned =
      platform::RunUnderStructuredGuard([&] { innerReturned = Guard(&NullWrite, EXCEPTION_CONTINUE_SEARCH, &inner); },
                                        [&](EXCEPTION_POINTERS* e) {
                                          ++outer.calls;
                                          outer.code = e->ExceptionRecord->ExceptionCode;
                                          return EXCEPTION_EXECUTE_HANDLER;
                                        });
  EXPECT_FALSE(outerReturned);
  EXPECT_TRUE(innerReturned) << "the inner call never came back";
  EXPECT_EQ(1, inner.calls);
  EXPECT_EQ(1, outer.calls);
  EXPECT_EQ(static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION), outer.code);
  EXPECT_EQ(top, ChainTop());
}

TEST(StructuredExceptionGuard, GuardsRunAgainAndAgainOnOneThread) {
  void* const top = ChainTop();
  int taken = 0;
  for (int i = 0; i < 200; ++i) {
    Seen seen;
    // Odd rounds fault and even rounds raise, 100 of each, and each must come back false. A
    // registration left behind in one round would show in the final comparison of the chain head.
    if (!Guard(i % 2 ? &NullRead : &Raised, EXCEPTION_EXECUTE_HANDLER, &seen)) ++taken;
  }
  EXPECT_EQ(200, taken);
  EXPECT_EQ(top, ChainTop());
}

}  // namespace
