// The full-disk and file-level encryption readers against the simulated
// product's services: status and mode tables, times, availability and
// bootable flags, and every failure leaving the out-values as preset.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "connector/encryption/fde_helpers.h"
#include "connector/encryption/fle_helpers.h"
#include "testbed/velda/control.h"
#include "tests/support/bound_framework.h"
#include "tests/support/trace_texts.h"

namespace {

using velda::testbed::EncryptionDevice;

// A product time becomes a FILETIME by taking off the first constant. The second is the FILETIME
// of the Unix epoch, used below as a recognisable result.
constexpr uint64_t kGregorianToFileTime = 5748192000000000ull;
constexpr uint64_t kFileTimeToUnix = 116444736000000000ull;

// Sets the simulated product's encryption state and reads it back through the helpers. The trace
// is emptied in SetUp because the tests compare it as a whole.
class EncryptionStatusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    framework_ = VdTestControl();
    framework_->ClearTraceLines();
  }
  velda::testbed::EncryptionControl* Encryption() { return framework_->Encryption(); }
  std::vector<std::string> TraceTexts() { return qvr::test::TraceTexts(framework_); }

  qvr::test::BoundFramework bound_;
  velda::testbed::Control* framework_ = nullptr;
};

// Joins the two halves so that a time can be compared as one number.
uint64_t Ticks(const FILETIME& time) { return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime; }

// One row serves both the readers and the direct conversions. When read is false the status is
// refused, and the agent value and name are not used.
struct StatusCase {
  int32_t product;
  bool read;
  int32_t agent;
  const char* name;
};
// The two numberings differ in the middle: product 2, 3 and 4 become agent 3, 4 and 2, so a status
// cannot be passed through as it is. The values 6 and -1 lie just outside the known range.
const StatusCase kStatuses[] = {{0, true, 0, "NONE"},   {1, true, 1, "IN PROGRESS"}, {2, true, 3, "FAILURE"},
                                {3, true, 4, "DONE"},   {4, true, 2, "REFUSED"},     {5, true, 5, "REBOOT"},
                                {6, false, 0, nullptr}, {-1, false, 0, nullptr}};

TEST_F(EncryptionStatusTest, TheComputersFullDiskStatusMapsByTheTable) {
  for (const StatusCase& c : kStatuses) {
    framework_->ClearTraceLines();
    Encryption()->SetFdeStatus(c.product);
    // 77 is no agent status in the table, so finding it afterwards proves that the out-value was
    // not written.
    int32_t status = 77;
    ASSERT_EQ(c.read, fde_helpers::getEncryptionStatus(status)) << c.product;
    if (c.read) {
      EXPECT_EQ(c.agent, status);
      EXPECT_EQ(
          std::vector<std::string>{std::string("500 CON\t[FDE] [fde_helpers::getEncryptionStatus] Status: ") + c.name},
          TraceTexts());
    } else {
      EXPECT_EQ(77, status);
      // The converter's exception is caught inside the reader, which returns false and puts the
      // exception text into its trace line.
      EXPECT_EQ(std::vector<std::string>{"300 CON\t[FDE] [fde_helpers::getEncryptionStatus] Can't convert encryption "
                                         "status: Exception occurred at connector/encryption/fde_helpers(28): "
                                         "Unsupported encryption status: " +
                                         std::to_string(c.product)},
                TraceTexts());
    }
  }
}

// The file-level reader follows the same table as the full-disk one but has its own source and its
// own converter, so both are run through every row.
TEST_F(EncryptionStatusTest, TheComputersFileLevelStatusMapsByTheTable) {
  for (const StatusCase& c : kStatuses) {
    framework_->ClearTraceLines();
    Encryption()->SetFleStatus(c.product);
    int32_t status = 77;
    ASSERT_EQ(c.read, fle_helpers::getEncryptionStatus(status)) << c.product;
    if (c.read) {
      EXPECT_EQ(c.agent, status);
      EXPECT_EQ(
          std::vector<std::string>{std::string("500 CON\t[FLE] [fle_helpers::getEncryptionStatus] Status: ") + c.name},
          TraceTexts());
    } else {
      EXPECT_EQ(77, status);
      EXPECT_EQ(std::vector<std::string>{"300 CON\t[FLE] [fle_helpers::getEncryptionStatus] Can't convert encryption "
                                         "status: Exception occurred at connector/encryption/fle_helpers(69): "
                                         "Unsupported encryption status: " +
                                         std::to_string(c.product)},
                TraceTexts());
    }
  }
}

