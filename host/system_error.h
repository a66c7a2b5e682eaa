// The system's own words for an error code, as FormatMessage gives them.
#pragma once

#include <windows.h>
#include <string>

// "<text> (error <code>)" for a Win32 error code or an HRESULT; the code alone when the system
// has no text for it.
std::string SystemMessage(DWORD code);
