// A log folder of the test's own under the prefix's temporary folder, and the log's lines as
// read back from it.
#pragma once

#include <windows.h>
#include <functional>
#include <string>
#include <vector>

class LogFolder {
public:
    // An empty folder named for this process and `name`.
    explicit LogFolder(const std::string& name);
    // Removes the folder and the files in it.
    ~LogFolder();
    LogFolder(const LogFolder&) = delete;
    LogFolder& operator=(const LogFolder&) = delete;

    const char* path() const { return _path.c_str(); }
    // The same, as DriverLog::Open takes it.
    const wchar_t* wide_path() const { return _wide_path.c_str(); }
    std::string File(const char* name) const { return _path + "\\" + name; }

private:
    std::string _path;
    std::wstring _wide_path;
};

// The file's bytes; empty when it cannot be read.
std::string ReadWholeFile(const std::wstring& path);
std::string ReadWholeFile(const std::string& path);  // an ASCII path
bool FileExists(const std::string& path);
// The user's log file, as the driver finds it (ASCII in the tests' prefix); "" when none.
std::string UserLogFile();

struct LogLine {
    std::string time;  // "2027-01-02 23:59:59.123"
    DWORD pid;
    DWORD tid;
    std::string text;
};

// The file's lines. Adds a failure for any that is not a whole line of the log's form, or when
// the file does not end with a line end.
std::vector<LogLine> ReadLogLines(const std::string& path);

// `text` (ASCII) in wide characters.
std::wstring Wide(const std::string& text);

// Waits until the file's text holds `done`, 20 s at most: the writer thread may still be writing
// when the log's Close returns. False when it never did.
bool WaitForLogText(const std::string& path, const std::function<bool(const std::string&)>& done);
// Whole lines in `text`.
size_t LineEnds(const std::string& text);

// A path in the temporary folder, named for this process, whose name is Cyrillic: outside the
// Western code pages, so that it survives no conversion to the system's code page there.
std::wstring CyrillicTempPath();
// Whether `path` survives a conversion to the system's code page.
bool FitsCodePage(const std::wstring& path);

// The count that begins a log line's text `said`, when `rest` follows it: "12 lines dropped".
bool CountBefore(const std::string& said, const char* rest, unsigned* count);

// Points the user's local application data (Wine's "Local AppData" under User Shell Folders)
// at `folder` while it lives, and puts back the value it found when it goes.
class LocalAppDataAt {
public:
    explicit LocalAppDataAt(const std::wstring& folder);
    ~LocalAppDataAt();
    LocalAppDataAt(const LocalAppDataAt&) = delete;
    LocalAppDataAt& operator=(const LocalAppDataAt&) = delete;

private:
    bool _present = false;
    DWORD _type = REG_NONE;
    std::vector<BYTE> _data;
};

// The local time as the log writes it.
std::string LogTimeNow();
