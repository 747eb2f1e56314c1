// The Task Manager access (task_manager_access.h), and the link's own use
// of it to start and stop the product, with three small helpers of the
// message and event code.
#include "connector/product_link/task_manager_access.h"

#include <windows.h>

#include <array>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "common/clock.h"
#include "common/method_trace.h"
#include "common/records/framework_binding.h"
#include "common/records/message_records.h"
#include "common/records/profile_records.h"
#include "connector/packers/temp_file_holder.h"
#include "connector/product_link/product_connector.h"
#include "ruk/result.h"
#include "sdk/agent/zqstd.h"
#include "sdk/product/task_manager.h"

namespace {

constexpr DWORD kStopWaitMs = 1800000;

product::ITaskManager* AsTaskManager(velda::IObject* proxy) { return static_cast<product::ITaskManager*>(proxy); }
const wchar_t* TextOrEmpty(const cRecString& text) { return text.m_buffer != nullptr ? text.c_str() : L""; }

// How each service of a set is asked for: by name, for whom (the link's
// receiver, the Task Manager itself, or no one), and the trace of a failure
// (none for the crypto helper).
enum class Requester { kReceiver, kTaskManager, kNone };
struct ServiceFetch {
  const char* name;
  Requester requester;
  const char* failure;
  const char* giveBack;
};
const ServiceFetch kServiceFetches[link_services::ServiceSet::kSlotCount] = {
    {product::kServiceQuarantine, Requester::kReceiver,
     "CON\tCProductConnector::QbGetService. Can't get sid_TM_QUARANTINE service: %terr",
     "CON\tCProductConnector::OnDisconnect. ReleaseService - m_pQuarantine"},
    {product::kServiceCryptoHelper, Requester::kNone, nullptr,
     "CON\tCProductConnector::OnDisconnect. ReleaseService - m_pCrHelp"},
    {product::kServiceNds, Requester::kTaskManager,
     "CON\tCProductConnector::NDSGetService. Can't get sid_TM_NDS service: %terr",
     "CON\tCProductConnector::OnDisconnect. ReleaseService - m_pNDS"},
    {product::kServiceProductServices, Requester::kTaskManager,
     "CON\tCProductConnector::GetProductServices. Can't get product service: %terr",
     "CON\tCProductConnector::OnDisconnect. ReleaseService - m_pProductServices"},
    // Nothing asks for the report service; a set gives it back all the same.
    {nullptr, Requester::kNone, nullptr, "CON\tCProductConnector::OnDisconnect. ReleaseService - m_pReport"},
};

}  // namespace

