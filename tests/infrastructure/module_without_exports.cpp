// A DLL without either export of a component module, for the loader's tests.
extern "C" int NotAComponentModule() { return 0; }
