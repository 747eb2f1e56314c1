// The encryption callback's operations against the key-service stand-in:
// round trips, the failure table with its traces, memory exhaustion, and
// that no plain byte is left in anything the connector lets go.
#include "connector/encryption/agent_callback_operations.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "connector/encryption/blob_masking.h"
#include "sdk/agent/zqerr.h"
#include "testbed/agent_sdk/control.h"
#include "testbed/key_service/control.h"
#include "tests/connector/encryption/operation_runner.h"
#include "tests/connector/encryption/trace_check.h"
#include "tests/connector/encryption/watching_allocator.h"
#include "tests/support/bound_framework.h"

namespace connector::encryption_common {
namespace {

using qvr::test::Traced;
using qvr::testbed::key_service::Function;
using qvr::testbed::key_service::Key;
using qvr::testbed::key_service::Outcome;
using Bytes = std::vector<std::uint8_t>;
using Buffer = ruk::vector_t<std::uint8_t>;

// Fifteen bytes that the allocator and the SDK control search for in released memory. Their number
// appears in the expected traces as "size 15".
const Bytes kMarker = {'S', 'E', 'C', 'R', 'E', 'T', '-', 'P', 'L', 'A', 'I', 'N', '-', '7', '1'};

Buffer BufferOf(const Bytes& bytes, ruk::IAllocator* allocator = nullptr) {
  Buffer buffer(allocator);
  buffer.append(bytes.begin(), bytes.end());
  return buffer;
}
Bytes Of(const Buffer& buffer) { return Bytes(buffer.begin(), buffer.end()); }
// The copy returned lies in ordinary vector memory, which the watching allocator does not see, so
// the test's own plain bytes are not counted as left behind.
Bytes Unmasked(const Buffer& masked) {
  SecretBytes plain;
  UnmaskBlob(masked.data(), masked.size(), plain);
  return Bytes(plain.data(), plain.data() + plain.size());
}
// The key is stored inside the masked form, which is why Unmasked needs no key argument.
Buffer MaskedOf(const Bytes& plain, ruk::IAllocator* allocator = nullptr) {
  const Bytes key(8, 0x3C);
  Buffer masked(allocator);
  MaskBlob(plain.data(), plain.size(), key.data(), key.size(), masked);
  return masked;
}

using Op = qvr::test::CallbackOp;

struct OpInfo {
  Op op;
  const char* name;    // the operation's name in its trace line
  const char* ksName;  // the key-service function
  Function function;
};

// Tests below pick entries by position, 0 for the remote decryption and 2 for the encryption, so
// the order must be kept.
const OpInfo kOps[] = {
    {Op::DecryptRemote, "DecryptByRemotePrivateKey", "ZQKS_DecryptByKeyService", Function::DecryptByKeyService},
    {Op::DecryptLocal, "DecryptByLocalPrivateKey", "ZQKS_DecryptByLocalKey", Function::DecryptByLocalKey},
    {Op::Encrypt, "EncryptByRemotePublicKey", "ZQKS_EncryptByKeyService", Function::EncryptByKeyService},
};

// With the encryption entry and "enter" this gives the tag ending in
// "AgentCallback::EncryptByRemotePublicKey]" followed by " enter".
std::string OpLine(const OpInfo& op, const std::string& message) {
  return std::string("CON\t[connector::encryption_common::AgentCallback::") + op.name + "] " + message;
}

class AgentCallbackOperationsTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test goes on with a null
  // allocator.
  void SetUp() override {
    ZqmxstdControl()->WatchReleasedBinaries(kMarker);
    ASSERT_TRUE(m_allocator);
  }

  // The input a normal call of the operation takes for the plain bytes.
  Buffer InputFor(const OpInfo& op, const Bytes& plain) {
    // Encryption takes masked plain bytes; each decryption takes bytes sealed with the key that
    // its own operation opens.
    if (op.op == Op::Encrypt) return MaskedOf(plain);
    return BufferOf(ZqmxwnaControl()->Seal(op.op == Op::DecryptRemote ? Key::Service : Key::Local, plain));
  }