namespace product_link {

TaskManagerAccess::TaskManagerAccess(CVeldaLoader& loader, const AutoObject& receiver)
    : m_loader(loader), m_receiver(receiver), m_proxy(&loader) {}

bool TaskManagerAccess::HasProxy() {
  std::shared_lock<qvr::SharedLock> hold(m_lock);
  return m_proxy.m_pProxy != nullptr;
}

void TaskManagerAccess::Publish(velda::IObject* proxy) {
  std::unique_lock<qvr::SharedLock> hold(m_lock);
  m_proxy.m_pProxy = proxy;
}

void TaskManagerAccess::Release() {
  ReleaseProxyOnly();
  std::unique_lock<qvr::SharedLock> hold(m_lock);
  // Without a root the name block cannot be given back and stays where it is.
  m_proxy.Release();
}

bool TaskManagerAccess::StopProduct() {
  return WithTaskManager([&](product::ITaskManager* tm) {
    if (tm == nullptr) return false;
    tm->StopProduct(0);
    return true;
  });
}

velda::result_t TaskManagerAccess::WithNamedService(const char* name, const std::function<void(velda::IObject*)>& use) {
  return WithTaskManager([&](product::ITaskManager* tm) -> velda::result_t {
    if (tm == nullptr) return velda::kErrNotInitialized;
    velda::IObject* service = nullptr;
    const velda::result_t got = tm->GetService(0, nullptr, name, &service, 0);
    if (got < 0 || service == nullptr) return got;
    // Given back on every path, also when the use throws.
    struct GiveBack {
      product::ITaskManager* tm;
      velda::IObject* service;
      ~GiveBack() { tm->ReleaseService(0, service); }
    } giveBack{tm, service};
    use(service);
    return got;
  });
}

bool TaskManagerAccess::IsTaskManagerAlive() {
  return WithTaskManager([&](product::ITaskManager* tm) {
    return tm != nullptr && m_loader.m_api.IsObjectProxyAlive != nullptr &&
           velda::Succeeded(m_loader.m_api.IsObjectProxyAlive(tm));
  });
}

bool TaskManagerAccess::GetProfileInfo(const char* name, cSerializable* record) {
  return WithTaskManager([&](product::ITaskManager* tm) {
    if (tm == nullptr) {
      Trace(g_root, 300, "CON\tTaskManagerAccess::GetProfileInfo(%s). Task Manager is NULL!", name);
      return false;
    }
    const velda::result_t r = tm->GetProfileInfo(name, record);
    if (velda::Failed(r)) {
      Trace(g_root, 300, "CON\tCProductConnector::GetProfileInfo. Failed to get profile %s info: %terr", name, r);
      return false;
    }
    return true;
  });
}

bool TaskManagerAccess::QueryProfileInfo(const char* name, cSerializable* record) {
  return WithTaskManager(
      [&](product::ITaskManager* tm) { return tm != nullptr && velda::Succeeded(tm->GetProfileInfo(name, record)); });
}

bool TaskManagerAccess::SetProfileInfo(const char* name, const cSerializable* record) {
  return WithTaskManager([&](product::ITaskManager* tm) {
    if (tm == nullptr) return false;
    const velda::result_t r = tm->SetProfileInfo(name, record, m_receiver.get(), 0);
    if (velda::Failed(r)) {
      Trace(g_root, 300, "CON\tCProductConnector::SetProfileInfo. Failed to save profile %s. Error = %terr", name, r);
      return false;
    }
    return true;
  });
}

velda::result_t TaskManagerAccess::AddProfile(const cProfileBase* profile, uint32_t flags) {
  const velda::result_t r = WithTaskManager([&](product::ITaskManager* tm) {
    return tm == nullptr ? velda::kErrNoTaskManager : tm->AddProfile(0, profile, flags, m_receiver.get());
  });
  Trace(g_root, 400, "CNV\tCProductConnector::AddProfile. done (%terr). %S %S", r, TextOrEmpty(profile->name),
        TextOrEmpty(profile->displayName));
  return r;
}

bool TaskManagerAccess::DeleteProfile(const char* name) {
  return WithTaskManager([&](product::ITaskManager* tm) {
    return tm != nullptr && velda::Succeeded(tm->DeleteProfile(name, m_receiver.get()));
  });
}

bool TaskManagerAccess::GetProfileState(const char* name, uint32_t* state) {
  *state = 0;
  cProfileBase profile;
  if (!GetProfileInfo(name, &profile)) return false;
  *state = profile.state;
  return true;
}

link_services::ServiceUse TaskManagerAccess::UseService(link_services::ServiceSet::Slot slot, bool fetch) {
  // The product may deliver inside its own call, and the delivery may need
  // the Task Manager lock: the lookup runs under the shared hold only, and
  // of two first uses at once the second gives its service back. The use
  // itself holds the set, not the lock.
  std::shared_lock<qvr::SharedLock> hold(m_lock);
  product::ITaskManager* tm = AsTaskManager(m_proxy.m_pProxy);
  if (tm == nullptr) return {};
  std::shared_ptr<link_services::ServiceSet> set;
  {
    qvr::LockGuard fields(m_servicesLock);
    if (!m_services) m_services = std::make_shared<link_services::ServiceSet>();
    set = m_services;
  }
  link_services::InFlightCalls::Hold use = set->Enter();
  if (!use) return {};
  velda::IObject* service = set->Get(slot);
  const ServiceFetch& how = kServiceFetches[slot];
  if (service == nullptr && fetch && how.name != nullptr) {
    velda::IObject* requester = how.requester == Requester::kReceiver      ? m_receiver.get()
                                : how.requester == Requester::kTaskManager ? tm
                                                                           : nullptr;
    velda::IObject* fetched = nullptr;
    const velda::result_t r = tm->GetService(0, requester, how.name, &fetched, 0);
    if (fetched == nullptr) {
      if (how.failure != nullptr) Trace(g_root, 200, how.failure, r);
      service = set->Get(slot);
    } else {
      service = set->Keep(slot, fetched);
      if (service != fetched) tm->ReleaseService(0, fetched);
    }
  }
  if (service == nullptr) return {};
  return link_services::ServiceUse(std::move(set), std::move(use), service);
}

void TaskManagerAccess::ShutServices() {
  qvr::LockGuard fields(m_servicesLock);
  if (m_services) m_services->Shut();
}

void TaskManagerAccess::GiveBackServices(bool proxyToo) {
  // The set is shut first, so no use starts on it; with the proxy it is
  // taken out under the same exclusive hold, so no set fetched afterwards
  // can outlive the proxy it came from. Without the proxy it stays in place
  // while it drains, so a use asked for meanwhile fails rather than fetch a
  // new set. No product call runs under the exclusive hold, and the drain
  // waits with no lock held: a use in flight may need any lock to end.
  std::shared_ptr<link_services::ServiceSet> set;
  velda::IObject* proxy = nullptr;
  {
    std::unique_lock<qvr::SharedLock> exclusive(m_lock, std::defer_lock);
    if (proxyToo) exclusive.lock();
    qvr::LockGuard fields(m_servicesLock);
    set = m_services;
    if (set) set->Shut();
    if (proxyToo) {
      m_services.reset();
      proxy = std::exchange(m_proxy.m_pProxy, nullptr);
    }
  }
  std::array<velda::IObject*, link_services::ServiceSet::kSlotCount> services{};
  if (set) services = set->ShutAndDrain();
  if (!proxyToo) {
    qvr::LockGuard fields(m_servicesLock);
    if (m_services == set) m_services.reset();
  }
  // Only the connector task and shutdown let the proxy go, and this runs on
  // one of them: a proxy still published stays valid here.
  std::shared_lock<qvr::SharedLock> hold(m_lock, std::defer_lock);
  if (!proxyToo) {
    hold.lock();
    proxy = m_proxy.m_pProxy;
  }
  product::ITaskManager* tm = AsTaskManager(proxy);
  for (size_t slot = 0; slot < services.size(); ++slot) {
    if (services[slot] == nullptr) continue;
    Trace(g_root, 400, kServiceFetches[slot].giveBack);
    if (tm != nullptr) tm->ReleaseService(0, services[slot]);
  }
  if (proxyToo && proxy != nullptr && m_loader.m_api.ReleaseObjectProxy != nullptr)
    m_loader.m_api.ReleaseObjectProxy(proxy);
  // A service given back closes the IOs opened under it, and with them the
  // temporary files whose IO did not close.
  DeleteTempFilesLeftOpen();
}

bool TaskManagerAccess::CryptString(cRecString& text, bool second, bool third) {
  if (text.empty()) return true;
  // The helper is asked for only while the product answers.
  const link_services::ServiceUse helper = UseService(link_services::ServiceSet::kCryptoHelper, IsTaskManagerAlive());
  if (!helper) return false;
  const uint32_t flags = (second ? 0u : 1u) | (third ? 4u : 0u);
  // No write-back target: one side of the transform is a clear password, so
  // the text is copied back here and every buffer that held either form is
  // wiped before it goes back to the heap. A failed transform leaves the
  // caller's text as it was.
  cSerString wrapper;
  if (wrapper.text.assign(text, 0, qvr::records::kWholeText) < 0) {
    SecureClear(wrapper.text);
    return false;
  }
  velda::result_t r = static_cast<product::ICryptoHelper*>(helper.get())->CryptString(&wrapper, flags);
  if (velda::Succeeded(r)) {
    SecureClear(text);
    if (text.assign(wrapper.text, 0, qvr::records::kWholeText) < 0) r = velda::kErrOutOfMemory;
  }
  SecureClear(wrapper.text);
  return velda::Succeeded(r);
}

}  // namespace product_link

