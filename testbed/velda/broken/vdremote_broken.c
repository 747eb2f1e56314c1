/* A remote library with the framework's other exports but no VDGetAPI. */
int VDGetObjectProxy(int processId, const char* name, void** out) {
  (void)processId;
  (void)name;
  (void)out;
  return (int)0x80000043u;
}
