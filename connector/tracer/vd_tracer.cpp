#include "connector/tracer/vd_tracer.h"

#include <cstring>
#include <cwchar>
#include <string>

#include "common/barriers.h"
#include "common/clock.h"
#include "common/records/framework_binding.h"
#include "connector/tracer/trace_files.h"
#include "connector/tracer/trace_settings.h"
#include "sdk/velda/api.h"
#include "sdk/velda/ids.h"
#include "sdk/velda/root.h"

static_assert(sizeof(void*) == sizeof(uint32_t), "the ring words hold addresses");

namespace {

// The tracer that receives the framework's output callback. Read and
// written under g_activeLock, which the callback holds for the whole line,
// so a tracer being destroyed is never entered after it was taken off.
cVdTracer* g_activeTracer = nullptr;
qvr::Lock g_activeLock;

constexpr uint32_t kRingStartLevel = 17;
constexpr uint32_t kRingStopLevel = 18;
constexpr uint32_t kRingMaxLevel = 500;
constexpr uint32_t kRingReservation = 0xA00000;
constexpr uint32_t kRingCommitStep = 0x10000;
constexpr DWORD kMutexWaitMs = 2000;
constexpr DWORD kModuleNameChars = 520;
constexpr uint32_t kDefaultMaxLevel = 500;

std::string Narrow(const wchar_t* text) {
  int bytes = ::WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return std::string();
  std::string out(static_cast<size_t>(bytes), '\0');
  ::WideCharToMultiByte(CP_ACP, 0, text, -1, &out[0], bytes, nullptr, nullptr);
  out.resize(static_cast<size_t>(bytes) - 1);
  return out;
}

}  // namespace

cVdTracer::cVdTracer()
    : m_bScramble(0),
      m_bFileEnable(0),
      m_bDebugEnable(0),
      m_ringCount(0),
      m_fileMaxLevel(kDefaultMaxLevel),
      m_debugMaxLevel(kDefaultMaxLevel),
      m_ringMaxLevel(kDefaultMaxLevel),
      m_ringBase(0),
      m_ringWrite(0),
      m_ringCommitted(0),
      m_ringReserved(0),
      m_fileName() {}

cVdTracer::~cVdTracer() {
  {
    // The framework may still hold the callback when Deinit was skipped: it
    // must find no tracer rather than a destroyed one. Taking the lock waits
    // for a line the callback is writing through this tracer.
    qvr::LockGuard guard(g_activeLock);
    if (g_activeTracer == this) g_activeTracer = nullptr;
  }
  Close();
}

velda::result_t cVdTracer::Init(HMODULE module, BOOL shortName, const wchar_t* prefix) {
  if (!g_root) return velda::kErrUnspecified;

  wchar_t path[kModuleNameChars + 1] = {};
  ::GetModuleFileNameW(module, path, kModuleNameChars);
  path[kModuleNameChars] = 0;
  const wchar_t* slash = wcsrchr(path, L'\\');
  std::wstring tag = slash ? slash + 1 : path;
  if (prefix && *prefix) tag = std::wstring(prefix) + L"." + tag;

  uint32_t level;
  {
    // A line in flight (a tracer registered before) finishes with the old
    // file and limits.
    qvr::LockGuard guard(m_outputLock);
    ReadSettings();
    level = m_ringCount == 0 ? kRingStopLevel : m_ringMaxLevel;
    if (m_bDebugEnable && m_debugMaxLevel > level) level = m_debugMaxLevel;
    if (m_bFileEnable) {
      CloseFile();
      m_bScramble = trace_settings::ReadScrambleFlag() ? 1 : 0;
      OpenFile(tag.c_str(), shortName);
      if (m_fileMaxLevel > level) level = m_fileMaxLevel;
    }
  }

  {
    qvr::LockGuard guard(g_activeLock);
    g_activeTracer = this;
  }
  velda::ISystem* system = velda::System(g_root);
  velda::TraceOutputFn callback = &OutputCallback;
  velda::result_t result =
      system->PropertySetDword(velda::kPropTraceOutput, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(callback)));
  if (velda::Succeeded(result)) result = system->TraceLevelSet(velda::kTraceLevelSetOp, level, 0);

  if (velda::Succeeded(result)) {
    // The format prints a narrow text: hand it the module name in the
    // system's narrow code page.
    std::string name = Narrow(path);
    Trace(g_root, 400, "Trc\t===================================");
    Trace(g_root, 400, "Trc\tTracer for '%s' started", name.c_str());
    Trace(g_root, 400, "Trc\t===================================");
  } else {
    Trace(g_root, 300, "Trc\tVdTracer failed to start (%terr)", result);
  }
  return result;
}