// Called directly, the converters throw on an unknown status; it is the readers above that turn
// the throw into false. The agent conversion is checked here for the supported values, since its
// refusal text is already covered through the readers.
TEST_F(EncryptionStatusTest, TheStatusNamesAndTheirRefusals) {
  for (const StatusCase& c : kStatuses) {
    if (c.read) {
      EXPECT_EQ(c.name, fde_helpers::encryptionStatusToText(c.product));
      EXPECT_EQ(c.name, fle_helpers::encryptionStatusToText(c.product));
      EXPECT_EQ(c.agent, fde_helpers::encryptionStatusToAgent(c.product));
      EXPECT_EQ(c.agent, fle_helpers::encryptionStatusToAgent(c.product));
      continue;
    }
    try {
      fde_helpers::encryptionStatusToText(c.product);
      // Reached only when nothing was thrown. It records the failure and lets the remaining rows
      // run.
      ADD_FAILURE() << c.product;
    } catch (const std::exception& e) {
      // The left side is a std::string, so the comparison is by content and not by pointer.
      EXPECT_EQ("Exception occurred at connector/encryption/fde_helpers(66): Unsupported encryption status: " +
                    std::to_string(c.product),
                e.what());
    }
    try {
      fle_helpers::encryptionStatusToText(c.product);
      ADD_FAILURE() << c.product;
    } catch (const std::exception& e) {
      EXPECT_EQ("Exception occurred at connector/encryption/fle_helpers(188): Unsupported encryption status: " +
                    std::to_string(c.product),
                e.what());
    }
  }
}

// A mode without a name is one that both the rule and the text converter must refuse.
struct ModeCase {
  int32_t mode;
  const char* name;  // null: no rule
  int32_t rule;
};

TEST_F(EncryptionStatusTest, TheModeTablesOfBothEncryptions) {
  // The same mode number means different things in the two tables: 1 gives rule 8 for full-disk
  // and 1 for file-level encryption, and 3 is refused by the first but means DECRYPT, rule 16, in
  // the second. The tables must not be swapped or merged.
  const ModeCase kFde[] = {{0, "NONE", 0}, {1, "ENCRYPT", 8}, {2, "DECRYPT", 32}, {3, nullptr, 0}, {-1, nullptr, 0}};
  const ModeCase kFle[] = {{0, "NONE", 0},     {1, "ONLY NEW", 1}, {2, "ALL", 2},
                           {3, "DECRYPT", 16}, {4, nullptr, 0},    {-1, nullptr, 0}};
  for (const ModeCase& c : kFde) {
    if (c.name != nullptr) {
      EXPECT_EQ(c.rule, fde_helpers::removableModeToRule(c.mode));
      EXPECT_EQ(c.name, fde_helpers::removableModeToText(c.mode));
      continue;
    }
    // The rule and text converters share the message but report different positions, so only the
    // tail can be built once.
    const std::string tail = "Unsupported removable encryption mode: " + std::to_string(c.mode);
    try {
      fde_helpers::removableModeToRule(c.mode);
      ADD_FAILURE();
    } catch (const std::exception& e) {
      EXPECT_EQ("Exception occurred at connector/encryption/fde_helpers(44): " + tail, e.what());
    }
    try {
      fde_helpers::removableModeToText(c.mode);
      ADD_FAILURE();
    } catch (const std::exception& e) {
      EXPECT_EQ("Exception occurred at connector/encryption/fde_helpers(82): " + tail, e.what());
    }
  }
  for (const ModeCase& c : kFle) {
    if (c.name != nullptr) {
      EXPECT_EQ(c.rule, fle_helpers::removableModeToRule(c.mode));
      EXPECT_EQ(c.name, fle_helpers::removableModeToText(c.mode));
      continue;
    }
    const std::string tail = "Unsupported removable encryption mode: " + std::to_string(c.mode);
    try {
      fle_helpers::removableModeToRule(c.mode);
      ADD_FAILURE();
    } catch (const std::exception& e) {
      EXPECT_EQ("Exception occurred at connector/encryption/fle_helpers(166): " + tail, e.what());
    }
    try {
      fle_helpers::removableModeToText(c.mode);
      ADD_FAILURE();
    } catch (const std::exception& e) {
      EXPECT_EQ("Exception occurred at connector/encryption/fle_helpers(206): " + tail, e.what());
    }
  }
}

