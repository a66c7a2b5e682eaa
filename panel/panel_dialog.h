// The settings dialog: a buffer size in samples at a chosen rate, stored as the latency the
// driver reads, and the trace flags behind "Advanced".
#pragma once

#include <windows.h>

constexpr char kPanelCaption[] = "ASIO TWHDA Control Panel";

// Runs the dialog to its end; IDOK or IDCANCEL.
INT_PTR RunPanelDialog(HINSTANCE instance);
