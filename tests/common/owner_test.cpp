/*
 * Tests the owner that closes a resource through a traits type, first with counted integers and
 * then with real Windows handles, a module, a registry key, a wait and a thread. The counts live
 * in static fields shared by the tests, so the fixture sets them back before each one. For waits
 * and threads, reset must also block until the callback or thread has finished, because these
 * still use the caller's data.
 */
#include "common/owner.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <utility>

namespace {

// A resource kind whose closes are counted and whose close spoils the last
// error.
struct CountedTraits {
  using Type = int;
  static int closes;
  static int lastClosed;
  static Type Invalid() noexcept { return -1; }
  // Every negative value counts as none, while 0 is a real value that gets closed.
  static bool IsValid(Type v) noexcept { return v >= 0; }
  static void Close(Type v) noexcept {
    ++closes;
    lastClosed = v;
    ::SetLastError(ERROR_ACCESS_DENIED);
  }
};
int CountedTraits::closes = 0;
int CountedTraits::lastClosed = -1;
using Counted = qvr::Owner<CountedTraits>;

class OwnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CountedTraits::closes = 0;
    CountedTraits::lastClosed = -1;
  }
};

TEST_F(OwnerTest, ClosesWhatItHoldsOnceWhenDestroyed) {
  { Counted owner(7); }
  EXPECT_EQ(1, CountedTraits::closes);
  EXPECT_EQ(7, CountedTraits::lastClosed);
  { Counted empty; }
  // The count stays at 1: an owner holding nothing must not call Close with the invalid value.
  EXPECT_EQ(1, CountedTraits::closes);
}

TEST_F(OwnerTest, ResetClosesTheOldValueAndKeepsTheLastError) {
  Counted owner(1);
  ::SetLastError(0xDEADBEEF);
  owner.reset(2);
  // Close has set ERROR_ACCESS_DENIED in between, so the old code is still there only if reset
  // saves and restores it.
  EXPECT_EQ(0xDEADBEEFu, ::GetLastError());
  EXPECT_EQ(1, CountedTraits::lastClosed);
  EXPECT_EQ(2, owner.get());
  owner.reset(2);  // the same value again is not closed under the owner
  EXPECT_EQ(1, CountedTraits::closes);
  owner.reset();
  EXPECT_EQ(2, CountedTraits::closes);
  EXPECT_FALSE(owner.valid());
}

TEST_F(OwnerTest, ReleaseHandsTheValueOverWithoutClosing) {
  Counted owner(3);
  EXPECT_EQ(3, owner.release());
  EXPECT_EQ(-1, owner.get());
  EXPECT_EQ(0, CountedTraits::closes);
}

TEST_F(OwnerTest, AddressofClosesTheHeldValueBeforeTheCallFillsIt) {
  Counted owner(4);
  // The old value has to be closed first, since the call that fills the field overwrites it and 4
  // would leak. The pointer leads to the owner's own field, so the 5 written through it is owned
  // at once.
  int* field = owner.addressof();
  EXPECT_EQ(1, CountedTraits::closes);
  EXPECT_EQ(-1, *field);
  *field = 5;
  EXPECT_EQ(5, owner.get());
}

TEST_F(OwnerTest, MovingTransfersOwnership) {
  Counted a(6);
  Counted b(std::move(a));
  // The source must be empty after the move; otherwise both owners would close 6.
  EXPECT_FALSE(a.valid());
  EXPECT_EQ(6, b.get());
  Counted c(8);
  c = std::move(b);
  EXPECT_EQ(1, CountedTraits::closes);  // c's 8
  EXPECT_EQ(8, CountedTraits::lastClosed);
  EXPECT_EQ(6, c.get());
}

// GetHandleInformation fails for a closed handle. Windows may hand the same value out again, so
// the answer is good only right after the close, before another handle is opened.
bool HandleIsOpen(HANDLE handle) {
  DWORD flags = 0;
  return ::GetHandleInformation(handle, &flags) != FALSE;
}

TEST(UniqueHandle, ClosesARealHandle) {
  HANDLE raw = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(nullptr, raw);
  {
    qvr::UniqueHandle event(raw);
    EXPECT_TRUE(HandleIsOpen(raw));
  }
  EXPECT_FALSE(HandleIsOpen(raw));
}