// Types 1 and 3 fall together as 0 and type 2 gives 1, so the agent's value cannot be turned back
// into the action type. Zero is refused like any other unknown type.
TEST_F(EncryptionStatusTest, TheActionTypes) {
  EXPECT_EQ(0, fle_helpers::actionTypeToAgent(1));
  EXPECT_EQ(1, fle_helpers::actionTypeToAgent(2));
  EXPECT_EQ(0, fle_helpers::actionTypeToAgent(3));
  for (int32_t refused : {0, 4, -1}) {
    try {
      fle_helpers::actionTypeToAgent(refused);
      ADD_FAILURE() << refused;
    } catch (const std::exception& e) {
      EXPECT_EQ("Exception occurred at connector/encryption/fle_helpers(128): Unsupported action type: " +
                    std::to_string(refused),
                e.what());
    }
  }
}

// What a disk or drive reader gave, and the traces.
struct DiskRead {
  // The presets are values that a successful read in these tests does not produce, in both halves
  // of the time too, so a partial write would show.
  bool read;
  int32_t status = 77;
  int32_t rule = 78;
  FILETIME time{0x11111111u, 0x22222222u};
};

DiskRead ReadFdeDisk(const wchar_t* id) {
  // The empty braces set read to false and leave the other members at their presets, which then go
  // to the reader as its out-values.
  DiskRead r{};
  r.read = fde_helpers::getDiskEncryptionStatus(id, r.status, r.rule, r.time);
  return r;
}
DiskRead ReadFleDrive(const wchar_t* id) {
  DiskRead r{};
  r.read = fle_helpers::getRemovableEncryptionStatus(id, r.status, r.rule, r.time);
  return r;
}

// Checks the result and each out-value together, so a reader that writes one of them before it
// fails is caught.
void ExpectUntouched(const DiskRead& r) {
  EXPECT_FALSE(r.read);
  EXPECT_EQ(77, r.status);
  EXPECT_EQ(78, r.rule);
  EXPECT_EQ(0x11111111u, r.time.dwLowDateTime);
  EXPECT_EQ(0x22222222u, r.time.dwHighDateTime);
}

TEST_F(EncryptionStatusTest, ADisksStatusRuleAndTime) {
  // The first three values are the status, the mode and the product time. Status 3 becomes 4
  // (DONE), mode 1 becomes rule 8 (ENCRYPT), and the time loses its 1582 offset, which leaves the
  // FILETIME of the Unix epoch.
  Encryption()->SetFdeDevice(L"DISK1", EncryptionDevice{3, 1, kGregorianToFileTime + kFileTimeToUnix, 0, 0});
  DiskRead r = ReadFdeDisk(L"DISK1");
  ASSERT_TRUE(r.read);
  EXPECT_EQ(4, r.status);
  EXPECT_EQ(8, r.rule);
  EXPECT_EQ(kFileTimeToUnix, Ticks(r.time));
  EXPECT_EQ(std::vector<std::string>{"500 CON\t[FDE] [fde_helpers::getDiskEncryptionStatus] Device: [DISK1], "
                                     "Status: DONE, Mode: ENCRYPT"},
            TraceTexts());

  // A second setting for the same id takes the place of the first. A product time equal to the
  // offset is the start of 1601 and reads as zero ticks, still a successful read.
  Encryption()->SetFdeDevice(L"DISK1", EncryptionDevice{4, 2, kGregorianToFileTime, 0, 0});
  r = ReadFdeDisk(L"DISK1");
  ASSERT_TRUE(r.read);
  EXPECT_EQ(2, r.status);
  EXPECT_EQ(32, r.rule);
  EXPECT_EQ(0u, Ticks(r.time));
}

