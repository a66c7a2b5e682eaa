// Identifiers of the control panel's dialog, its controls and its icon.
#pragma once

#define IDD_PANEL 100
#define IDC_RATE 101
#define IDC_BUFFER_SIZE 102
#define IDC_BUFFER_MS 103
#define IDC_BUFFER_NOTE 104
#define IDC_STATUS 105
#define IDC_VERSION 106
#define IDC_ADVANCED 107
#define IDC_TRACE_GROUP 108
#define IDC_TRACE_LABEL 109
#define IDC_TRACE_FLAGS 110
#define IDC_TRACE_NOTE 111
#define IDC_APPLY 112
#define IDC_TRACE_BIT_CONSTRUCTOR 113
#define IDC_TRACE_BIT_WINDOW 114
#define IDC_USE_GROUP 115
#define IDC_USE_TEXT 116
#define IDC_LOG_FILE 117
#define IDC_OPEN_LOG_FOLDER 118
#define IDC_RATE_NOTE 119

#define IDI_PANEL 1

// The dialog's own window class, by which a second start finds the first.
#define PANEL_WINDOW_CLASS "AsioTwHdPanel"
