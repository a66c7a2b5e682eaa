// The setting that switches the troubleshooting log on: LogFile under the user's driver settings.
#pragma once

// True when LogFile is a REG_DWORD other than 0; a value of any other type or size leaves the
// log off, so that a mistyped value never switches on file writes.
bool LogSettingOn();
