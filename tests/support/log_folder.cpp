/*
 * Gives a test a log folder of its own and reads logs back. LogFolder creates the folder and
 * deletes it with its files. ReadWholeFile is the base of the reading side: WaitForLogText polls
 * it until a condition holds, and ReadLogLines splits its text into records and reports malformed
 * ones as test failures. LocalAppDataAt changes a registry value of the current user and restores
 * it on destruction, so its lifetime must enclose the code that is to see the other folder.
 */
#include "tests/support/log_folder.h"

#include "diagnostics/log_location.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "tests/support/wait_until.h"

LogFolder::LogFolder(const std::string& name) {
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    // GetTempPath's result ends with a backslash. The process id keeps test programs that run at
    // the same time apart, and `name` the folders within one: name "a" in process 12 gives
    // "asiotwhd-a-12".
    _path = std::string(temp) + "asiotwhd-" + name + "-" + std::to_string(GetCurrentProcessId());
    _wide_path = Wide(_path);
    CreateDirectoryA(_path.c_str(), nullptr);
}

// Each char becomes the wide character of the same value, which gives the right text for ASCII but
// not for other characters of a code page.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

bool WaitForLogText(const std::string& path, const std::function<bool(const std::string&)>& done) {
    // A file that does not exist yet reads as "", so `done` must cope with empty text.
    return WaitUntil([&] { return done(ReadWholeFile(path)); }, 20000);
}

size_t LineEnds(const std::string& text) {
    size_t count = 0;
    // Steps over both characters of each line end. "a\r\nb\r\nc" gives 2, as the unfinished "c" is
    // not a whole line.
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++count;
    return count;
}

LogFolder::~LogFolder() {
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA((_path + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::string file = File(found.cFileName);
            // The pattern also finds "." and "..", which are skipped here together with any
            // subfolder.
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
            // DeleteFile refuses a read-only file, so that attribute is cleared first.
            SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileA(file.c_str());
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    RemoveDirectoryA(_path.c_str());
}

std::string ReadWholeFile(const std::wstring& path) {
    // Shares everything, because the log may still be open elsewhere: without FILE_SHARE_WRITE
    // this open would fail while another handle has write access.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "";
    std::string text;
    char chunk[65536];
    // At the end of a file ReadFile succeeds with 0 bytes read, so the loop has to test `read` as
    // well.
    DWORD read;
    while (ReadFile(file, chunk, sizeof chunk, &read, nullptr) && read) text.append(chunk, read);
    CloseHandle(file);
    return text;
}

std::string ReadWholeFile(const std::string& path) { return ReadWholeFile(Wide(path)); }

std::wstring CyrillicTempPath() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    return std::wstring(temp) + L"\u0416\u0443\u0440\u043D\u0430\u043B-" + std::to_wstring(GetCurrentProcessId());
}

bool FitsCodePage(const std::wstring& path) {
    BOOL lossy = FALSE;
    // Converts into no buffer, just to learn whether some character has no equivalent and would be
    // replaced by the default one.
    WideCharToMultiByte(CP_ACP, 0, path.c_str(), -1, nullptr, 0, nullptr, &lossy);
    return !lossy;
}

bool CountBefore(const std::string& said, const char* rest, unsigned* count) {
    char* end;
    const unsigned long number = strtoul(said.c_str(), &end, 10);
    // `rest` must match all that follows the digits, its leading space included: "12 lines
    // dropped" with " lines dropped" stops at offset 2 and gives 12. When `end` has not moved
    // there was no number. `count` is left alone on failure.
    if (end == said.c_str() || said.compare(end - said.c_str(), std::string::npos, rest) != 0) return false;
    *count = static_cast<unsigned>(number);
    return true;
}

namespace {
constexpr wchar_t kShellFolders[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
constexpr wchar_t kLocalAppData[] = L"Local AppData";
}  // namespace

LocalAppDataAt::LocalAppDataAt(const std::wstring& folder) {
    HKEY key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kShellFolders, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key) != ERROR_SUCCESS) {
        ADD_FAILURE() << "no User Shell Folders key";
        return;
    }
    DWORD size = 0;
    // The first query gets the type and size, the second the data. _present becomes true only when
    // both succeed, so the destructor never writes back data that was not read.
    if (RegQueryValueExW(key, kLocalAppData, nullptr, &_type, nullptr, &size) == ERROR_SUCCESS) {
        _data.resize(size);
        _present = RegQueryValueExW(key, kLocalAppData, nullptr, &_type, _data.data(), &size) == ERROR_SUCCESS;
    }
    // The size is in bytes and includes the terminator: a folder of 4 characters takes (4 + 1) * 2
    // = 10.
    EXPECT_EQ(RegSetValueExW(key, kLocalAppData, 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                             static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

LocalAppDataAt::~LocalAppDataAt() {
    HKEY key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kShellFolders, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
    if (_present) {
        // Written back with the type it was found with: a REG_EXPAND_SZ restored as REG_SZ would
        // no longer have its variables expanded.
        RegSetValueExW(key, kLocalAppData, 0, _type, _data.data(), static_cast<DWORD>(_data.size()));
    } else {
        RegDeleteValueW(key, kLocalAppData);
    }
    RegCloseKey(key);
}

bool FileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::vector<LogLine> ReadLogLines(const std::string& path) {
    // Static, so that the expression is compiled once. Its groups are time, pid, tid and text:
    // "2027-01-02 23:59:59.123 pid 8 tid 9 open" gives "8", "9" and "open" for the last three.
    static const std::regex form(R"((\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}) pid (\d+) tid (\d+) ([^\r\n]*))");
    const std::string text = ReadWholeFile(path);
    std::vector<LogLine> lines;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find("\r\n", at);
        // What is left has no line end: it is reported and not returned as a line. An empty file
        // never gets here and gives no lines and no failure.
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
        // Also reached after a malformed line, so one bad line does not hide those behind it.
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
    // Fixed widths with the largest unit first, so that two such strings compare as their local
    // times do.
    snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u", local.wYear, local.wMonth, local.wDay,
             local.wHour, local.wMinute, local.wSecond, local.wMilliseconds);
    return text;
}

std::string UserLogFile() {
    wchar_t folder[MAX_PATH];
    char narrow[MAX_PATH];
    // The conversion is tried only when a folder was found; a failure of either gives "".
    if (!LogFolderPath(folder, MAX_PATH) ||
        !WideCharToMultiByte(CP_ACP, 0, folder, -1, narrow, sizeof narrow, nullptr, nullptr))
        return "";
    return std::string(narrow) + "\\" + kLogFileName;
}
