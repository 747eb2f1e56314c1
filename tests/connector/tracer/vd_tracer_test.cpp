/*
 * Drives cVdTracer against a simulated framework root and checks what reaches its three outputs:
 * the trace file, the debugger and a ring buffer in memory. A test writes registry settings first,
 * then calls Init, which registers a callback and a level on the root. Lines come in either
 * through Trace on the root or straight through WriteLine, and are read back from the file, from
 * DebugOutputCapture or from the ring. A tracer has to be off the root and closed before the root
 * and the folder go, so the fixture owns the tracers and takes them down in TearDown.
 */
#include "connector/tracer/vd_tracer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/clock.h"
#include "common/owner.h"
#include "common/records/framework_binding.h"
#include "connector/tracer/trace_files.h"
#include "sdk/velda/ids.h"
#include "sdk/velda/root.h"
#include "testbed/velda/control.h"
#include "tests/connector/tracer/trace_test_support.h"
#include "tests/support/bound_framework.h"
#include "tests/support/test_env.h"

namespace {

using qvr::test::DebugOutputCapture;
using qvr::test::ScopedMachineKeys;

const std::wstring kDefault = std::wstring(ScopedMachineKeys::kTrace) + L"\\Default";

// Splits a text into its CR LF terminated lines (without the CR LF).
std::vector<std::string> Lines(const std::string& text) {
  // Text after the last CR LF is dropped, so a half-written line at the end does not show up in
  // the result.
  std::vector<std::string> lines;
  size_t at = 0;
  for (size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
    lines.push_back(text.substr(at, end - at));
  return lines;
}

// What a line carries after its time, thread and root word: "<level>\t<text>".
std::string Tail(const std::string& line) {
  // Steps over three tabs and returns what follows: for columns t, h, r, ERR, hi the tabs at 1, 3
  // and 5 are passed and "ERR", a tab and "hi" remain. A line with fewer than three tabs comes
  // back whole.
  size_t at = 0;
  for (int i = 0; i < 3 && at != std::string::npos; ++i) at = line.find('\t', at + 1);
  return at == std::string::npos ? line : line.substr(at + 1);
}

std::vector<std::string> Tails(const std::vector<std::string>& lines) {
  std::vector<std::string> tails;
  for (const auto& line : lines) tails.push_back(Tail(line));
  return tails;
}

// Relies on the scrambler undoing itself when it is run again over the whole content, from the
// first byte.
std::string Unscramble(std::string bytes) {
  trace_files::ScrambleTraceBytes(&bytes[0], bytes.size());
  return bytes;
}

// Gives a test a bound root, an empty trace folder and the registry keys that point to it. Both
// outputs start switched off, so a test calls EnableFile or EnableDebug before Init to get one.
class TracerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = qvr::test::Current().folder + L"\\trace";
    CreateDirectoryW(folder_.c_str(), nullptr);
    keys_.SetString(ScopedMachineKeys::kEnvironment, L"TraceRoot", folder_.c_str());
  }
  void TearDown() override {
    // Every tracer is off the root and closed before the root goes, also
    // when an assertion ended its test early.
    for (auto& tracer : tracers_) {
      // DestroyTracer leaves an empty slot behind. A tracer that its test has closed already is
      // closed a second time here, so DeinitAndClose must bear being repeated.
      if (tracer) tracer->DeinitAndClose();
    }
    tracers_.clear();
    qvr::test::RemoveFolderTree(folder_);
  }

  // A tracer owned by the fixture.
  cVdTracer& NewTracer() {
    // The vector holds pointers, so a reference handed out earlier stays valid when the vector
    // grows.
    tracers_.push_back(std::make_unique<cVdTracer>());
    return *tracers_.back();
  }
  // Destroys one of the fixture's tracers now, as the product link does.
  void DestroyTracer(cVdTracer& tracer) {
    for (auto& owned : tracers_) {
      if (owned.get() == &tracer) owned.reset();
    }
  }

