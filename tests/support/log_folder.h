// A log folder of the test's own under the prefix's temporary folder, and the log's lines as
// read back from it.
#pragma once

#include <windows.h>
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
    std::string File(const char* name) const { return _path + "\\" + name; }

private:
    std::string _path;
};

// The file's bytes; empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);
bool FileExists(const std::string& path);

struct LogLine {
    std::string time;  // "2027-01-02 23:59:59.123"
    DWORD pid;
    DWORD tid;
    std::string text;
};

// The file's lines. Adds a failure for any that is not a whole line of the log's form, or when
// the file does not end with a line end.
std::vector<LogLine> ReadLogLines(const std::string& path);

// The local time as the log writes it.
std::string LogTimeNow();
