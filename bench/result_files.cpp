/*
 * Writes a result file into a bench folder found from the program's own location, so the current
 * directory does not matter. The folder is created on demand, and each step that fails prints its
 * reason and ends the attempt.
 */
#include "bench/result_files.h"

#include <windows.h>
#include <cstdio>

#include "host/system_error.h"
#include "host/text_file.h"

namespace {

// The program's folder's parent, with a trailing backslash; empty when it cannot be known.
std::string BuildFolder() {
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    // A path too long for the buffer is cut and reported with the buffer's full size, so that
    // length counts as failure too.
    if (length == 0 || length >= sizeof path) return "";
    std::string folder(path, length);
    // The first pass drops the program's name, the second its folder: build\bin\asiobench.exe
    // leaves build.
    for (int level = 0; level < 2; ++level) {
        const size_t slash = folder.find_last_of("\\/");
        if (slash == std::string::npos) return "";
        folder.erase(slash);
    }
    return folder + '\\';
}

}  // namespace

bool WriteResultFile(const char* name, const std::string& text) {
    const std::string build = BuildFolder();
    if (build.empty()) {
        printf("cannot find the build folder for %s: %s\n", name, SystemMessage(GetLastError()).c_str());
        return false;
    }
    const std::string folder = build + "bench";
    // A folder left by an earlier run is no error.
    if (!CreateDirectoryA(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        printf("cannot create %s: %s\n", folder.c_str(), SystemMessage(GetLastError()).c_str());
        return false;
    }
    const std::string path = folder + '\\' + name;
    std::string error;
    if (!WriteTextFile(path, text, &error)) {
        printf("%s\n", error.c_str());
        return false;
    }
    printf("wrote %s\n", path.c_str());
    return true;
}