  void EnableFile(DWORD maxLevel = 500, bool scramble = false) {
    keys_.SetDword(kDefault.c_str(), L"TraceFileEnable", 1);
    keys_.SetDword(kDefault.c_str(), L"TraceFileMaxLevel", maxLevel);
    // Scrambling is on when the value is missing, so clear text needs an explicit "0" and the
    // scrambled case writes nothing.
    if (!scramble) keys_.SetString(ScopedMachineKeys::kEnvironment, L"EncryptSupportInfo", L"0");
  }
  void EnableDebug(DWORD maxLevel = 400) {
    keys_.SetDword(kDefault.c_str(), L"TraceDebugEnable", 1);
    keys_.SetDword(kDefault.c_str(), L"TraceDebugMaxLevel", maxLevel);
  }

  // The last call of an operation on the root.
  velda::testbed::CallRecord LastCall(const std::string& op) {
    // If the operation was never called, the record comes back with empty args, and a comparison
    // with expected arguments then fails.
    velda::testbed::CallRecord last{};
    for (const auto& call : control_->Calls())
      if (call.op == op) last = call;
    return last;
  }

  std::vector<std::string> FileLines(const cVdTracer& tracer) {
    std::string content = qvr::test::ReadWholeFile(tracer.FileName());
    return Lines(tracer.Scrambled() ? Unscramble(content) : content);
  }

  // Bound first and unbound last: the tracers go before the root does.
  qvr::test::BoundFramework framework_;
  // Initialized from framework_, which therefore has to stay declared above it.
  velda::testbed::Control* control_ = &framework_.control();
  std::wstring folder_;
  ScopedMachineKeys keys_;
  std::vector<std::unique_ptr<cVdTracer>> tracers_;
};

// Init has to report the missing root as an error, and Deinit after that failed start still has to
// succeed.
TEST_F(TracerTest, InitWithoutRootFails) {
  qvr::test::BoundFramework none(nullptr);
  cVdTracer& tracer = NewTracer();
  EXPECT_EQ(static_cast<velda::result_t>(0x8000004b), tracer.Init(nullptr, 0, nullptr));
  EXPECT_FALSE(tracer.FileOpen());
  EXPECT_EQ(velda::kOk, tracer.Deinit());
}

// The two maximum levels are written to the registry only when their output is on; expected is the
// level that Init must then set on the root.
struct LevelCase {
  const char* what;
  bool file;
  DWORD fileMax;
  bool debug;
  DWORD debugMax;
  uint32_t expected;
};

// The root gets the highest level among the enabled outputs, but at least 18, because levels 17
// and 18 start and stop the ring and must get through with both outputs off. With the file at 300
// and the debugger at 600 it is 600; with the file at 10 it is 18; a file level of 1000 is first
// capped to 800.
TEST_F(TracerTest, RegistersTheHighestEnabledLevel) {
  const LevelCase cases[] = {
      {"nothing on", false, 0, false, 0, 18},
      {"debugger", false, 0, true, 400, 400},
      {"file", true, 300, false, 0, 300},
      {"file capped", true, 1000, false, 0, 800},
      {"debugger above file", true, 300, true, 600, 600},
      {"file below the ring level", true, 10, false, 0, 18},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // When this helper ends, it deletes the whole tree, including the values that SetUp wrote.
    // That is why the folder and the scramble value are written again for each case.
    ScopedMachineKeys keys;
    keys.SetString(ScopedMachineKeys::kEnvironment, L"TraceRoot", folder_.c_str());
    keys.SetString(ScopedMachineKeys::kEnvironment, L"EncryptSupportInfo", L"0");
    keys.CreateKey(kDefault.c_str());
    if (c.file) {
      keys.SetDword(kDefault.c_str(), L"TraceFileEnable", 1);
      keys.SetDword(kDefault.c_str(), L"TraceFileMaxLevel", c.fileMax);
    }
    if (c.debug) {
      keys.SetDword(kDefault.c_str(), L"TraceDebugEnable", 1);
      keys.SetDword(kDefault.c_str(), L"TraceDebugMaxLevel", c.debugMax);
    }
    // Clears the previous case's calls, so LastCall can only find those of this Init.
    control_->ClearCalls();
    {
      cVdTracer& tracer = NewTracer();
      ASSERT_EQ(velda::kOk, tracer.Init(nullptr, 0, nullptr));
      auto level = LastCall("sys.32");
      EXPECT_EQ((std::vector<uint32_t>{0x4000, c.expected, 0}), level.args);
      auto callback = LastCall("sys.10");
      ASSERT_EQ(2u, callback.args.size());
      EXPECT_EQ(velda::kPropTraceOutput, callback.args[0]);
      EXPECT_NE(0u, callback.args[1]);
      EXPECT_EQ(velda::kOk, tracer.DeinitAndClose());
    }
    qvr::test::RemoveFolderTree(folder_);
    CreateDirectoryW(folder_.c_str(), nullptr);
  }
}

