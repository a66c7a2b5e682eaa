/*
 * Writes a string to a file in one call, replacing what the file held; each step that can fail
 * puts its own reason in *error.
 */
#include "host/text_file.h"

#include <windows.h>

#include "host/system_error.h"
#include "host/utf8.h"

bool WriteTextFile(const std::string& path, const std::string& text, std::string* error) {
    HANDLE file = CreateFileW(WideFromUtf8(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = "cannot create " + path + ": " + SystemMessage(GetLastError());
        return false;
    }
    DWORD written = 0;
    // A short write counts as failure too.
    const bool wrote = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                       written == text.size();
    if (!wrote) *error = "writing " + path + " failed: " + SystemMessage(GetLastError());
    // Closed even after a failed write, to release the handle; the write's error, already stored,
    // is then kept.
    const bool closed = CloseHandle(file);
    if (wrote && !closed) *error = "closing " + path + " failed: " + SystemMessage(GetLastError());
    return wrote && closed;
}
