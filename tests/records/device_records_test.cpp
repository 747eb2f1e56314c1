// The device and vulnerability-id records.
#include "common/records/device_records.h"

#include <gtest/gtest.h>

#include "tests/records/records_fixture.h"

namespace qvr::test {
namespace {

class DeviceRecordsTest : public RecordsTest {
 protected:
  static void AddDevices(cDcDeviceInfoRequest& request, const wchar_t* prefix, int count) {
    for (int i = 0; i < count; ++i) {
      cDcDeviceInfo* device = request.devices.push_back();
      ASSERT_NE(nullptr, device);
      device->deviceClass = static_cast<uint32_t>(i);
      device->deviceId.assign((std::wstring(prefix) + std::to_wstring(i)).c_str());
      device->description.assign(L"description");
    }
  }
};

TEST_F(DeviceRecordsTest, ThreeDevicesOverFiveLeaveThreeIndependentCopies) {
  // Taken before the lists exist and compared after both are gone, so a string lost by the
  // assignment shows as an extra block.
  const size_t before = HeapBlocks();
  {
    cDcDeviceInfoRequest three, five;
    AddDevices(three, L"new", 3);
    AddDevices(five, L"old", 5);
    // Assigning 3 devices over 5 has to drop the last two and overwrite the first three.
    EXPECT_EQ(0, five.Assign(&three, true, false));
    ASSERT_EQ(3u, five.devices.size());
    for (uint32_t i = 0; i < 3; ++i) {
      EXPECT_EQ(L"new" + std::to_wstring(i), Text(five.devices[i].deviceId));
      // Equal text in separate buffers; sharing one would let a change here reach the source and
      // free it twice.
      EXPECT_NE(three.devices[i].deviceId.m_buffer, five.devices[i].deviceId.m_buffer);
    }
    five.devices[0].deviceId.assign(L"mine");
    EXPECT_EQ(L"new0", Text(three.devices[0].deviceId));
  }
  EXPECT_EQ(before, HeapBlocks());
}

TEST_F(DeviceRecordsTest, DevicesMoveWhenTheListGrows) {
  // A move that could throw midway would leave the list half in the old and half in the new
  // storage.
  static_assert(std::is_nothrow_move_constructible_v<cDcDeviceInfo>);
  cDcDeviceInfoRequest request;
  AddDevices(request, L"id", 2);
  const wchar_t* buffer = request.devices[0].deviceId.m_buffer;
  AddDevices(request, L"more", 1);  // grows from 2 to 6
  // The same buffer address shows that the string was moved along with its device; a copy would
  // have its own buffer.
  EXPECT_EQ(buffer, request.devices[0].deviceId.m_buffer);
  EXPECT_EQ(L"id0", Text(request.devices[0].deviceId));
}

TEST_F(DeviceRecordsTest, IdsCopyWholeAndTakeNoOtherList) {
  cVulnerabilityInfoIDs ids;
  ids.ids.push_back()->assign(L"CVE-1");
  ids.ids.push_back()->assign(L"CVE-2");
  cVulnerabilityInfoIDs copy;
  EXPECT_EQ(0, copy.Assign(&ids, false, false));
  ASSERT_EQ(2u, copy.ids.size());
  EXPECT_EQ(L"CVE-2", Text(copy.ids[1]));
}

}  // namespace
}  // namespace qvr::test