TEST_F(TracerTest, WritesTheNamedFileWithTheStartLines) {
  EnableFile();
  FILETIME when = {};
  // The third field is the day of the week, which SystemTimeToFileTime ignores.
  SYSTEMTIME utc = {2026, 12, 0, 20, 6, 47, 0, 0};
  SystemTimeToFileTime(&utc, &when);
  // The clock has to be set before Init, because the start time becomes part of the file name. The
  // expected name is built from the same clock's local time, so the test does not depend on the
  // time zone.
  qvr::test::Current().clock->SetSystemTime(when);
  SYSTEMTIME local;
  qvr::GetClock().LocalTime(&local);

  cVdTracer& tracer = NewTracer();
  ASSERT_EQ(velda::kOk, tracer.Init(nullptr, 0, nullptr));
  ASSERT_TRUE(tracer.FileOpen());
  wchar_t expected[MAX_PATH];
  // The process id is padded to at least three digits, so 42 becomes 042, while a longer id is
  // kept whole.
  _snwprintf(expected, MAX_PATH, L"%s\\TRV.10.2.1.23_%02d.%02d_%02d.%02d_%03d.test_tracer.exe.log", folder_.c_str(),
             local.wMonth, local.wDay, local.wHour, local.wMinute, static_cast<int>(GetCurrentProcessId()));
  EXPECT_STREQ(expected, tracer.FileName());

  Trace(g_root, 300, "CON\thello %d", 5);
  // The file's maximum is 500, so this line must be missing from the expected lines below.
  Trace(g_root, 600, "CON\tabove the file's level");

  char exe[MAX_PATH];
  GetModuleFileNameA(nullptr, exe, MAX_PATH);
  std::vector<std::string> lines = FileLines(tracer);
  // Level 300 is written as ERR, while the tracer's own start lines carry IMP.
  const std::vector<std::string> tails = {
      "IMP\tTrc\t===================================",
      std::string("IMP\tTrc\tTracer for '") + exe + "' started",
      "IMP\tTrc\t===================================",
      "ERR\tCON\thello 5",
  };
  EXPECT_EQ(tails, Tails(lines));
  char prefix[32];
  _snprintf(prefix, sizeof(prefix), "%02d:%02d:%02d.%03d\t", local.wHour, local.wMinute, local.wSecond,
            local.wMilliseconds);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(0u, lines[0].find(prefix)) << lines[0];
  EXPECT_EQ(velda::kOk, tracer.DeinitAndClose());
}

TEST_F(TracerTest, ShortNamesCarryThePrefixedTag) {
  EnableFile();
  cVdTracer& tracer = NewTracer();
  // With 1 as the second argument the start time is left out of the name, and the tag follows the
  // process id behind a dot.
  ASSERT_EQ(velda::kOk, tracer.Init(nullptr, 1, L"agent"));
  wchar_t expected[MAX_PATH];
  _snwprintf(expected, MAX_PATH, L"%s\\TRV.10.2.1.23_%03d.agent.test_tracer.exe.log", folder_.c_str(),
             static_cast<int>(GetCurrentProcessId()));
  EXPECT_STREQ(expected, tracer.FileName());
  tracer.DeinitAndClose();
}