// Each case pairs one bad value with a good one. In the first the status 3 is valid and the mode 3
// is not, so the status must not reach the caller before the mode has been converted as well.
TEST_F(EncryptionStatusTest, ADisksUnsupportedStatusOrModeWritesNothing) {
  const std::pair<EncryptionDevice, const char*> kCases[] = {
      {EncryptionDevice{3, 3, kGregorianToFileTime + 5, 0, 0}, "(44): Unsupported removable encryption mode: 3"},
      {EncryptionDevice{6, 1, kGregorianToFileTime + 5, 0, 0}, "(28): Unsupported encryption status: 6"},
  };
  for (const auto& c : kCases) {
    framework_->ClearTraceLines();
    Encryption()->SetFdeDevice(L"D", c.first);
    ExpectUntouched(ReadFdeDisk(L"D"));
    EXPECT_EQ(std::vector<std::string>{std::string("300 CON\t[FDE] [fde_helpers::getDiskEncryptionStatus] Can't "
                                                   "convert removable status: Exception occurred at "
                                                   "connector/encryption/fde_helpers") +
                                       c.second},
              TraceTexts());
  }
}

// Mode 3 is accepted here and gives rule 16, though the full-disk reader refuses it. The time is
// one second past the Unix epoch, so the fraction of the day is shown to survive the conversion.
TEST_F(EncryptionStatusTest, ARemovableDrivesFileLevelStatusRuleAndTime) {
  Encryption()->SetFleDevice(L"USB1", EncryptionDevice{1, 3, kGregorianToFileTime + kFileTimeToUnix + 10000000, 0, 0});
  DiskRead r = ReadFleDrive(L"USB1");
  ASSERT_TRUE(r.read);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(16, r.rule);
  EXPECT_EQ(kFileTimeToUnix + 10000000, Ticks(r.time));
  EXPECT_EQ(std::vector<std::string>{"500 CON\t[FLE] [fle_helpers::getRemovableEncryptionStatus] Device: [USB1], "
                                     "Status: IN PROGRESS, Mode: DECRYPT"},
            TraceTexts());

  // Status and mode are spoiled in turn, and the trace names the one at fault. The out-values keep
  // their presets in both cases.
  const std::pair<EncryptionDevice, const char*> kRefused[] = {
      {EncryptionDevice{1, 4, 9, 0, 0}, "(166): Unsupported removable encryption mode: 4"},
      {EncryptionDevice{9, 1, 9, 0, 0}, "(69): Unsupported encryption status: 9"},
  };
  for (const auto& c : kRefused) {
    framework_->ClearTraceLines();
    Encryption()->SetFleDevice(L"USB1", c.first);
    ExpectUntouched(ReadFleDrive(L"USB1"));
    EXPECT_EQ(std::vector<std::string>{std::string("300 CON\t[FLE] [fle_helpers::getRemovableEncryptionStatus] "
                                                   "Can't convert removable status: Exception occurred at "
                                                   "connector/encryption/fle_helpers") +
                                       c.second},
              TraceTexts());
  }
}

