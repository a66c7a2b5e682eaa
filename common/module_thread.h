// Threads that may outlive the driver object they serve: each holds a reference to this module,
// so that its code stays loaded until the thread has left it, and ends through EndModuleThread.
#pragma once

#include <windows.h>

// Starts `body(argument)` on a thread of its own; false when no thread could be started.
bool StartModuleThread(LPTHREAD_START_ROUTINE body, void* argument);
// The last call of such a thread's body: drops the module reference and ends the thread.
[[noreturn]] void EndModuleThread();
