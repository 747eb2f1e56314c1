#include "connector/entry/tasks_synchronizer.h"

#include "common/barriers.h"
#include "common/converter.h"
#include "common/records/profile_records.h"
#include "common/reference_address.h"
#include "connector/product_link/product_connector.h"
#include "connector/product_link/profile_messages.h"
#include "connector/tasks/mds_helpers.h"

namespace {

constexpr int kHiddenModifyTaskState = 1;

// The task id as the product names its profile; a null id gives a null
// name, which names the whole profile tree.
struct NarrowId {
  explicit NarrowId(const wchar_t* id) : text(ConverterW2A(id)), isNull(id == nullptr) {}
  const char* get() const { return isNull ? nullptr : text.c_str(); }
  std::string text;
  bool isNull;
};

const wchar_t* IdText(const wchar_t* id) { return id != nullptr ? id : L""; }

}  // namespace

bool CTasksSynchronizerImpl::QueryInterface(const char* name, void** ppObject) {
  return qvr::barriers::RaiseToAgent([&] {
    return QueryInterfaceByName(name, ppObject, {{"ZQSTD::ZQBaseQI", this}, {"ZQCONN::TasksSynchronizer", this}});
  });
}

void CTasksSynchronizerImpl::GetTaskStatus(const wchar_t* taskId, int& taskState, void*, void*) {
  qvr::barriers::RaiseToAgent([&] {
    if (qvr::ReferenceAddress(taskState) == nullptr) QVR_RAISE_INVALID_ARGUMENT("taskState");
    const auto linkHold = RequireProductLink();
    // The state goes out only with an answer: a raised error leaves it.
    cProfileBase profile;
    const NarrowId name(taskId);
    if (!m_pConnector->GetProfileInfo(name.get(), &profile)) {
      Trace(g_root, 400, "CON\tCTasksSynchronizerImpl::GetTaskStatus. invalid task id: %S", IdText(taskId));
      QVR_RAISE_AGENT_ERROR(m_pConnector->IsTaskManagerAlive() ? ZQSTDERR_OBJECT_NOT_FOUND
                                                               : ZQSTDERR_PRODUCT_UNAVAILABLE);
    }
    const int state =
        mds_helpers::isModifyTaskHiddenState(profile) ? kHiddenModifyTaskState : ProfileStateToTaskState(profile.state);
    taskState = state;
    Trace(g_root, 400, "CON\tCTasksSynchronizerImpl::GetTaskStatus. %S, product: %08x, ty: %08x", IdText(taskId),
          profile.state, static_cast<uint32_t>(state));
  });
}

void CTasksSynchronizerImpl::GetTaskCompletion(const wchar_t* taskId, int& percent, void*) {
  qvr::barriers::RaiseToAgent([&] {
    if (qvr::ReferenceAddress(percent) == nullptr) QVR_RAISE_INVALID_ARGUMENT("percent");
    const auto linkHold = RequireProductLink();
    percent = -1;
    cProfile profile(0);
    const NarrowId name(taskId);
    // A failed read is no error: the agent is told -1.
    if (m_pConnector->QueryProfileInfo(name.get(), &profile)) percent = m_pConnector->GetProfileCompletion(profile);
    Trace(g_root, 400, "CON\tCTasksSynchronizerImpl::GetTaskCompletion. %S, progress %d%%", IdText(taskId), percent);
  });
}

void CTasksSynchronizerImpl::SendTaskAction(const wchar_t* taskId, int action) {
  qvr::barriers::RaiseToAgent([&] {
    // A null id names the whole profile tree: no action is sent to all tasks
    // at once.
    if (taskId == nullptr) QVR_RAISE_INVALID_ARGUMENT("taskId");
    const auto linkHold = RequireProductLink();
    m_pConnector->SendTaskAction(taskId, action);
  });
}
