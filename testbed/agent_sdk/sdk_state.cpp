/*
 * Keeps the process-wide bookkeeping behind the SDK functions: live objects and allocations, calls
 * per operation, planned failures, failure reports and a search for a marker in released memory.
 * SDK entry points pass through CheckFailure or FailureDue, which count the call and fire a
 * failure that was planned through the Control object. Memory from SdkAlloc is listed until
 * SdkFree or SdkFreeWiped takes it back. Atomic counters stand alone, while the other shared
 * records need the state mutex and the block list has a mutex of its own.
 */
#include "testbed/agent_sdk/sdk_state.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <mutex>
#include <unordered_set>

#include "common/clock.h"
#include "testbed/agent_sdk/errors.h"

namespace qvr::testbed::agent_sdk {
namespace {

constexpr size_t kOps = static_cast<size_t>(Operation::Count_);
constexpr size_t kKinds = static_cast<size_t>(ObjectKind::Count_);

// Fires once: Due lets skip calls pass, then disarms the plan and reports its code.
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
  std::vector<unsigned char> watchedMarker;
  long releasedHoldingMarker = 0;
};

State& S() {
  static State* state = new State();  // never destroyed: objects may outlive static teardown
  return *state;
}

// Every block starts with its size (kept for wiping); the live blocks are
// also listed, so a free of a pointer the SDK never handed out is recognised
// without reading the memory in front of it.
struct alignas(8) BlockHeader {
  size_t bytes;
};

std::mutex g_blocksMutex;
// Use only with g_blocksMutex held. Like the state, the set is never destroyed, so late frees
// still find it.
std::unordered_set<void*>& LiveBlocks() {
  static auto* blocks = new std::unordered_set<void*>();
  return *blocks;
}

class ControlImpl final : public Control {
 public:
  void SetClock(qvr::Clock* clock) override { qvr::SetClock(clock); }

  // Replaces any earlier plan for the operation. With skip = 2, the next two calls succeed and the
  // third fails.
  void FailNext(Operation op, long code, unsigned skip) override {
    std::lock_guard<std::mutex> lock(S().mutex);
    S().planned[static_cast<size_t>(op)] = PlannedFailure{true, skip, code};
  }

  unsigned long Calls(Operation op) override {
    std::lock_guard<std::mutex> lock(S().mutex);
    return S().calls[static_cast<size_t>(op)];
  }

  // Reads the counters one after another, so the total is exact only while no other thread creates
  // or releases objects.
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

  void WatchReleasedBinaries(const std::vector<unsigned char>& marker) override {
    std::lock_guard<std::mutex> lock(S().mutex);
    S().watchedMarker = marker;
    S().releasedHoldingMarker = 0;
  }
  long ReleasedBinariesHoldingMarker() override {
    std::lock_guard<std::mutex> lock(S().mutex);
    return S().releasedHoldingMarker;
  }

  // Leaves the object and allocation counters alone: they describe things that still exist, and
  // zeroing them would turn negative at the next release. The clock is not restored either.
  void Reset() override {
    std::lock_guard<std::mutex> lock(S().mutex);
    for (auto& p : S().planned) p = PlannedFailure{};
    for (auto& c : S().calls) c = 0;
    S().reports.clear();
    S().foreignFrees = 0;
    S().watchedMarker.clear();
    S().releasedHoldingMarker = 0;
  }
};

}  // namespace

void CheckReleasedBinary(const unsigned char* data, size_t size) {
  std::lock_guard<std::mutex> lock(S().mutex);
  const std::vector<unsigned char>& marker = S().watchedMarker;
  // An empty marker means that nothing is watched; std::search would find it at the start of any
  // block. A block counts once, however often it holds the marker.
  if (marker.empty() || size < marker.size()) return;
  if (std::search(data, data + size, marker.begin(), marker.end()) != data + size) ++S().releasedHoldingMarker;
}

void CountObject(ObjectKind kind, long delta) { S().objects[static_cast<size_t>(kind)] += delta; }

// A depth and not a flag, because scopes nest when one SDK call uses another. Being per thread, it
// does not hide calls made meanwhile on other threads.
thread_local int t_internalDepth = 0;

InternalScope::InternalScope() { ++t_internalDepth; }
InternalScope::~InternalScope() { --t_internalDepth; }

static bool Due(Operation op, long* code) {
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

// The depth is tested first, so internal calls neither raise the call count nor use up a planned
// failure.
bool FailureDue(Operation op, long* code) { return t_internalDepth == 0 && Due(op, code); }

// Asks Due directly, so creating an error is counted and can fail even inside an InternalScope.
bool ErrorCreationFails() {
  long code = 0;
  return Due(Operation::CreateError, &code);
}

void CheckFailure(Operation op) {
  long code = 0;
  // The text of ZQSTDERR_INVALID_ARGUMENT takes one parameter, so an injected one needs something
  // to name.
  if (FailureDue(op, &code)) Raise(code, code == ZQSTDERR_INVALID_ARGUMENT ? "injected" : nullptr);
}

void Raise(long code, const char* param) {
  // Throws a pointer. When a CreateError failure is due the pointer is null, so handlers must test
  // it before use.
  throw MakeError("ZQSTD", code, "testbed/agent_sdk", 0, nullptr, param);
}

void* SdkAlloc(size_t bytes) {
  // Keeps the addition of the header size below from overflowing, even with a 32-bit size_t.
  if (bytes > 0x7FFFFFF0u) return nullptr;
  auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + bytes));
  if (!header) return nullptr;
  header->bytes = bytes;
  try {
    std::lock_guard<std::mutex> lock(g_blocksMutex);
    // The address behind the header is what the caller receives, so that is the one listed.
    LiveBlocks().insert(header + 1);
  } catch (const std::bad_alloc&) {
    std::free(header);
    return nullptr;
  }
  ++S().allocations;
  return header + 1;
}

// Takes a live block off the list; a pointer the SDK did not hand out (or
// already took back) is only counted: freeing it would corrupt another heap.
static BlockHeader* TakeBlock(void* block) {
  if (!block) return nullptr;
  {
    std::lock_guard<std::mutex> lock(g_blocksMutex);
    // The entry has to go before the memory is freed; afterwards malloc could hand the same
    // address to another thread, whose new entry would then be removed.
    if (LiveBlocks().erase(block) == 0) {
      ++S().foreignFrees;
      return nullptr;
    }
  }
  --S().allocations;
  return static_cast<BlockHeader*>(block) - 1;
}

// For a null or unknown pointer TakeBlock gives null, which std::free ignores.
void SdkFree(void* block) { std::free(TakeBlock(block)); }

void SdkFreeWiped(void* block, bool checkMarker) {
  BlockHeader* header = TakeBlock(block);
  if (!header) return;
  // The search must run before the wipe, which would erase the marker it looks for.
  if (checkMarker) CheckReleasedBinary(reinterpret_cast<const unsigned char*>(header + 1), header->bytes);
  ::SecureZeroMemory(header + 1, header->bytes);
  std::free(header);
}

void RecordFailureReport(const FailureReport& report) {
  std::lock_guard<std::mutex> lock(S().mutex);
  S().reports.push_back(report);
}

}  // namespace qvr::testbed::agent_sdk

extern "C" ZQSTD_CONTROL_API qvr::testbed::agent_sdk::Control* ZqmxstdControl() {
  // Holds no data of its own, since everything lives in the shared state; each call returns the
  // same object, which the caller must not delete.
  static qvr::testbed::agent_sdk::ControlImpl control;
  return &control;
}