bool CProductConnector::SetProductState(bool start) {
  if (start) {
    if (m_loader.m_api.RunProductProgram == nullptr) return false;
    const velda::result_t first = m_loader.m_api.RunProductProgram(-1, "qvr.exe", "-s", 0, 0, 0, 0);
    m_loader.m_api.RunProductProgram(-3, "qvr.exe", "-gui", 0, 0, 0, 0);
    return velda::Succeeded(first);
  }
  const bool stopped = m_taskManagerAccess.StopProduct();
  // Without a Task Manager nothing can end a connection, so nothing would
  // ever set the event: waiting would only cost the caller 30 minutes.
  if (!stopped) return true;
  if (m_disconnectEvent.valid()) {
    // A stop of integration or of the link ends the wait too: nothing would
    // disconnect any more, and the stop waits for this call.
    const HANDLE ends[3] = {m_disconnectEvent.get(), m_memberCalls.ClosingEvent(), m_watchWake.get()};
    const DWORD waited = qvr::GetClock().WaitForObjects(3, ends, FALSE, kStopWaitMs);
    const velda::result_t r = waited < WAIT_OBJECT_0 + 3 ? 0
                              : waited == WAIT_TIMEOUT
                                  ? 1
                                  : static_cast<velda::result_t>(ruk::Win32ErrorToResult(::GetLastError()));
    if (velda::Failed(r) || r == 1) {
      TRACE_METHOD(300, "CON", "CProductConnector::SetProductState", L"Failed to wait for disconnected event: 0x%x",
                   static_cast<uint32_t>(r));
    }
  } else {
    TRACE_METHOD(300, "CON", "CProductConnector::SetProductState", L"Erorr: m_disconnectEvent is invalid");
  }
  return true;
}