TEST_F(TracerTest, ScrambledFileReadsBackWhileTheDebuggerSeesClearText) {
  EnableFile(500, /*scramble=*/true);
  EnableDebug(500);
  // The capture has to exist before Init, or the three start lines would be in the file but not in
  // the captured output.
  DebugOutputCapture debug;
  cVdTracer& tracer = NewTracer();
  ASSERT_EQ(velda::kOk, tracer.Init(nullptr, 0, nullptr));
  ASSERT_TRUE(tracer.Scrambled());
  std::wstring name = tracer.FileName();
  EXPECT_EQ(L".log.enc1", name.substr(name.size() - 9));
  tracer.WriteLine("CON\tsecret-free line", 0, 400);

  std::string raw = qvr::test::ReadWholeFile(name);
  EXPECT_EQ(std::string::npos, raw.find("CON\t")) << "the file is not in clear";
  std::vector<std::string> fromFile = Lines(Unscramble(raw));
  std::vector<std::string> fromDebugger;
  for (const auto& line : debug.Lines()) {
    auto lines = Lines(line);
    fromDebugger.insert(fromDebugger.end(), lines.begin(), lines.end());
  }
  // Compares complete lines with their time and thread columns, so both outputs must have received
  // the same text, and only the file's copy is scrambled.
  EXPECT_EQ(fromDebugger, fromFile);
  ASSERT_EQ(4u, fromFile.size());
  EXPECT_EQ("IMP\tCON\tsecret-free line", Tail(fromFile[3]));
  tracer.DeinitAndClose();
}

TEST_F(TracerTest, EachOutputKeepsToItsOwnLevel) {
  EnableFile(300);
  EnableDebug(400);
  cVdTracer& tracer = NewTracer();
  ASSERT_EQ(velda::kOk, tracer.Init(nullptr, 0, nullptr));
  // Created after Init, so the start lines are not captured here.
  DebugOutputCapture debug;
  // Level 17 starts the ring, and the line itself also goes to the file, the debugger and the new
  // ring.
  tracer.WriteLine("ring on", 0, 17);
  ASSERT_TRUE(tracer.RingBase() != nullptr);
  // With the file at 300 and the debugger at 400, 200 reaches both, 350 only the debugger and 450
  // neither. The ring has a limit of its own: it takes 450 but not 550.
  for (uint32_t level : {200u, 350u, 450u, 550u}) tracer.WriteLine(("at " + std::to_string(level)).c_str(), 0, level);

  // The start lines (400) are above the file's level too.
  std::vector<std::string> file = Tails(FileLines(tracer));
  EXPECT_EQ((std::vector<std::string>{"ALW\tring on", "DNG\tat 200"}), file);

  std::vector<std::string> debugger;
  for (const auto& line : debug.Lines()) debugger.push_back(Tail(Lines(line).at(0)));
  EXPECT_EQ((std::vector<std::string>{"ALW\tring on", "DNG\tat 200", "ERR\tat 350"}), debugger);

  // The text is taken by length and has to be copied before the close, which gives the ring's
  // memory back.
  std::vector<std::string> ring = Tails(Lines(std::string(tracer.RingBase(), tracer.RingUsed())));
  EXPECT_EQ((std::vector<std::string>{"ALW\tring on", "DNG\tat 200", "ERR\tat 350", "IMP\tat 450"}), ring);
  tracer.DeinitAndClose();
  EXPECT_TRUE(tracer.RingBase() == nullptr);
}

TEST_F(TracerTest, TheRingWrapsToItsBaseWithoutSplittingALine) {
  // A file maximum of 100 keeps the level 400 lines below out of the file, so the long loop fills
  // only the ring.
  EnableFile(100);
  cVdTracer& tracer = NewTracer();
  ASSERT_EQ(velda::kOk, tracer.Init(nullptr, 0, nullptr));
  tracer.WriteLine("start", 0, 17);
  ASSERT_EQ(0xA00000u, tracer.RingReserved());
  const std::string text(900, 'r');
  uint32_t last = tracer.RingUsed();
  int written = 0;
  for (;;) {
    tracer.WriteLine(text.c_str(), 0, 400);
    ++written;
    // The used size grows with each line and falls only when a line has been put back at the base.
    // A line takes over 900 bytes, so the 10 MiB ring fills after fewer than 12000 lines, well
    // below the 20000 that end a loop without a wrap.
    if (tracer.RingUsed() < last) break;
    last = tracer.RingUsed();
    ASSERT_LT(written, 20000) << "the ring never wrapped";
  }
  // Right after the wrap the used size is the length of the one line at the base.
  const uint32_t length = tracer.RingUsed();
  // The old fill plus this line has to exceed the ring, which shows that it wrapped only because
  // the line no longer fitted.
  EXPECT_GT(last + length, 0xA00000u) << "wrapped although the line fitted";
  // 902 is the text of 900 bytes plus CR LF. The check also keeps the unsigned subtraction below
  // from wrapping.
  ASSERT_GT(length, 902u);
  EXPECT_EQ(0, memcmp(tracer.RingBase() + length - 902, text.c_str(), 900));
  EXPECT_EQ(0, memcmp(tracer.RingBase(), "00:00:00.000\t", 13)) << "the line starts at the base";
  EXPECT_EQ(0, memcmp(tracer.RingBase() + length - 2, "\r\n", 2));
  EXPECT_LE(tracer.RingCommitted(), 0xA00000u);
  tracer.DeinitAndClose();
}