  // The operations object lives for this one call, so whatever it took from the allocator must be
  // back by the time the caller checks.
  ruk::result_t Run(const OpInfo& op, const Buffer& in, Buffer& out) {
    AgentCallbackOperations operations(nullptr, m_allocator.get());
    return qvr::test::RunCallbackOp(op.op, operations, in, out);
  }

  // Looks at three places: blocks freed with the marker still in them, blocks not yet freed, and
  // SDK binaries released with the marker. A buffer that the test itself took from the watching
  // allocator must be gone before this is called, or it counts as outstanding.
  void ExpectNoPlainLeft(const char* what) {
    EXPECT_EQ(0, m_allocator->FreedHoldingMarker()) << what;
    EXPECT_EQ(0u, m_allocator->Outstanding()) << what;
    EXPECT_EQ(0, ZqmxstdControl()->ReleasedBinariesHoldingMarker()) << what;
  }

  // Declared first, so it is set up before the allocator and destroyed after it.
  qvr::test::BoundFramework m_framework;
  ruk::objptr_t<qvr::test::WatchingAllocator> m_allocator = qvr::test::MakeWatchingAllocator(kMarker);
};

TEST_F(AgentCallbackOperationsTest, DecryptsGiveThePlainBytesMaskedWithTheCallbacksKey) {
  for (const OpInfo& op : kOps) {
    if (op.op == Op::Encrypt) continue;
    VdTestControl()->ClearTraceLines();
    // Two old bytes that must vanish: the size check below would be off by two if the result were
    // appended to them.
    Buffer out = BufferOf({0x99, 0x98});
    ASSERT_EQ(0, Run(op, InputFor(op, kMarker), out)) << op.name;
    // The masked form is two leading bytes, the first holding the key size, then the key, then the
    // 15 masked bytes.
    ASSERT_EQ(kMarker.size() + 2 + kMaskKeySize, out.size()) << op.name;
    EXPECT_EQ(kMaskKeySize, out[0]);
    EXPECT_EQ(Bytes(kMaskKeySize, kMaskKeyByte), Bytes(out.begin() + 2, out.begin() + 2 + kMaskKeySize));
    EXPECT_EQ(kMarker, Unmasked(out)) << op.name;
    EXPECT_TRUE(Traced(400, OpLine(op, "enter")));
    EXPECT_TRUE(Traced(400, OpLine(op, std::string(op.ksName) + " returned decrypted data with size 15")));
    EXPECT_TRUE(Traced(400, std::string("CON\t[connector::encryption_common::CPP_") + op.ksName + "] Delayed call to " +
                                op.ksName + " returned OK"));
    EXPECT_TRUE(Traced(400, std::string("CON\t[connector::encryption_common::SEH_") + op.ksName + "] Call to CPP_" +
                                op.ksName + " returned 0x00000000"));
    ExpectNoPlainLeft(op.name);
  }
}

TEST_F(AgentCallbackOperationsTest, WhatTheCallersBufferHeldBeforeIsWipedBeforeItsBlockGoes) {
  // The plain bytes in the used part, and past it (the buffer cut shorter
  // than its capacity): the whole block is wiped.
  const std::size_t kUsed[] = {kMarker.size(), 1, 0};
  for (const OpInfo& op : kOps) {
    if (op.op == Op::Encrypt) continue;
    for (std::size_t used : kUsed) {
      {
        Buffer out = BufferOf(kMarker, m_allocator.get());
        // Shortens the buffer without clearing the rest: with 1 or 0 bytes in use, the marker's
        // remaining bytes still lie in the block beyond the used part.
        out.resize(used);
        // The new plain bytes do not contain the marker, so a marker found afterwards can only be
        // what the buffer held before.
        ASSERT_EQ(0, Run(op, InputFor(op, {0x01, 0x02}), out)) << op.name << " used " << used;
        EXPECT_EQ((Bytes{0x01, 0x02}), Unmasked(out)) << op.name << " used " << used;
      }
      // Comes after the inner block, because the buffer's own storage is from the watching
      // allocator and has to be freed before the count of outstanding blocks can be 0.
      ExpectNoPlainLeft(op.name);
    }
  }
}

TEST_F(AgentCallbackOperationsTest, SeveralThreadsCallAtOnceThroughTheSharedBinder) {
  constexpr int kThreads = 4;
  constexpr int kCalls = 25;
  const Buffer sealed = InputFor(kOps[0], kMarker);
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each call builds its own operations object and output, and the sealed input is only read, so
    // the calls share nothing else of the test's but the atomic counter. All 4 * 25 = 100 calls
    // must succeed.
    threads.emplace_back([&] {
      for (int i = 0; i < kCalls; ++i) {
        AgentCallbackOperations operations(nullptr, nullptr);
        Buffer masked;
        if (operations.DecryptByRemotePrivateKey(sealed, masked) == 0 && Unmasked(masked) == kMarker) ++good;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(kThreads * kCalls, good.load());
}

TEST_F(AgentCallbackOperationsTest, EncryptThenDecryptRoundTripsThroughTheKeyService) {
  Buffer encrypted;
  ASSERT_EQ(0, Run(kOps[2], MaskedOf(kMarker), encrypted));
  EXPECT_EQ(ZqmxwnaControl()->Seal(Key::Service, kMarker), Of(encrypted));
  // The size is that of the sealed value, two bytes more than the marker's 15. The trace says
  // "decrypted data" for the encryption as well.
  EXPECT_TRUE(Traced(400, OpLine(kOps[2], "ZQKS_EncryptByKeyService returned decrypted data with size 17")));
  Buffer masked;
  ASSERT_EQ(0, Run(kOps[0], encrypted, masked));
  EXPECT_EQ(kMarker, Unmasked(masked));
  auto calls = ZqmxwnaControl()->Calls();
  ASSERT_EQ(2u, calls.size());
  // The key service must receive the plain bytes, so the operation removed the mask before the
  // call.
  EXPECT_EQ(kMarker, Bytes(calls[0].input.begin(), calls[0].input.end()));
  ExpectNoPlainLeft("round trip");
}

TEST_F(AgentCallbackOperationsTest, EncryptOfInputNotInTheMaskedFormSendsAnEmptyValue) {
  Buffer out;
  ASSERT_EQ(0, Run(kOps[2], BufferOf({0x01, 0x02, 0x03}), out));
  auto calls = ZqmxwnaControl()->Calls();
  ASSERT_EQ(1u, calls.size());
  // The service is still called and the operation succeeds; the value passed is present but has no
  // bytes, which differs from passing null.
  EXPECT_FALSE(calls[0].inputNull);
  EXPECT_TRUE(calls[0].input.empty());
}

TEST_F(AgentCallbackOperationsTest, EmptyInputIsAnInvalidArgumentWithoutAKeyServiceCall) {
  for (const OpInfo& op : kOps) {
    Buffer out = BufferOf({0x77});
    // The check comes after the "enter" trace but before the service call and before the output is
    // touched, so the old byte 0x77 stays.
    EXPECT_EQ(ruk::MakeResult(0x80000046u), Run(op, Buffer(), out)) << op.name;
    EXPECT_EQ(Bytes{0x77}, Of(out)) << op.name;
    EXPECT_TRUE(Traced(400, OpLine(op, "enter")));
  }
  EXPECT_TRUE(ZqmxwnaControl()->Calls().empty());
}

// The scripted code and the reported one are separate because they can differ: a null error is
// scripted with 0 but reported as 1183. A reported value of 0 also selects the other set of
// expected traces in the test.
struct FailureCase {
  const char* what;
  Outcome outcome;
  long code;
  ruk::result_t result;
  long reported;        // the agent error reported to the SDK, 0 for none
  const char* invalid;  // the "null=..., size=..." part, for an unusable output
};

// The results do not follow the order of the codes: 2853 gives 0xA0110003 and 2857 gives
// 0xA0110002. An agent error outside these three, such as 1234, falls back to 0x80000072.
const FailureCase kFailures[] = {
    {"not accessible", Outcome::Throw, 2852, ruk::MakeResult(0xA0110001u), 2852, nullptr},
    {"wrong service", Outcome::Throw, 2853, ruk::MakeResult(0xA0110003u), 2853, nullptr},
    {"access denied", Outcome::Throw, 2857, ruk::MakeResult(0xA0110002u), 2857, nullptr},
    {"another agent error", Outcome::Throw, 1234, ruk::MakeResult(0x80000072u), 1234, nullptr},
    {"a null error", Outcome::ThrowNull, 0, ruk::MakeResult(0x80000072u), 1183, nullptr},
    {"no output", Outcome::NoOutput, 0, ruk::MakeResult(0x80000040u), 0, "null=yes, size=0"},
    {"an empty output", Outcome::EmptyOutput, 0, ruk::MakeResult(0x80000040u), 0, "null=no, size=0"},
};

TEST_F(AgentCallbackOperationsTest, KeyServiceFailuresGiveTheirResultsTracesAndAnUntouchedOutput) {
  for (const OpInfo& op : kOps) {
    for (const FailureCase& c : kFailures) {
      const std::string what = std::string(op.name) + ": " + c.what;
      VdTestControl()->ClearTraceLines();
      // Starts each case with no failure reports, so the count of one below belongs to this case
      // alone. The marker watch is set again after the reset.
      ZqmxstdControl()->Reset();
      ZqmxstdControl()->WatchReleasedBinaries(kMarker);
      ZqmxwnaControl()->ScriptNext(op.function, c.outcome, c.code);
      Buffer out = BufferOf({0x55, 0x66});
      EXPECT_EQ(c.result, Run(op, InputFor(op, kMarker), out)) << what;
      EXPECT_EQ((Bytes{0x55, 0x66}), Of(out)) << what;
      const std::string cpp = std::string("CON\t[connector::encryption_common::CPP_") + op.ksName + "] ";
      const std::string seh = std::string("CON\t[connector::encryption_common::SEH_") + op.ksName + "] ";
      char hex[16];
      auto reports = ZqmxstdControl()->FailureReports();
      if (c.reported != 0) {
        // The agent error is traced in hex, padded to eight digits: 2852 appears as 0x00000B24.
        std::snprintf(hex, sizeof(hex), "0x%08X", static_cast<unsigned>(c.reported));
        EXPECT_TRUE(Traced(300, cpp + "Failed delayed call to " + op.ksName + ", error code " + hex)) << what;
        ASSERT_EQ(1u, reports.size()) << what;
        EXPECT_EQ(c.reported, reports[0].code) << what;
        EXPECT_EQ(5, reports[0].severity) << what;
        EXPECT_EQ("encryption_agent_callback_impl", reports[0].file) << what;
        // Each operation reports a line number of its own, which ties the report to the operation
        // that failed.
        const int line = op.op == Op::DecryptRemote ? 180 : op.op == Op::DecryptLocal ? 255 : 328;
        EXPECT_EQ(line, reports[0].line) << what;
      } else {
        // Here the service call itself returned normally, so it is traced as OK and nothing is
        // reported to the SDK; the output is rejected only afterwards, by the operation.
        EXPECT_TRUE(reports.empty()) << what;
        EXPECT_TRUE(Traced(400, cpp + "Delayed call to " + op.ksName + " returned OK")) << what;
        EXPECT_TRUE(Traced(300, OpLine(op, std::string(op.ksName) + " returned invalid decrypted data: " + c.invalid)))
            << what;
      }
      // For a thrown error this trace carries the mapped result, such as 0xA0110001. For an
      // unusable output it shows 0x00000000, although the operation goes on to return 0x80000040.
      std::snprintf(hex, sizeof(hex), "0x%08X", static_cast<unsigned>(c.reported != 0 ? c.result : 0));
      EXPECT_TRUE(Traced(400, seh + "Call to CPP_" + op.ksName + " returned " + hex)) << what;
      ExpectNoPlainLeft(what.c_str());
      EXPECT_EQ(0, ZqmxstdControl()->LiveObjects()) << what;
    }
  }
}

TEST_F(AgentCallbackOperationsTest, AForeignExceptionFromTheKeyServiceIsAnUnknownException) {
  // A throw that is neither an agent error nor memory exhaustion reaches the
  // filter as the platform's C++ exception code.
  for (const OpInfo& op : kOps) {
    VdTestControl()->ClearTraceLines();
    ZqmxwnaControl()->ScriptNext(op.function, Outcome::ThrowForeign);
    Buffer out;
    // The same result as for an unlisted agent error, so the result alone does not tell the two
    // apart; the traces checked below do.
    EXPECT_EQ(ruk::MakeResult(0x80000072u), Run(op, InputFor(op, kMarker), out)) << op.name;
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(Traced(300,
                       "CON\t[connector::encryption_common::NodarKeyServiceExceptionFilter] "
                       "An unknown exception occured: code=0xE06D7363, module='<NULL>'"));
    EXPECT_TRUE(Traced(300, std::string("CON\t[connector::encryption_common::SEH_") + op.ksName +
                                "] Failed call to CPP_" + op.ksName + ", error code 0x80000072"));
    ExpectNoPlainLeft(op.name);
  }
}

TEST_F(AgentCallbackOperationsTest, MemoryExhaustionGives0x80000041AfterWiping) {
  for (const OpInfo& op : kOps) {
    // Allocation 1 is the plain copy, 2 the result built for the caller.
    for (int failing = 1; failing <= 2; ++failing) {
      const std::string what = std::string(op.name) + ", allocation " + std::to_string(failing);
      Buffer in = InputFor(op, kMarker);
      // Filled before the failures are switched on, so that its own block is not the allocation
      // that fails.
      Buffer out = BufferOf({0x42}, m_allocator.get());
      m_allocator->FailFrom(failing);
      const ruk::result_t result = Run(op, in, out);
      // A count far beyond what the test reaches, which in effect switches the failures off again.
      m_allocator->FailFrom(1000000);
      EXPECT_EQ(ruk::MakeResult(0x80000041u), result) << what;
      EXPECT_EQ(Bytes{0x42}, Of(out)) << what;
      // Checked one by one and not through ExpectNoPlainLeft, because the output buffer is still
      // alive and holds a block of the watching allocator. With the second allocation failing, the
      // plain copy already exists and must be wiped before it is freed.
      EXPECT_EQ(0, m_allocator->FreedHoldingMarker()) << what;
      EXPECT_EQ(0, ZqmxstdControl()->ReleasedBinariesHoldingMarker()) << what;
    }
  }
}

TEST_F(AgentCallbackOperationsTest, TheAgentSdkRunningOutOfMemoryGives0x80000041) {
  for (const OpInfo& op : kOps) {
    // Set before InputFor builds the input, so the value creation that fails has to be the
    // operation's own. The SDK's memory error gives the same result as a failure of the allocator.
    ZqmxstdControl()->FailNext(qvr::testbed::agent_sdk::Operation::CreateValue, ZQSTDERR_NO_MEMORY);
    Buffer out;
    EXPECT_EQ(ruk::MakeResult(0x80000041u), Run(op, InputFor(op, kMarker), out)) << op.name;
    EXPECT_TRUE(out.empty());
    ExpectNoPlainLeft(op.name);
  }
}

}  // namespace
}  // namespace connector::encryption_common