velda::result_t WaitOnEvent(const qvr::UniqueHandle& event, DWORD timeoutMs) {
  switch (qvr::GetClock().WaitForObject(event.get(), timeoutMs)) {
    case WAIT_OBJECT_0:
      return 0;
    case WAIT_TIMEOUT:
      return 1;
    case WAIT_ABANDONED:
      return velda::kErrWaitAbandoned;
    default:
      return static_cast<velda::result_t>(ruk::Win32ErrorToResult(::GetLastError()));
  }
}

ZQCONN::TimePair GetSystemStartTime() {
  long seconds = -1;
  long milliseconds = 0;
  ZQSTD_GetPreciseTime(&seconds, &milliseconds);
  LARGE_INTEGER counter;
  LARGE_INTEGER frequency;
  if (::QueryPerformanceCounter(&counter) && ::QueryPerformanceFrequency(&frequency) && frequency.QuadPart != 0) {
    seconds -= static_cast<long>(static_cast<uint32_t>(counter.QuadPart / frequency.QuadPart));
  }
  return ZQCONN::TimePair{static_cast<int32_t>(seconds), static_cast<int32_t>(milliseconds)};
}

void FormatHex128(const uint8_t (&value)[16], wchar_t* out) {
  static const wchar_t kDigits[] = L"0123456789ABCDEF";
  for (int i = 0; i < 16; ++i) {
    const uint8_t byte = value[15 - i];
    out[2 * i] = kDigits[byte >> 4];
    out[2 * i + 1] = kDigits[byte & 0xF];
  }
  out[32] = L'\0';
}