TEST_F(TracerTest, RingLevelsCountStartsAndStops) {
  EnableFile(100);
  cVdTracer& tracer = NewTracer();
  ASSERT_EQ(velda::kOk, tracer.Init(nullptr, 0, nullptr));
  // A stop without a start must not take the count below zero. At -1 the two starts that follow
  // would only bring it to 1, and the first stop after them would already free the ring.
  tracer.WriteLine("stop without start", 0, 18);
  EXPECT_TRUE(tracer.RingBase() == nullptr);
  tracer.WriteLine("a", 0, 17);
  tracer.WriteLine("b", 0, 17);
  tracer.WriteLine("c", 0, 18);
  EXPECT_TRUE(tracer.RingBase() != nullptr) << "one start is still counted";
  tracer.WriteLine("d", 0, 18);
  EXPECT_TRUE(tracer.RingBase() == nullptr);
  EXPECT_EQ(0u, tracer.RingUsed());
  tracer.WriteLine("e", 0, 17);
  // One start is still counted here, and Close has to free the ring all the same.
  tracer.Close();
  EXPECT_TRUE(tracer.RingBase() == nullptr);
  EXPECT_FALSE(tracer.FileOpen());
}

// Holds the named mutex of a trace file on a thread of its own.
class MutexHolder {
 public:
  // A Windows mutex belongs to a thread, so the holder needs one of its own to shut out a writer
  // on another thread. The mutex is opened and not created, so the tracer must have its file open
  // already.
  MutexHolder(const std::wstring& name, bool abandon) {
    thread_ = std::thread([this, name, abandon] {
      const qvr::UniqueHandle mutex(OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name.c_str()));
      if (mutex && WaitForSingleObject(mutex.get(), 5000) == WAIT_OBJECT_0) held_ = true;
      // An abandoning thread ends without ReleaseMutex, which is what makes Windows mark the mutex
      // as abandoned.
      if (!abandon) {
        while (!release_) SwitchToThread();
        ReleaseMutex(mutex.get());
      }
    });
    // Returns only once the mutex is held, so the test's next line is sure to meet it.
    EXPECT_TRUE(qvr::test::WaitFor([this] { return held_.load(); }));
    // Joining here makes sure the thread has ended and the mutex is abandoned when the constructor
    // returns.
    if (abandon) thread_.join();
  }
  ~MutexHolder() {
    // Has to be set before the join, or the thread would spin on it forever.
    release_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::atomic<bool> held_{false};
  std::atomic<bool> release_{false};
  std::thread thread_;
};

// The mutex is named after the file without its folder. A name without a backslash is returned
// whole, since npos + 1 is 0.
std::wstring MutexName(const cVdTracer& tracer) {
  std::wstring name = tracer.FileName();
  return name.substr(name.rfind(L'\\') + 1);
}

TEST_F(TracerTest, ALineWaitsAtMost2000msForTheFileMutex) {
  EnableFile();
  cVdTracer& tracer = NewTracer();
  ASSERT_EQ(velda::kOk, tracer.Init(nullptr, 0, nullptr));
  {
    MutexHolder holder(MutexName(tracer), false);
    std::thread writer([&] { tracer.WriteLine("CON\tlost", 0, 400); });
    // The writer has to be waiting on the test clock before time moves, or the advance would be
    // over before its wait began.
    ASSERT_TRUE(qvr::test::Current().clock->WaitForSleepers(1));
    qvr::test::Current().clock->Advance(1999);
    qvr::test::Current().clock->Advance(1);
    // Returns only if the writer gave up after the 2000 ms, because the holder keeps the mutex
    // until the end of this block.
    writer.join();
  }
  tracer.WriteLine("CON\tkept", 0, 400);
  std::vector<std::string> tails = Tails(FileLines(tracer));
  // Three start lines and "kept"; the line that timed out has left nothing behind.
  ASSERT_EQ(4u, tails.size());
  EXPECT_EQ("IMP\tCON\tkept", tails[3]);
  tracer.DeinitAndClose();
}

