// cVdTracer: the connector's end of the framework's trace machinery.
//
// The framework formats every trace and hands the finished text to the
// output callback this tracer registers on the root (property 0x21f01000);
// the tracer writes it to the trace file, to the debugger output and to an
// in-memory ring, each within its own level limit (the file's and the
// debugger's read from the registry by Init). Level 17 starts the ring and
// level 18 stops it.
//
// Threading: Init, Deinit and Close run on the thread that starts and stops
// integration; WriteLine runs on whatever thread the framework traces on.
// File appends are serialised across processes by a named mutex, the ring by
// the tracer's critical section. Within the process a line is written under
// the output lock, which Init and Close take to change the file, the mutex
// and the limits, and the destructor takes (with the active-tracer lock of
// the callback) before anything goes: a line in flight is finished first,
// and a line that comes later finds no file or no tracer and is dropped.
//
//   cVdTracer tracer;
//   tracer.Init(g_hModule, 0, nullptr);   // lines now reach the file
//   ...
//   tracer.DeinitAndClose();
#pragma once

#include <windows.h>

#include <cstdint>

#include "common/lock.h"
#include "common/owner.h"
#include "sdk/velda/results.h"

class cVdTracer {
 public:
  cVdTracer();
  ~cVdTracer();
  cVdTracer(const cVdTracer&) = delete;
  cVdTracer& operator=(const cVdTracer&) = delete;

  // Reads the settings, opens the trace file when file output is on and
  // registers this tracer as the root's output; kErrUnspecified without a root.
  velda::result_t Init(HMODULE module, BOOL shortName, const wchar_t* prefix);
  // Takes the tracer off the root again; 0 without a root.
  velda::result_t Deinit();
  // Closes the file and the mutex and drops the ring.
  void Close();
  velda::result_t DeinitAndClose();

  // One finished line of the framework, at its level.
  void WriteLine(const char* text, uint32_t unused, uint32_t level);

  // The registered output callback: forwards to the active tracer.
  static void OutputCallback(const char* text, uint32_t unused, uint32_t level);

  // What tests look at; nothing in the connector reads the ring back.
  bool FileOpen() const { return m_hFile.valid(); }
  bool Scrambled() const { return m_bScramble != 0; }
  const char* RingBase() const { return reinterpret_cast<const char*>(m_ringBase); }
  uint32_t RingUsed() const { return m_ringWrite - m_ringBase; }
  uint32_t RingCommitted() const { return m_ringCommitted; }
  uint32_t RingReserved() const { return m_ringReserved; }
  const wchar_t* FileName() const { return m_fileName; }

 private:
  void ReadSettings();
  void OpenFile(const wchar_t* moduleTag, BOOL shortName);
  void StartRing();
  void StopRing();
  void ReleaseRing();  // under m_lock
  void CloseFile();    // under m_outputLock
  void WriteToFile(const char* line, size_t length);
  void WriteToRing(const char* line, size_t length, uint32_t level);

  qvr::Lock m_lock;
  qvr::UniqueFileHandle m_hFile;
  qvr::UniqueHandle m_hMutex;
  uint32_t m_bScramble;
  uint32_t m_bFileEnable;
  uint32_t m_bDebugEnable;
  uint32_t m_ringCount;
  uint32_t m_fileMaxLevel;
  uint32_t m_debugMaxLevel;
  uint32_t m_ringMaxLevel;
  uint32_t m_ringBase;
  uint32_t m_ringWrite;
  uint32_t m_ringCommitted;
  uint32_t m_ringReserved;
  wchar_t m_fileName[MAX_PATH];  // the open file's name, for tests and the mutex
  // Orders a line against the changes of Init and Close. Taken after the
  // callback's active-tracer lock and before m_lock; nothing traces while
  // holding it, since a trace comes back through the callback and would take
  // the active-tracer lock out of that order.
  qvr::Lock m_outputLock;
};
