// The simulated agent's callback object: a ZQCONN::Notifier that records
// every call the connector makes on it, with deep copies of the arguments
// (texts copied, Params cloned, times kept), and the two interfaces the agent
// answers for by name ("ZQCONN::NodarVersionInfo", "ZQCONN::ProfileInfo")
// with values a test configures.
//
// A test can make any slot (2 to 10) raise an agent error, and wait, in real
// time and with a bound, until the recorded calls satisfy a condition.
//
// Lifetime: the notifier is owned by whoever created it (a test or the
// demo); the connector keeps its pointer without a reference. AddRef/Release
// only count. The answered interfaces live as long as the notifier.
//
// Threads: any thread may call the notifier and the test's members at once.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sdk/agent/zqconn.h"
#include "sdk/agent/zqpar.h"

namespace qvr::testbed::agent {

// One call on the notifier. Only the fields of the called slot are set.
struct NotifierCall {
  int slot = 0;                     // 2 QueryInterface ... 10 RtpStateChange
  std::string operation;            // "SettingsChange", ...
  std::string interfaceName;        // QueryInterface: the name asked for
  std::vector<std::wstring> names;  // SettingsChange, TasksSettingsChange
  int count = 0;                    // the count passed with the names
  std::wstring text;                // task id or event type name
  bool textWasNull = false;
  int value1 = 0;  // state, percent, protection state
  int value2 = 0;  // second int (reserved word, error)
  // A clone of the Params passed (null when none was), released when the last
  // copy of the record goes.
  std::shared_ptr<ZQPAR::Params> params;
  bool hasTime = false;
  ZQCONN::TimePair time{0, 0};
};

class RecordingNotifier final : public ZQCONN::Notifier {
 public:
  RecordingNotifier();
  ~RecordingNotifier();
  RecordingNotifier(const RecordingNotifier&) = delete;
  RecordingNotifier& operator=(const RecordingNotifier&) = delete;

  // ZQSTD::ZQBaseQI
  long AddRef() override;
  long Release() override;
  bool QueryInterface(const char* name, void** ppObject) override;
  // ZQCONN::Notifier
  void SettingsChange(const wchar_t** names, int count) override;
  void TasksSettingsChange(const wchar_t** names, int count) override;
  void TaskStateChange(const wchar_t* taskId, int taskState, ZQPAR::Params* results,
                       const ZQCONN::TimePair* time) override;
  void TaskCompletionChange(const wchar_t* taskId, int percent, const ZQCONN::TimePair* time) override;
  void ApplicationStateChange(int appState, int reserved, const ZQCONN::TimePair* time) override;
  void PublishEvent(const wchar_t* eventType, ZQPAR::Params* event, const ZQCONN::TimePair* time) override;
  void ApplicationPropertiesChange(const ZQCONN::TimePair* time) override;
  void RtpStateChange(int rtpState, int error) override;

  // --- what a test steers and reads ---

  // Answer "ZQCONN::NodarVersionInfo" with this version (not answered until set).
  void SetNodarVersion(uint64_t version);
  void ClearNodarVersion();
  // Answer "ZQCONN::ProfileInfo" with a clone of these values (not answered
  // until set; null answers with an empty Params).
  void SetProfileInfo(ZQPAR::Params* profile);
  void ClearProfileInfo();
  // From now on every call of the slot records itself and then raises the
  // agent error `code` (module "ZQSTD"); kNullError throws a null error
  // pointer instead; 0 stops that.
  static constexpr long kNullError = -1;
  void ThrowFromSlot(int slot, long code);
  // From now on the answered interface's own operation (GetVersion,
  // GetProfileInfo) raises the agent error `code` (module "ZQSTD"); 0 stops
  // that.
  void ThrowFromVersionInfo(long code);
  void ThrowFromProfileInfo(long code);
  // References the connector holds on the answered interfaces now.
  long VersionInfoReferences();
  long ProfileInfoReferences();

  // Runs after every PublishEvent is recorded, on the publishing thread, as
  // an agent that acts on the event would (null: none).
  void OnPublish(std::function<void()> hook);
  // Runs after every call is recorded (and before a scripted error is
  // raised), on the calling thread, as an agent that blocks or acts inside
  // its notifier would (null: none).
  void OnCall(std::function<void(const NotifierCall&)> hook);
  // While on, every call is counted as late: a test raises it when the
  // agent must hear nothing more (after a stop has returned).
  void CountLateCalls(bool on);
  size_t LateCalls();

  // Copies of the recorded calls (a copy shares the record's Params clone).
  std::vector<NotifierCall> Calls();
  std::vector<NotifierCall> CallsOf(const std::string& operation);
  // Waits in real time, at most timeoutMs, until the condition holds for the
  // recorded calls. Returns whether it does.
  bool WaitFor(const std::function<bool(const std::vector<NotifierCall>&)>& condition, unsigned timeoutMs = 10000);
  // Drops the records.
  void Clear();
  long References();

 private:
  class VersionInfo;
  class ProfileInfoImpl;

  void Record(NotifierCall call);

  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<NotifierCall> m_calls;
  std::map<int, long> m_throws;
  long volatile m_refCount = 1;
  VersionInfo* m_versionInfo;
  ProfileInfoImpl* m_profileInfo;
  std::mutex m_publishHookLock;
  std::function<void()> m_publishHook;
  std::function<void(const NotifierCall&)> m_callHook;
  bool m_countingLate = false;
  size_t m_lateCalls = 0;
  bool m_answerVersion = false;
  bool m_answerProfile = false;
};

}  // namespace qvr::testbed::agent