TEST(UniqueHandle, BothNullAndInvalidHandleValueCountAsNone) {
  EXPECT_FALSE(qvr::UniqueHandle().valid());
  EXPECT_FALSE(qvr::UniqueHandle(INVALID_HANDLE_VALUE).valid());
  // An empty owner holds the value that its kind of call returns on failure, INVALID_HANDLE_VALUE
  // for files and searches, yet null is turned down as well.
  EXPECT_EQ(INVALID_HANDLE_VALUE, qvr::UniqueFileHandle().get());
  EXPECT_FALSE(qvr::UniqueFileHandle(nullptr).valid());
  EXPECT_EQ(INVALID_HANDLE_VALUE, qvr::UniqueFindHandle().get());
}

TEST(UniqueModule, GivesBackTheModuleReference) {
  // kernel32 is loaded for good; a reference taken and given back leaves the
  // count where it was, which a second FreeLibrary would break.
  qvr::UniqueModule module(::LoadLibraryW(L"kernel32.dll"));
  ASSERT_TRUE(module.valid());
  // GetModuleHandleW takes no reference, so this comparison leaves the count alone.
  EXPECT_EQ(::GetModuleHandleW(L"kernel32.dll"), module.get());
}

TEST(UniqueKey, ClosesAKeyItOpened) {
  qvr::UniqueKey key;
  ASSERT_EQ(ERROR_SUCCESS, ::RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, key.addressof()));
  // The raw value is copied out before reset, to show afterwards that the key itself no longer
  // works.
  HKEY raw = key.get();
  key.reset();
  DWORD subkeys = 0;
  EXPECT_NE(ERROR_SUCCESS, ::RegQueryInfoKeyW(raw, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr,
                                              nullptr, nullptr, nullptr, nullptr));
}

// A wait callback held in the middle of its run: it reports through entered, blocks on gate and
// sets done last. The 10 second limit lets it end even if the gate is never opened.
struct GatedCallback {
  qvr::UniqueHandle entered{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  qvr::UniqueHandle gate{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  volatile LONG done = 0;

  static VOID CALLBACK Run(PVOID context, BOOLEAN) {
    auto* self = static_cast<GatedCallback*>(context);
    ::SetEvent(self->entered.get());
    ::WaitForSingleObject(self->gate.get(), 10000);
    ::InterlockedExchange(const_cast<LONG*>(&self->done), 1);
  }
};

// Runs reset on a thread of its own, because it blocks until the callback returns and the test's
// thread must stay free to open the gate.
struct ResetOnThread {
  qvr::UniqueWait* wait;
  GatedCallback* callback;
  // -1 means reset has not returned, 0 that it returned while the callback was still running, 1
  // that it waited.
  volatile LONG doneWhenResetReturned = -1;
  static DWORD WINAPI Run(LPVOID context) {
    auto* self = static_cast<ResetOnThread*>(context);
    self->wait->reset();
    self->doneWhenResetReturned = self->callback->done;
    return 0;
  }
};

TEST(UniqueWait, ResetWaitsForARunningCallbackToReturn) {
  GatedCallback callback;
  // Created signalled, so the callback starts as soon as the wait is registered.
  qvr::UniqueHandle signalled(::CreateEventW(nullptr, TRUE, TRUE, nullptr));
  qvr::UniqueWait wait;
  ASSERT_TRUE(::RegisterWaitForSingleObject(wait.addressof(), signalled.get(), &GatedCallback::Run, &callback, INFINITE,
                                            WT_EXECUTEONLYONCE));
  ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(callback.entered.get(), 10000));
  ResetOnThread resetter{&wait, &callback};
  qvr::UniqueThread thread(::CreateThread(nullptr, 0, &ResetOnThread::Run, &resetter, 0, nullptr));
  // A reset that does not wait returns within this bound, with the callback
  // still held at its gate; a waiting one is still blocked.
  ::WaitForSingleObject(thread.get(), 200);
  ::SetEvent(callback.gate.get());
  // Joins the resetting thread, so its result is final before it is read.
  thread.reset();
  EXPECT_EQ(1, resetter.doneWhenResetReturned);
  EXPECT_FALSE(wait.valid());
}

DWORD WINAPI SetFlagLater(LPVOID context) {
  // The yields give a reset that does not join time to return while the flag is still 0.
  for (int i = 0; i < 50; ++i) ::SwitchToThread();
  *static_cast<volatile LONG*>(context) = 1;
  return 0;
}

TEST(UniqueThread, ResetJoinsTheThreadBeforeClosingIt) {
  volatile LONG flag = 0;
  qvr::UniqueThread thread(::CreateThread(nullptr, 0, &SetFlagLater, const_cast<LONG*>(&flag), 0, nullptr));
  ASSERT_TRUE(thread.valid());
  thread.reset();
  EXPECT_EQ(1, flag);
}

}  // namespace