void cVdTracer::ReadSettings() {
  trace_settings::TraceSettings settings;
  settings.fileEnable = m_bFileEnable;
  settings.debugEnable = m_bDebugEnable;
  settings.fileMaxLevel = m_fileMaxLevel;
  settings.debugMaxLevel = m_debugMaxLevel;
  trace_settings::ReadTraceSettings(settings);
  m_bFileEnable = settings.fileEnable;
  m_bDebugEnable = settings.debugEnable;
  m_fileMaxLevel = settings.fileMaxLevel;
  m_debugMaxLevel = settings.debugMaxLevel;
}

void cVdTracer::OpenFile(const wchar_t* moduleTag, BOOL shortName) {
  m_fileName[0] = 0;
  wchar_t folder[MAX_PATH] = {};
  // Without a writable folder there is no file: a name without a folder
  // would land in whatever the current directory happens to be.
  if (!trace_files::FindTraceFolder(folder, MAX_PATH)) return;

  SYSTEMTIME now = {};
  qvr::GetClock().LocalTime(&now);
  trace_files::BuildTraceFileName(m_fileName, MAX_PATH, folder, trace_files::ReadProductVersionInfo(), shortName != 0,
                                  now, ::GetCurrentProcessId(), moduleTag, m_bScramble ? L"log.enc1" : L"log");
  m_hFile.reset(::CreateFileW(m_fileName, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!m_hFile) {
    m_fileName[0] = 0;
    return;
  }
  // Every writer of the same file shares the mutex named after it.
  const wchar_t* slash = wcsrchr(m_fileName, L'\\');
  m_hMutex.reset(::CreateMutexW(nullptr, FALSE, slash ? slash + 1 : m_fileName));
}

velda::result_t cVdTracer::Deinit() {
  if (!g_root) return velda::kOk;
  Trace(g_root, 400, "Trc\tcVdTracer::Deinit. start deinitializing");
  velda::ISystem* system = velda::System(g_root);
  velda::result_t result = system->TraceLevelSet(velda::kTraceLevelSetOp, 0, 0);
  if (velda::Succeeded(result)) result = system->PropertySetDword(velda::kPropTraceOutput, 0);
  return result;
}

void cVdTracer::CloseFile() {
  m_hFile.reset();
  m_hMutex.reset();
}

void cVdTracer::Close() {
  // Waits for a line in flight; later lines find no file.
  qvr::LockGuard guard(m_outputLock);
  CloseFile();
  while (m_ringCount != 0) {
    qvr::LockGuard ring(m_lock);
    if (m_ringCount != 0 && --m_ringCount == 0) ReleaseRing();
  }
}

velda::result_t cVdTracer::DeinitAndClose() {
  velda::result_t result = Deinit();
  Close();
  return result;
}

void cVdTracer::OutputCallback(const char* text, uint32_t unused, uint32_t level) {
  // Called from the framework's frames: nothing may unwind into them. A
  // failure of the trace path cannot itself be traced, hence no name.
  qvr::barriers::SwallowAndTrace(nullptr, [&] {
    qvr::LockGuard guard(g_activeLock);
    if (cVdTracer* tracer = g_activeTracer) tracer->WriteLine(text, unused, level);
  });
}

void cVdTracer::StartRing() {
  qvr::LockGuard guard(m_lock);
  if (++m_ringCount != 1) return;
  m_ringMaxLevel = kRingMaxLevel;
  m_ringCommitted = 0;
  m_ringReserved = kRingReservation;
  void* base = ::VirtualAlloc(nullptr, kRingReservation, MEM_RESERVE, PAGE_READWRITE);
  m_ringBase = m_ringWrite = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(base));
}

