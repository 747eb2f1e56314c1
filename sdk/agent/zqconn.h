// The agent's ZQCONN interfaces: what the management agent calls on the
// connector (the root `ZQCONN::Connector` and the synchronizers it hands out)
// and what the connector calls back on the agent (`ZQCONN::Notifier` and the
// interfaces the agent answers for by name).
//
// Every interface is an abstract class without a virtual destructor whose
// virtual functions are declared in slot order, so that each slot the other
// side calls has exactly the number written beside it. Objects are
// reference-counted (`ZQSTD::ZQBase`) and found by name (`ZQSTD::ZQBaseQI`).
//
// Where the slot of an operation is fixed but its arguments are the agent's
// business (the "reserved" arguments and the unnamed operations of
// `SettingsSynchronizerBase`), this header chooses them once; the connector
// neither reads nor writes such arguments.
//
// Threads: the agent calls these interfaces from its own threads; the
// connector calls the notifier from the agent's thread, the framework's
// threads and its own pool thread. The interfaces themselves carry no lock.
#pragma once

#include <cstdint>

#include "sdk/agent/zqstd.h"

namespace ZQPAR {
class Params;
}  // namespace ZQPAR

namespace ZQSCH {
class Task;
}  // namespace ZQSCH

namespace ZQCONN {

// The agent SDK's precise time: seconds since 1970-01-01 00:00 UTC and
// milliseconds 0 to 999.
struct TimePair {
  int32_t sec;
  int32_t msec;
};
static_assert(sizeof(TimePair) == 8, "the agent's time pair is two 32-bit words");

// Application states passed to `Notifier::ApplicationStateChange` and
// answered by `AppSynchronizer::GetApplicationState`.
enum : int {
  APP_STATE_INACTIVE = 0,
  APP_STATE_RUNNING = 1,
};

// Real-time protection state passed to `Notifier::RtpStateChange` when the
// product goes away. The other protection states (0, 2, 3, 4, 9) and the task
// states (1, 2, 3, 4, 7) are the agent's plain codes, without names.
enum : int {
  APP_RTP_STATE_STOPPED = 1,
};

class SettingsSynchronizer;
class TaskSettingsSynchronizer2;
class TasksSynchronizer;
class AppSynchronizer;
class Notifier;

// The root object handed out by ZQCONN_CreateConnector.
class Connector : public ZQSTD::ZQBaseQI {
 public:
  virtual void GetProductSettingsSynchronizer(SettingsSynchronizer** out) = 0;  // 3
  virtual void GetPolicySettingsSynchronizer(SettingsSynchronizer** out) = 0;   // 4
  virtual void GetTaskSettingsSynchronizer(TaskSettingsSynchronizer2** out) = 0;  // 5
  virtual void GetTasksSynchronizer(TasksSynchronizer** out) = 0;                // 6
  virtual void GetAppSynchronizer(AppSynchronizer** out) = 0;                    // 7
  virtual void StartIntegration(Notifier* notifier) = 0;                         // 8
  virtual bool StopIntegration() = 0;                                            // 9
};

// The agent's callback object. The connector ignores every result; the
// agent's operations therefore return nothing here.
class Notifier : public ZQSTD::ZQBaseQI {
 public:
  virtual void SettingsChange(const wchar_t** names, int count) = 0;       // 3
  virtual void TasksSettingsChange(const wchar_t** names, int count) = 0;  // 4
  virtual void TaskStateChange(const wchar_t* taskId, int taskState, ZQPAR::Params* results,
                               const TimePair* time) = 0;  // 5
  virtual void TaskCompletionChange(const wchar_t* taskId, int percent,
                                    const TimePair* time) = 0;  // 6
  virtual void ApplicationStateChange(int appState, int reserved,
                                      const TimePair* time) = 0;  // 7
  virtual void PublishEvent(const wchar_t* eventType, ZQPAR::Params* event,
                            const TimePair* time) = 0;  // 8
  virtual void ApplicationPropertiesChange(const TimePair* time) = 0;  // 9
  virtual void RtpStateChange(int rtpState, int error) = 0;            // 10
};

// Answered by the agent's notifier for "ZQCONN::NodarVersionInfo".
class NodarVersionInfo : public ZQSTD::ZQBaseQI {
 public:
  virtual uint64_t GetVersion() = 0;  // 3: the agent's 64-bit version
};

// Answered by the agent's notifier for "ZQCONN::ProfileInfo".
class ProfileInfo : public ZQSTD::ZQBaseQI {
 public:
  // 3: the agent's profile values ("ZQCONN_PRFO_ROAMING", bool;
  // "ZQCONN_PRFO_ACTPRX_PORT", int). The Params carries one reference for
  // the caller.
  virtual void GetProfileInfo(ZQPAR::Params** profile) = 0;
};

// The part shared by the settings and task-settings synchronizers. The agent
// declares five operations here that the connector does not serve; their
// arguments are not used by either side of this tree.
class SettingsSynchronizerBase : public ZQSTD::ZQBaseQI {
 public:
  virtual void ReservedOperation3() = 0;   // 3: not implemented by the connector
  virtual void ReservedOperation4() = 0;   // 4: not implemented by the connector
  virtual void ReservedOperation5() = 0;   // 5: not implemented by the connector
  virtual void ReservedOperation6() = 0;   // 6: not implemented by the connector
  virtual long ReservedOperation7() = 0;   // 7: answered with 0
};

// Settings sections (the product's own, or the policy's).
class SettingsSynchronizer : public SettingsSynchronizerBase {
 public:
  virtual void GetSectionsList(ZQSTD::TYWSTRARR& sections) = 0;  // 8
  virtual void GetSection(const wchar_t* section, long reserved,
                          ZQPAR::Params** params) = 0;  // 9
  virtual void PutSection(const wchar_t* section, ZQPAR::Params* params,
                          ZQPAR::Params** unused) = 0;  // 10
  virtual bool DeleteSection(const wchar_t* section) = 0;  // 11
};

// Answered by the policy settings synchronizer for "ZQCONN::SettingsModifier".
class SettingsModifier : public ZQSTD::ZQBaseQI {
 public:
  virtual void ModifySettings(ZQPAR::Params* modification) = 0;  // 3
};

// Tasks and their settings.
class TaskSettingsSynchronizer : public SettingsSynchronizerBase {
 public:
  virtual void GetTasksList(ZQSTD::TYWSTRARR& tasks) = 0;  // 8
  virtual void GetTask(const wchar_t* taskId, wchar_t** taskType, ZQSCH::Task** task,
                       ZQPAR::Params** params, ZQPAR::Params** info) = 0;  // 9
  virtual void PutTask(const wchar_t* taskId, const wchar_t* taskType, ZQSCH::Task* task,
                       ZQPAR::Params* params, ZQPAR::Params* info, ZQPAR::Params** unusedParams,
                       ZQPAR::Params** remainingInfo) = 0;  // 10
  virtual bool DeleteTask(const wchar_t* taskId) = 0;      // 11
  virtual long ReservedOperation12() = 0;                  // 12: answered with 0
};

class TaskSettingsSynchronizer2 : public TaskSettingsSynchronizer {
 public:
  // 13: a new task id, allocated with ZQSTD_AllocWSTR; the caller frees it.
  virtual wchar_t* GetNewTaskId(const wchar_t* taskType) = 0;
};

// The states of the product's tasks.
class TasksSynchronizer : public ZQSTD::ZQBaseQI {
 public:
  virtual void GetTaskStatus(const wchar_t* taskId, int& taskState, void* reserved1,
                             void* reserved2) = 0;  // 3
  virtual void GetTaskCompletion(const wchar_t* taskId, int& percent,
                                 void* reserved) = 0;       // 4
  virtual void SendTaskAction(const wchar_t* taskId, int action) = 0;  // 5
};

// The application: state, statistics, actions, properties, protection state.
// Also the hub through which the agent asks for the connector's further
// interfaces by name.
class AppSynchronizer : public ZQSTD::ZQBaseQI {
 public:
  virtual void GetApplicationState(int& appState, void* reserved1, void* reserved2) = 0;  // 3
  virtual void GetAppStatistics(void* reserved, ZQPAR::Params** statistics) = 0;          // 4
  virtual void SendAppAction(int action, void* reserved) = 0;                              // 5
  virtual void GetApplicationProperties(ZQPAR::Params** properties) = 0;                   // 6
  virtual void GetRtpState(int& rtpState, int& error) = 0;                                 // 7
};

}  // namespace ZQCONN
