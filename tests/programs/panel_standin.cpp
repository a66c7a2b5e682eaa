// Stands in for the control-panel program: records the working directory and the command
// line it was started with, in a file of its own beside itself (started-<process id>.txt).
#include <windows.h>
#include <cstdio>
#include <string>

int main() {
    char directory[MAX_PATH * 2] = {};
    GetCurrentDirectoryA(sizeof directory, directory);
    char self[MAX_PATH * 2] = {};
    GetModuleFileNameA(nullptr, self, sizeof self);
    std::string folder(self);
    folder.erase(folder.find_last_of('\\'));
    const std::string name = folder + "\\started-" + std::to_string(GetCurrentProcessId());

    // Written under a temporary name and renamed, so that a reader never sees half a record.
    FILE* file = fopen((name + ".tmp").c_str(), "wb");
    if (!file) return 1;
    fprintf(file, "%s\n%s\n", directory, GetCommandLineA());
    fclose(file);
    return MoveFileA((name + ".tmp").c_str(), (name + ".txt").c_str()) ? 0 : 1;
}