void cVdTracer::StopRing() {
  qvr::LockGuard guard(m_lock);
  // A stop without a start must not wrap the count around.
  if (m_ringCount != 0 && --m_ringCount == 0) ReleaseRing();
}

void cVdTracer::ReleaseRing() {
  if (m_ringBase) ::VirtualFree(reinterpret_cast<void*>(static_cast<uintptr_t>(m_ringBase)), 0, MEM_RELEASE);
  m_ringBase = m_ringWrite = m_ringCommitted = m_ringReserved = 0;
}

void cVdTracer::WriteLine(const char* text, uint32_t unused, uint32_t level) {
  (void)unused;
  qvr::LockGuard guard(m_outputLock);
  if (level == kRingStartLevel)
    StartRing();
  else if (level == kRingStopLevel)
    StopRing();

  bool fileOpen = m_hFile.valid();
  if (!fileOpen && !m_bDebugEnable) return;
  uint32_t highest = m_fileMaxLevel;
  if (m_debugMaxLevel > highest) highest = m_debugMaxLevel;
  if (m_ringMaxLevel > highest) highest = m_ringMaxLevel;
  if (level > highest) return;

  SYSTEMTIME now = {};
  qvr::GetClock().LocalTime(&now);
  long rootWord = g_root ? static_cast<long>(velda::System(g_root)->PropertyGetDword(velda::kPropRootTraceWord)) : 0;
  char line[trace_files::kLineBufferSize];
  size_t length = trace_files::FormatTraceLine(line, now, ::GetCurrentThreadId(), rootWord, level, text);

  // Each output keeps to its own limit.
  if (fileOpen && level <= m_fileMaxLevel) WriteToFile(line, length);
  if (m_bDebugEnable && level <= m_debugMaxLevel) ::OutputDebugStringA(line);
  WriteToRing(line, length, level);
}

void cVdTracer::WriteToFile(const char* line, size_t length) {
  // The mutex is released through the very handle that was waited on.
  const HANDLE mutex = m_hMutex.get();
  if (mutex) {
    DWORD wait = qvr::GetClock().WaitForObject(mutex, kMutexWaitMs);
    if (wait == WAIT_ABANDONED) {
      // Its last owner died mid-write: this line stays out, the mutex is free
      // again.
      ::ReleaseMutex(mutex);
      return;
    }
    if (wait != WAIT_OBJECT_0) return;
  }
  ::SetFilePointer(m_hFile.get(), 0, nullptr, FILE_END);
  // Scramble a copy: the debugger output and the ring get the line in clear.
  char scrambled[trace_files::kLineBufferSize];
  const char* data = line;
  if (m_bScramble) {
    memcpy(scrambled, line, length);
    trace_files::ScrambleTraceBytes(scrambled, length);
    data = scrambled;
  }
  DWORD written = 0;
  ::WriteFile(m_hFile.get(), data, static_cast<DWORD>(length), &written, nullptr);
  if (mutex) ::ReleaseMutex(mutex);
}

void cVdTracer::WriteToRing(const char* line, size_t length, uint32_t level) {
  if (m_ringCount == 0 || level > m_ringMaxLevel) return;
  qvr::LockGuard guard(m_lock);
  if (m_ringCount == 0 || m_ringBase == 0) return;
  if (m_ringWrite + length > m_ringBase + m_ringReserved) m_ringWrite = m_ringBase;
  while ((m_ringWrite - m_ringBase) + length > m_ringCommitted) {
    if (!::VirtualAlloc(reinterpret_cast<void*>(static_cast<uintptr_t>(m_ringBase)), m_ringCommitted + kRingCommitStep,
                        MEM_COMMIT, PAGE_READWRITE)) {
      ReleaseRing();
      return;
    }
    m_ringCommitted += kRingCommitStep;
  }
  memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(m_ringWrite)), line, length);
  m_ringWrite += static_cast<uint32_t>(length);
}
