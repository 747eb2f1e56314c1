// This DLL's own module handle: the framework loader finds the framework
// library beside it and the tracer opens its files for it.
//
// Written once, by DllMain at process attach (connector/entry/dll_main.cpp),
// under the loader lock; read on any thread after that. Defined with the
// module's entry (connector/entry/module_entry.cpp).
#pragma once

#include <windows.h>

extern HMODULE g_hModule;
