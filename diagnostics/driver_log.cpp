#include "diagnostics/driver_log.h"

#include "diagnostics/log_location.h"
#include "diagnostics/log_setting.h"

DriverLog::~DriverLog() {
    Close();
    if (_writer) _writer->Release();
}

void DriverLog::Open(LogStopped stopped, void* context) {
    if (LogSettingOn()) Open(nullptr, kLogFileCap, stopped, context);
}

void DriverLog::Open(const wchar_t* folder, uint32_t cap_bytes, LogStopped stopped, void* context) {
    if (_opened) return;
    _opened = true;
    _writer = LogWriter::Start(folder, cap_bytes, stopped, context);
}

void DriverLog::Close() {
    if (!_writer || _closed) return;
    _closed = true;
    _writer->Close();
}
