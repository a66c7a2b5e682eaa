// The callback thread's place in the multimedia class scheduler's "Pro Audio" task (avrt.dll,
// Windows Vista and later), which runs it above every thread of the normal priority class, as
// time-critical priority in a normal-class host does not. avrt.dll is loaded at run time: a
// system without it runs the thread as before, at time-critical priority only.
#pragma once

#include <windows.h>

class DriverLog;
class StatusSlot;

class AudioTask {
public:
    // Joins the calling thread to the task at the task's highest priority.
    AudioTask();
    // Leaves the task, on the thread that joined it, then frees avrt.dll.
    ~AudioTask();
    AudioTask(const AudioTask&) = delete;
    AudioTask& operator=(const AudioTask&) = delete;

    // What the thread got, in one line of the log and in the live status's notes.
    void Report(DriverLog& log, StatusSlot& status) const;

private:
    HMODULE _library = nullptr;
    HANDLE _task = nullptr;  // null: not in the task
    BOOL(WINAPI* _leave)(HANDLE) = nullptr;
    // Why the thread is not in the task or, in it, at the task's normal priority; 0: neither.
    DWORD _error = 0;
};
