#include <windows.h>

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() { return -1; }
extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() { return -1; }
