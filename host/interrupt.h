// Ctrl+C and Ctrl+Break as a request to stop: the console's handler only records it, and the
// host's own loop winds the session down in order (stop, dispose, close the capture, summary).
#pragma once

#include <windows.h>

void WatchForInterrupt();
bool Interrupted();
// Waits up to `ms` milliseconds; returns early, true, once an interrupt came.
bool WaitForInterrupt(DWORD ms);
