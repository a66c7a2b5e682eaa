// The driver's hidden power windows in this process.
#pragma once

#include <windows.h>
#include <vector>

#include "asio/asio.h"

// The power windows of this process: other test programs on the same Wine desktop have theirs.
std::vector<HWND> OwnPowerWindows();
// The hidden window of `driver`, once its thread has created it and stored the driver's
// address in it; null after a generous wait.
HWND WaitForWindow(IASIO* driver);
