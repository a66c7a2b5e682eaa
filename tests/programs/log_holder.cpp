// Holds what the log needs, as a hung host, an editor or a tail program would, until the event
// named GO is set: "mutex" the log's mutex, "exclusive" FILE shared with nobody,
// "reader" FILE open for reading without FILE_SHARE_DELETE. Prints "holding" once it holds.
#include <windows.h>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: log_holder mutex|exclusive|reader FILE GO\n");
        return 2;
    }
    const char* what = argv[1];
    HANDLE held = nullptr;
    if (!strcmp(what, "mutex")) {
        held = CreateMutexA(nullptr, FALSE, "Local\\AsioTwHdLog");
        if (held && WaitForSingleObject(held, 30000) != WAIT_OBJECT_0) held = nullptr;
    } else {
        const DWORD share = !strcmp(what, "reader") ? FILE_SHARE_READ | FILE_SHARE_WRITE : 0;
        held = CreateFileA(argv[2], GENERIC_READ, share, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (held == INVALID_HANDLE_VALUE) held = nullptr;
    }
    const HANDLE go = OpenEventA(SYNCHRONIZE, FALSE, argv[3]);
    if (!held || !go) {
        fprintf(stderr, "cannot hold %s (error %lu)\n", what, GetLastError());
        return 1;
    }
    printf("holding\n");
    fflush(stdout);
    if (WaitForSingleObject(go, 60000) != WAIT_OBJECT_0) {
        fprintf(stderr, "no go\n");
        return 1;
    }
    if (!strcmp(what, "mutex")) ReleaseMutex(held);
    CloseHandle(held);
    return 0;
}