TEST_F(EncryptionStatusTest, AvailabilityAndBootable) {
  Encryption()->SetFdeDevice(L"OK", EncryptionDevice{0, 0, 0, 0, 0});
  // The fourth value is the availability code, where 0 means available, and a fifth value of 1
  // reads as not bootable.
  Encryption()->SetFdeDevice(L"NO", EncryptionDevice{0, 0, 0, 3, 1});
  int32_t code = -5;
  EXPECT_TRUE(fde_helpers::getDiskEncryptionAvailable(L"OK", code));
  EXPECT_EQ(0, code);
  // False comes with two meanings: here the call worked and the code 3 was written, while for an
  // unknown device below the code stays at -5. A caller who needs the reason has to preset the
  // code.
  EXPECT_FALSE(fde_helpers::getDiskEncryptionAvailable(L"NO", code));
  EXPECT_EQ(3, code);
  bool bootable = true;
  EXPECT_TRUE(fde_helpers::getHddBootable(L"NO", bootable));
  EXPECT_FALSE(bootable);
  EXPECT_TRUE(fde_helpers::getHddBootable(L"OK", bootable));
  EXPECT_TRUE(bootable);
  // Only the refused availability is traced. The successful reads, including that of a disk that
  // is not bootable, add no line.
  EXPECT_EQ((std::vector<std::string>{
                "300 CON\t[FDE] [fde_helpers::getDiskEncryptionAvailable] Encryption available flag: 3"}),
            TraceTexts());

  framework_->ClearTraceLines();
  code = -5;
  EXPECT_FALSE(fde_helpers::getDiskEncryptionAvailable(L"UNKNOWN", code));
  EXPECT_EQ(-5, code);
  // The flag is still true from the last good read, so finding it false shows that a failed call
  // clears it, unlike the availability code.
  EXPECT_FALSE(fde_helpers::getHddBootable(L"UNKNOWN", bootable));
  EXPECT_FALSE(bootable);
  EXPECT_EQ((std::vector<std::string>{
                "300 CON\t[FDE] [fde_helpers::getDiskEncryptionAvailable] Can't get encryption available flag: "
                "0x8000004c",
                "300 CON\t[FDE] [fde_helpers::getHddBootable] Can't get encryption availavle flag: 0x8000004c"}),
            TraceTexts());
}

// Each reader with its product call forced to fail, and then with the
// service refused by the locator: false, the out-values as preset, the
// reader's trace.
TEST_F(EncryptionStatusTest, AFailedCallOrARefusedServiceGivesFalse) {
  // Both devices are known and hold valid values, so a false result below can come only from the
  // failure that was forced.
  Encryption()->SetFdeDevice(L"D", EncryptionDevice{3, 1, 0, 0, 0});
  Encryption()->SetFleDevice(L"D", EncryptionDevice{3, 1, 0, 0, 0});
  // The lambdas capture nothing, so they convert to plain function pointers. Each one returns
  // false when its reader failed and left its out-value as expected, which lets a single check in
  // the loop cover both.
  struct ReaderCase {
    const char* op;
    const char* callTrace;
    const char* serviceTrace;
    bool (*read)();
  };
  const ReaderCase kReaders[] = {
      {"fdeservice.6", "300 CON\t[FDE] [fde_helpers::getEncryptionStatus] Can't get encryption status: 0x80000063",
       "300 CON\t[FDE] [fde_helpers::getEncryptionStatus] Can't obtainIFdeServiceProvider interface: 0x80000063",
       [] {
         int32_t s = 77;
         return fde_helpers::getEncryptionStatus(s) || s != 77;
       }},
      {"fdeservice.5", "300 CON\t[FDE] [fde_helpers::getDiskEncryptionStatus] Can't get encryption status: 0x80000063",
       "300 CON\t[FDE] [fde_helpers::getDiskEncryptionStatus] Can't obtainIFdeServiceProvider interface: 0x80000063",
       [] {
         // ExpectUntouched reports its own failures, so the constant false here only satisfies the
         // check in the loop.
         ExpectUntouched(ReadFdeDisk(L"D"));
         return false;
       }},
      {"fdeservice.7",
       "300 CON\t[FDE] [fde_helpers::getDiskEncryptionAvailable] Can't get encryption available flag: 0x80000063",
       "300 CON\t[FDE] [fde_helpers::getDiskEncryptionAvailable] Can't obtainIFdeServiceProvider interface: "
       "0x80000063",
       [] {
         int32_t c = 77;
         return fde_helpers::getDiskEncryptionAvailable(L"D", c) || c != 77;
       }},
      {"fdeservice.9", "300 CON\t[FDE] [fde_helpers::getHddBootable] Can't get encryption availavle flag: 0x80000063",
       "300 CON\t[FDE] [fde_helpers::getHddBootable] Can't obtainIFdeServiceProvider interface: 0x80000063",
       [] {
         // The flag starts as true and has to end as false. This is the one reader here whose
         // failure writes its out-value.
         bool b = true;
         return fde_helpers::getHddBootable(L"D", b) || b;
       }},
      {"flefacade.3", "300 CON\t[FLE] [fle_helpers::getEncryptionStatus] Can't get encryption status: 0x80000063",
       "300 CON\t[FLE] [fle_helpers::getEncryptionStatus] Can't obtain Encryption facade interface: 0x80000063",
       [] {
         int32_t s = 77;
         return fle_helpers::getEncryptionStatus(s) || s != 77;
       }},
      {"flefacade.4",
       "300 CON\t[FLE] [fle_helpers::getRemovableEncryptionStatus] Can't get encryption status: 0x80000063",
       "300 CON\t[FLE] [fle_helpers::getRemovableEncryptionStatus] Can't obtain Encryption facade interface: "
       "0x80000063",
       [] {
         ExpectUntouched(ReadFleDrive(L"D"));
         return false;
       }},
  };
  for (const ReaderCase& c : kReaders) {
    framework_->ClearTraceLines();
    // The service is found and its own call fails, so the trace must be the reader's message about
    // the value.
    framework_->Fail(c.op, velda::Code(0x80000063u));
    EXPECT_FALSE(c.read()) << c.op;
    EXPECT_EQ(std::vector<std::string>{c.callTrace}, TraceTexts()) << c.op;

    framework_->ClearTraceLines();
    // Now the lookup fails before the service can be called. The code is the same in both rounds,
    // so the wording of the trace is what tells the two steps apart.
    framework_->Fail("locator.3", velda::Code(0x80000063u));
    EXPECT_FALSE(c.read()) << c.op;
    EXPECT_EQ(std::vector<std::string>{c.serviceTrace}, TraceTexts()) << c.op;
  }
}