TEST_F(TracerTest, AnAbandonedMutexDropsTheLineAndIsFreedAgain) {
  EnableFile();
  cVdTracer& tracer = NewTracer();
  ASSERT_EQ(velda::kOk, tracer.Init(nullptr, 0, nullptr));
  { MutexHolder holder(MutexName(tracer), true); }
  // Windows hands an abandoned mutex to the next waiter and reports the abandonment once. The line
  // that meets it is dropped, and the next one is written normally.
  tracer.WriteLine("CON\tlost", 0, 400);
  tracer.WriteLine("CON\tkept", 0, 400);
  std::vector<std::string> tails = Tails(FileLines(tracer));
  ASSERT_EQ(4u, tails.size());
  EXPECT_EQ("IMP\tCON\tkept", tails[3]);
  tracer.DeinitAndClose();
}

TEST_F(TracerTest, ALongLineIsCutTo1023BytesEndingInCrLf) {
  EnableFile();
  cVdTracer& tracer = NewTracer();
  ASSERT_EQ(velda::kOk, tracer.Init(nullptr, 0, nullptr));
  std::string before = qvr::test::ReadWholeFile(tracer.FileName());
  tracer.WriteLine(std::string(3000, 'x').c_str(), 0, 400);
  std::string added = qvr::test::ReadWholeFile(tracer.FileName()).substr(before.size());
  // The limit counts the columns before the text and the CR LF as well, so fewer than 1021 of the
  // 3000 characters remain.
  EXPECT_EQ(1023u, added.size());
  EXPECT_EQ("x\r\n", added.substr(added.size() - 3));
  tracer.DeinitAndClose();
}

TEST_F(TracerTest, WithoutAWritableFolderOnlyTheFileIsMissing) {
  ScopedMachineKeys keys;
  // The fixture's helper and this one work on the same keys, so this deletes the value that SetUp
  // wrote.
  keys.DeleteValue(ScopedMachineKeys::kEnvironment,
                   L"TraceRoot");  // and no fixed folder exists
  keys.SetDword(kDefault.c_str(), L"TraceFileEnable", 1);
  keys.SetDword(kDefault.c_str(), L"TraceDebugEnable", 1);
  DebugOutputCapture debug;
  cVdTracer& tracer = NewTracer();
  EXPECT_EQ(velda::kOk, tracer.Init(nullptr, 0, nullptr));
  EXPECT_FALSE(tracer.FileOpen());
  std::vector<std::string> lines = debug.Lines();
  // The three start lines still reach the debugger although no file could be opened.
  ASSERT_EQ(3u, lines.size()) << (lines.empty() ? "" : lines.back());
  EXPECT_EQ("IMP\tTrc\t===================================", Tail(Lines(lines[2]).at(0)));
  tracer.DeinitAndClose();
}

TEST_F(TracerTest, AFailedRegistrationIsTracedAndReturned) {
  EnableFile();
  const velda::result_t failure = static_cast<velda::result_t>(0x80000042);
  // Makes the registration of the callback fail. Init does this step before it sets the level, so
  // sys.32 must not be called at all afterwards.
  control_->Fail("sys.10", failure);
  cVdTracer& tracer = NewTracer();
  EXPECT_EQ(failure, tracer.Init(nullptr, 0, nullptr));
  bool traced = false;
  for (const auto& line : control_->TraceLines())
    if (line.text == "Trc\tVdTracer failed to start (0x80000042)" && line.level == 300) traced = true;
  EXPECT_TRUE(traced);
  EXPECT_EQ(0u, control_->CallCount("sys.32"));
  tracer.Close();
}

