#include "platform/structured_exception_guard.h"

namespace platform {
namespace {

// The system's layout first (next, handler), then what the handler needs.
struct GuardFrame {
  GuardFrame* next;
  void* handler;
  void* jump[5];  // __builtin_setjmp's buffer
  StructuredFilter filter;
  void* filterContext;
};

// The head of the thread's chain, FS:0.
GuardFrame* ChainHead() {
  GuardFrame* head;
  asm volatile("movl %%fs:0, %0" : "=r"(head));
  return head;
}
void SetChainHead(GuardFrame* head) { asm volatile("movl %0, %%fs:0" : : "r"(head) : "memory"); }

// Puts the frame on the chain and takes it off on every way out, a C++
// exception passing through and the return after an unwind included.
class ChainEntry {
 public:
  explicit ChainEntry(GuardFrame* frame) : m_frame(frame) {
    frame->next = ChainHead();
    SetChainHead(frame);
  }
  ~ChainEntry() { SetChainHead(m_frame->next); }
  ChainEntry(const ChainEntry&) = delete;
  ChainEntry& operator=(const ChainEntry&) = delete;

 private:
  GuardFrame* m_frame;
};

extern "C" EXCEPTION_DISPOSITION __cdecl GuardHandler(EXCEPTION_RECORD* record, void* establisher, CONTEXT* context,
                                                      void*) {
  // An unwind passing over the frame has nothing to do here.
  if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) return ExceptionContinueSearch;
  auto* frame = static_cast<GuardFrame*>(establisher);
  EXCEPTION_POINTERS pointers = {record, context};
  const int verdict = frame->filter(&pointers, frame->filterContext);
  if (verdict == EXCEPTION_CONTINUE_EXECUTION) return ExceptionContinueExecution;
  if (verdict != EXCEPTION_EXECUTE_HANDLER) return ExceptionContinueSearch;
  // Gives the frames above ours their unwind, and leaves ours on top of the chain.
  RtlUnwind(frame, nullptr, record, nullptr);
  __builtin_longjmp(frame->jump, 1);
}

}  // namespace

__attribute__((noinline)) bool CallUnderStructuredGuard(StructuredCall call, void* callContext, StructuredFilter filter,
                                                        void* filterContext) {
  GuardFrame frame = {};
  frame.handler = reinterpret_cast<void*>(&GuardHandler);
  frame.filter = filter;
  frame.filterContext = filterContext;
  ChainEntry entry(&frame);
  if (__builtin_setjmp(frame.jump) != 0) return false;
  call(callContext);
  return true;
}

}  // namespace platform
