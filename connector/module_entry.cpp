/*
 * Answers the module's exported entry points with fixed results, handing back a null connector.
 */
#include <windows.h>
extern "C" bool ZQCONN_Init(long* out) { if (out) *out = 0; return true; }
extern "C" void ZQCONN_Deinit() {}
extern "C" long ZQCONN_CreateConnector(void*, void*, void** out, long* result) { *result = 0; if (out) *out = nullptr; return 0; }
