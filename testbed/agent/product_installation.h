// The simulated product's installation as the connector finds it in the
// registry of a whole process (end-to-end tests, the demo): "ProductRoot" in
// the product's environment key naming the folder that holds the product's
// component modules (this program's own), and the trace settings that make
// the connector write its trace file, in clear, into a folder of the
// caller's choice. Everything is written under the real
// HKEY_LOCAL_MACHINE\Software\OstrovanLab and removed again, with the trace
// folder, when the installation ends. What the product holds comes with the
// program folder: vdremote.dll reads installed_content.txt beside it on its
// first start unless a test took its control before
// (testbed/velda/product/installed_content.h).
//
// Threads: one thread creates and destroys it; nothing else may use the
// keys meanwhile (end-to-end tests share a lock for them).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace qvr::testbed::agent {

class ProductInstallation {
 public:
  // traceFolder: created when missing; empty for no trace file.
  explicit ProductInstallation(const std::wstring& traceFolder);
  ~ProductInstallation();
  ProductInstallation(const ProductInstallation&) = delete;
  ProductInstallation& operator=(const ProductInstallation&) = delete;

  // The folder of this program, with no final backslash.
  static std::wstring ProgramFolder();
  // True when every key and value was written.
  bool Written() const { return m_written; }
  // The trace files in the trace folder now, as full paths.
  std::vector<std::wstring> TraceFiles() const;
  // A file's whole content; empty when it cannot be read.
  static std::string ReadFile(const std::wstring& path);
  // Creates the agent's connection-state key ("AVState"), which the
  // connector watches while it runs; removed with the rest. True when it is
  // there.
  bool CreateConnectionStateKey();
  // Leaves the trace folder and its files in place at the end.
  void KeepTraceFolder() { m_keepTraceFolder = true; }

 private:
  std::wstring m_traceFolder;
  bool m_written = false;
  bool m_keepTraceFolder = false;
};

}  // namespace qvr::testbed::agent
