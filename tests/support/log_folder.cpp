#include "tests/support/log_folder.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>

LogFolder::LogFolder(const std::string& name) {
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    _path = std::string(temp) + "asiotwhd-" + name + "-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(_path.c_str(), nullptr);
}

LogFolder::~LogFolder() {
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA((_path + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::string file = File(found.cFileName);
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
            SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileA(file.c_str());
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    RemoveDirectoryA(_path.c_str());
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

bool FileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::vector<LogLine> ReadLogLines(const std::string& path) {
    static const std::regex form(R"((\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}) pid (\d+) tid (\d+) ([^\r\n]*))");
    const std::string text = ReadWholeFile(path);
    std::vector<LogLine> lines;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            ADD_FAILURE() << path << " ends inside a line: " << text.substr(at);
            break;
        }
        const std::string line = text.substr(at, end - at);
        std::smatch parts;
        if (std::regex_match(line, parts, form)) {
            lines.push_back({parts[1], static_cast<DWORD>(std::stoul(parts[2])),
                             static_cast<DWORD>(std::stoul(parts[3])), parts[4]});
        } else {
            ADD_FAILURE() << path << " holds a line not of the log's form: " << line;
        }
        at = end + 2;
    }
    return lines;
}

std::string LogTimeNow() {
    FILETIME now;
    GetSystemTimePreciseAsFileTime(&now);
    SYSTEMTIME utc, local;
    FileTimeToSystemTime(&now, &utc);
    SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local);
    char text[32];
    snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u", local.wYear, local.wMonth, local.wDay,
             local.wHour, local.wMinute, local.wSecond, local.wMilliseconds);
    return text;
}