// The locator itself failing (the product is down) gives false, not an
// exception.
TEST_F(EncryptionStatusTest, TheProductDownGivesFalse) {
  // With the product down the locator cannot be obtained, one step earlier than a refused service.
  framework_->SetProductRunning(false);
  int32_t status = 77;
  EXPECT_FALSE(fde_helpers::getEncryptionStatus(status));
  EXPECT_FALSE(fle_helpers::getEncryptionStatus(status));
  EXPECT_EQ(77, status);
  DiskRead r = ReadFdeDisk(L"D");
  ExpectUntouched(r);
  ExpectUntouched(ReadFleDrive(L"D"));
  bool bootable = true;
  EXPECT_FALSE(fde_helpers::getHddBootable(L"D", bootable));
  int32_t code = 9;
  EXPECT_FALSE(fde_helpers::getDiskEncryptionAvailable(L"D", code));
  EXPECT_EQ(9, code);
  const std::vector<std::string> traces = TraceTexts();
  // Six readers leave two lines each: one from the function that looks for the service and one
  // from the reader itself. The pairs follow the order of the calls above, so changing that order
  // moves the indexes used below. The assertion also guards those indexes.
  ASSERT_EQ(12u, traces.size());
  // Comparing the position with 0 checks how the line begins and leaves the text after the colon
  // open.
  EXPECT_EQ(0u, traces[0].find("300 CON\t[FDE] [fde_helpers::getFdeServiceProvider] Can't obtain remote service "
                               "locator: "));
  EXPECT_EQ("300 CON\t[FDE] [fde_helpers::getEncryptionStatus] Can't obtainIFdeServiceProvider interface: 0x8000004b",
            traces[1]);
  EXPECT_EQ(0u, traces[2].find("300 CON\t[FLE] [fle_helpers::getFileEncryptionFacade] Can't obtain remote service "
                               "locator: "));
  EXPECT_EQ("300 CON\t[FLE] [fle_helpers::getEncryptionStatus] Can't obtain Encryption facade interface: 0x8000004b",
            traces[3]);
  // Started again before the fixture's members are destroyed, so that their clean-up meets a
  // running product.
  framework_->SetProductRunning(true);
}

}  // namespace
