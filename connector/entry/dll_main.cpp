// The DLL entry of QVRCon.dll: remembers the module handle, nothing else (the
// loader lock is held here).
#include <windows.h>

#include "connector/entry/module_entry.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) g_hModule = instance;
  return TRUE;
}
