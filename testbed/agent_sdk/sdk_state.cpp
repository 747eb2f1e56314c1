#include "testbed/agent_sdk/sdk_state.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "common/clock.h"
#include "testbed/agent_sdk/errors.h"

namespace qvr::testbed::agent_sdk {
namespace {

constexpr size_t kOps = static_cast<size_t>(Operation::Count_);
constexpr size_t kKinds = static_cast<size_t>(ObjectKind::Count_);

struct PlannedFailure {
  bool armed = false;
  unsigned skip = 0;
  long code = 0;
};

struct State {
  std::atomic<long> objects[kKinds] = {};
  std::atomic<long> allocations{0};
  std::atomic<long> foreignFrees{0};
  std::mutex mutex;  // guards what follows
  PlannedFailure planned[kOps];
  unsigned long calls[kOps] = {};
  std::vector<FailureReport> reports;
};

State& S() {
  static State* state = new State();  // never destroyed: objects may outlive static teardown
  return *state;
}

// Every block starts with this header, so frees of foreign pointers are seen.
struct alignas(8) BlockHeader {
  unsigned long magic;
  unsigned long bytes;
};
constexpr unsigned long kLiveMagic = 0x5A514D42;  // "ZQMB"
constexpr unsigned long kFreedMagic = 0x46524545;

BlockHeader* HeaderOf(void* block) { return static_cast<BlockHeader*>(block) - 1; }

class ControlImpl final : public Control {
 public:
  void SetClock(qvr::Clock* clock) override { qvr::SetClock(clock); }

  void FailNext(Operation op, long code, unsigned skip) override {
    std::lock_guard<std::mutex> lock(S().mutex);
    S().planned[static_cast<size_t>(op)] = PlannedFailure{true, skip, code};
  }

  unsigned long Calls(Operation op) override {
    std::lock_guard<std::mutex> lock(S().mutex);
    return S().calls[static_cast<size_t>(op)];
  }

  long LiveObjects() override {
    long total = 0;
    for (auto& n : S().objects) total += n.load();
    return total;
  }
  long LiveObjects(ObjectKind kind) override { return S().objects[static_cast<size_t>(kind)].load(); }
  long LiveAllocations() override { return S().allocations.load(); }
  long ForeignFrees() override { return S().foreignFrees.load(); }

  std::vector<FailureReport> FailureReports() override {
    std::lock_guard<std::mutex> lock(S().mutex);
    return S().reports;
  }

  void Reset() override {
    std::lock_guard<std::mutex> lock(S().mutex);
    for (auto& p : S().planned) p = PlannedFailure{};
    for (auto& c : S().calls) c = 0;
    S().reports.clear();
    S().foreignFrees = 0;
  }
};

}  // namespace

void CountObject(ObjectKind kind, long delta) { S().objects[static_cast<size_t>(kind)] += delta; }

bool FailureDue(Operation op, long* code) {
  std::lock_guard<std::mutex> lock(S().mutex);
  size_t i = static_cast<size_t>(op);
  ++S().calls[i];
  PlannedFailure& p = S().planned[i];
  if (!p.armed) return false;
  if (p.skip > 0) {
    --p.skip;
    return false;
  }
  p.armed = false;
  *code = p.code;
  return true;
}

void CheckFailure(Operation op) {
  long code = 0;
  if (FailureDue(op, &code)) Raise(code, code == ZQSTDERR_INVALID_ARGUMENT ? "injected" : nullptr);
}

void Raise(long code, const char* param) {
  throw MakeError("ZQSTD", code, "testbed/agent_sdk", 0, nullptr, param);
}

void* SdkAlloc(size_t bytes) {
  if (bytes > 0x7FFFFFF0u) return nullptr;
  auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + bytes));
  if (!header) return nullptr;
  header->magic = kLiveMagic;
  header->bytes = static_cast<unsigned long>(bytes);
  ++S().allocations;
  return header + 1;
}

static bool TakeBlock(void* block, BlockHeader** out) {
  if (!block) return false;
  BlockHeader* header = HeaderOf(block);
  // A pointer the SDK did not hand out (or handed out and took back) is only
  // counted: freeing it would corrupt someone else's heap.
  if (reinterpret_cast<uintptr_t>(block) % alignof(BlockHeader) != 0 || header->magic != kLiveMagic) {
    ++S().foreignFrees;
    return false;
  }
  header->magic = kFreedMagic;
  --S().allocations;
  *out = header;
  return true;
}

void SdkFree(void* block) {
  BlockHeader* header = nullptr;
  if (TakeBlock(block, &header)) std::free(header);
}

void SdkFreeWiped(void* block) {
  BlockHeader* header = nullptr;
  if (!TakeBlock(block, &header)) return;
  ::SecureZeroMemory(header + 1, header->bytes);
  std::free(header);
}

void RecordFailureReport(const FailureReport& report) {
  std::lock_guard<std::mutex> lock(S().mutex);
  S().reports.push_back(report);
}

}  // namespace qvr::testbed::agent_sdk

extern "C" ZQSTD_CONTROL_API qvr::testbed::agent_sdk::Control* ZqmxstdControl() {
  static qvr::testbed::agent_sdk::ControlImpl control;
  return &control;
}