TEST_F(TracerTest, DeinitTakesTheTracerOffTheRoot) {
  EnableFile();
  cVdTracer& tracer = NewTracer();
  ASSERT_EQ(velda::kOk, tracer.Init(nullptr, 0, nullptr));
  control_->ClearCalls();
  control_->ClearTraceLines();
  EXPECT_EQ(velda::kOk, tracer.Deinit());
  auto lines = control_->TraceLines();
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ("Trc\tcVdTracer::Deinit. start deinitializing", lines[0].text);
  EXPECT_EQ(400u, lines[0].level);
  // Deinit sets the level to 0 and registers a null callback, after its own line has gone out
  // through the root.
  EXPECT_EQ((std::vector<uint32_t>{0x4000, 0, 0}), LastCall("sys.32").args);
  EXPECT_EQ((std::vector<uint32_t>{velda::kPropTraceOutput, 0}), LastCall("sys.10").args);
  tracer.Close();
}

TEST_F(TracerTest, AFailedLevelResetKeepsTheCallback) {
  cVdTracer& tracer = NewTracer();
  ASSERT_EQ(velda::kOk, tracer.Init(nullptr, 0, nullptr));
  control_->ClearCalls();
  const velda::result_t failure = static_cast<velda::result_t>(0x80000040);
  control_->Fail("sys.32", failure);
  EXPECT_EQ(failure, tracer.DeinitAndClose());
  // The level is reset before the callback is removed, and an error there ends the removal: the
  // callback stays registered and the caller gets the error.
  EXPECT_EQ(0u, control_->CallCount("sys.10"));
}

// Writers on several threads, through the framework's callback, while another
// thread takes the tracer down: every line in the file is whole, and nothing
// reaches the file after the close returned.
struct TeardownCase {
  // Also becomes the last part of the test's name, so it may hold only letters, digits and
  // underscores.
  const char* what;
  bool destroy;  // destroy the tracer instead of DeinitAndClose (Deinit skipped)
};

class TracerTeardownTest : public TracerTest, public ::testing::WithParamInterface<TeardownCase> {};

TEST_P(TracerTeardownTest, ALineInFlightFinishesBeforeTheFileGoes) {
  EnableFile();
  cVdTracer& tracer = NewTracer();
  ASSERT_EQ(velda::kOk, tracer.Init(nullptr, 0, nullptr));
  // Copied now, because the tracer may no longer exist when the file is read.
  const std::wstring name = tracer.FileName();
  constexpr int kWriters = 4;
  constexpr int kLines = 200;
  std::atomic<int> written{0};
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([w, &written] {
      for (int i = 0; i < kLines; ++i) {
        Trace(g_root, 400, "CON\twriter %d line %d", w, i);
        // Counts finished calls and not lines in the file: calls made after the teardown count too
        // but must write nothing.
        ++written;
      }
    });
  }
  // Waits for 200 of the 800 calls, so that the teardown falls among writers that are still busy.
  ASSERT_TRUE(qvr::test::WaitFor([&] { return written.load() >= kWriters * kLines / 4; }));
  if (GetParam().destroy) {
    DestroyTracer(tracer);
  } else {
    tracer.DeinitAndClose();
  }
  // Read before the writers are joined. If the file has the same size after the join, no late line
  // was added.
  const std::string atClose = qvr::test::ReadWholeFile(name);
  for (auto& writer : writers) writer.join();
  const std::string atEnd = qvr::test::ReadWholeFile(name);
  EXPECT_EQ(atClose.size(), atEnd.size()) << "a line reached the file after the close";
  EXPECT_EQ("\r\n", atEnd.substr(atEnd.size() - 2));
  const std::vector<std::string> tails = Tails(Lines(atEnd));
  ASSERT_GT(tails.size(), 3u);
  // The first three lines are the start lines.
  for (size_t i = 3; i < tails.size(); ++i) {
    // When the tracer is closed, its own Deinit line can land anywhere between the writers' lines.
    if (tails[i] == "IMP\tTrc\tcVdTracer::Deinit. start deinitializing") continue;
    int w = -1, line = -1;
    char end = 0;
    EXPECT_EQ(2, sscanf(tails[i].c_str(), "IMP\tCON\twriter %d line %d%c", &w, &line, &end)) << tails[i];
  }
}

INSTANTIATE_TEST_SUITE_P(Teardown, TracerTeardownTest,
                         ::testing::Values(TeardownCase{"close", false}, TeardownCase{"destroy", true}),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
