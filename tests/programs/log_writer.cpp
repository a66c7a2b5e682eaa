// Logs numbered lines into the folder given, as a driver object would, for log_concurrency_test
// to start twice at once: "writer TAG line N", N from 0, in rounds of one log object each that
// queue less than the queue holds, so that no line is dropped; each round's writer thread is
// done before the next round, and the last before the program ends. Starts when the event named
// START is set.
#include <windows.h>
#include <tlhelp32.h>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "diagnostics/driver_log.h"

// This process's threads.
int Threads() {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry;
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        count += entry.th32OwnerProcessID == GetCurrentProcessId();
    CloseHandle(snapshot);
    return count;
}

int main(int argc, char** argv) {
    if (argc != 6) {
        fprintf(stderr, "usage: log_writer FOLDER TAG ROUNDS LINES START\n");
        return 2;
    }
    const int tag = atoi(argv[2]), rounds = atoi(argv[3]), lines = atoi(argv[4]);
    const HANDLE start = OpenEventA(SYNCHRONIZE, FALSE, argv[5]);
    if (!start || WaitForSingleObject(start, 30000) != WAIT_OBJECT_0) {
        fprintf(stderr, "no start\n");
        return 1;
    }
    const std::string folder = argv[1];
    const std::wstring wide_folder(folder.begin(), folder.end());
    const int threads = Threads();
    int next = 0;
    for (int round = 0; round < rounds; ++round) {
        {
            DriverLog log;
            log.Open(wide_folder.c_str(), 64u << 20);
            if (!log.On()) {
                fprintf(stderr, "the log is off\n");
                return 1;
            }
            for (int i = 0; i < lines; ++i) log.Line("writer {} line {}", tag, next++);
        }
        while (Threads() != threads) Sleep(1);
    }
    return 0;
}
