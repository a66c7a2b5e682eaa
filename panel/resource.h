// Identifiers of the control panel's dialog and its controls.
#pragma once

#define IDD_PANEL 100
#define IDC_LATENCY 101
#define IDC_RATE 102
#define IDC_BUFFER_SIZE 103
#define IDC_TRACE_FLAGS 104
#define IDC_APPLY 105
