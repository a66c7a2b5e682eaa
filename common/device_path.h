// Finding the kernel driver's device: the driver opens it, the control panel asks it the codec's rates.
#pragma once

#include <windows.h>

// Finds the first present device that exposes the kernel driver's interface and copies its
// path into `path`. On failure the thread's last error says why (ERROR_NOT_FOUND: no codec).
bool FindDevicePath(char* path, DWORD capacity);
