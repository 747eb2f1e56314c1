// The product's device control as the connector reaches it: the
// "DeviceControlService" the Task Manager hands out by name, whose slot 6
// fills a cDcDeviceInfoRequest with every device it knows, and the
// framework's timer service (interface id 0xCCD50778, from a service
// locator), which calls a runnable periodically. Slots no caller uses are
// declared reserved so the numbering stays exact.
//
// Threading: the product may be called from any thread; a timer calls its
// runnable on a thread of its own.
#pragma once

#include <cstdint>

#include "ruk/interfaces.h"
#include "sdk/velda/object.h"

class cSerializable;

namespace product {

constexpr char kServiceDeviceControl[] = "DeviceControlService";

class IDeviceControlService : public velda::IObject {
 public:
  virtual velda::result_t DcReserved0() = 0;  // 0
  virtual velda::result_t DcReserved1() = 0;  // 1
  virtual velda::result_t DcReserved2() = 0;  // 2
  virtual velda::result_t DcReserved3() = 0;  // 3
  virtual velda::result_t DcReserved4() = 0;  // 4
  virtual velda::result_t DcReserved5() = 0;  // 5
  // 6: appends every device to the request's vector (a cDcDeviceInfoRequest).
  virtual velda::result_t GetDevices(cSerializable* request) = 0;

 protected:
  ~IDeviceControlService() = default;
};

}  // namespace product

namespace ruk {

struct ITimerService : IObject {
  static constexpr iid_t IID = 0xCCD50778u;
  virtual result_t TimerReserved3() = 0;  // slot 3
  virtual result_t TimerReserved4() = 0;  // slot 4
  // slot 5: calls runnable->Run every periodMs milliseconds until cancelled.
  virtual result_t Start(IRunnable* runnable, uint32_t periodMs) = 0;
  virtual result_t TimerReserved6() = 0;  // slot 6
  // slot 7: stops the calls of the runnable.
  virtual result_t Cancel(IRunnable* runnable) = 0;

 protected:
  ~ITimerService() = default;
};

}  // namespace ruk
