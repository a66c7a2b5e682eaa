/*
 * Looks up three avrt.dll functions at run time, joins the calling thread with them and undoes
 * that on destruction. No failure is thrown: the constructor keeps the error code, and Report
 * tells three outcomes apart from _task and _error together.
 */
#include "engine/audio_task.h"

#include <avrt.h>

#include "diagnostics/driver_log.h"
#include "status/status_slot.h"

namespace {

constexpr wchar_t kLibraryName[] = L"\\avrt.dll";

// The system folder's avrt.dll, never one of that name beside the host program.
HMODULE LoadAvrt() {
    // Room for the longest accepted folder: 259 characters plus the name's 10 with its terminator
    // make 269 of 270.
    wchar_t path[MAX_PATH + sizeof kLibraryName / sizeof *kLibraryName];
    const UINT length = GetSystemDirectoryW(path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        // A length past the buffer is no failed call, so the error the constructor reads is set
        // here.
        if (length) SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return nullptr;
    }
    lstrcpyW(path + length, kLibraryName);
    return LoadLibraryW(path);
}

template <typename Function>
Function Find(HMODULE library, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(library, name)));
}

}  // namespace

AudioTask::AudioTask() {
    _library = LoadAvrt();
    if (!_library) {
        _error = GetLastError();
        return;
    }
    const auto join = Find<decltype(&AvSetMmThreadCharacteristicsW)>(_library, "AvSetMmThreadCharacteristicsW");
    const auto raise = Find<decltype(&AvSetMmThreadPriority)>(_library, "AvSetMmThreadPriority");
    _leave = Find<decltype(&AvRevertMmThreadCharacteristics)>(_library, "AvRevertMmThreadCharacteristics");
    // _leave is required before joining, so a non-null _task always has its way out.
    if (!join || !raise || !_leave) {
        _error = GetLastError();
        return;
    }
    DWORD index = 0;
    _task = join(L"Pro Audio", &index);
    if (!_task) {
        _error = GetLastError();
        return;
    }
    // A failure here keeps the task: the thread stays in it.
    if (!raise(_task, AVRT_PRIORITY_CRITICAL)) _error = GetLastError();
}

AudioTask::~AudioTask() {
    // Leaving comes first, as _leave points into the library.
    if (_task) _leave(_task);
    if (_library) FreeLibrary(_library);
}

void AudioTask::Report(DriverLog& log, StatusSlot& status) const {
    status.SetNotes(_task ? kStatusNoteProAudio : TimeCriticalNote(_error),
                    kStatusNoteSchedulingMask | kStatusNoteErrorMask);
    if (!_task)
        log.Line("callback thread: time-critical priority, the audio task unavailable: error {}", _error);
    else if (_error)
        log.Line("callback thread: Pro Audio task, its priority not raised: error {}", _error);
    else
        log.Line("callback thread: Pro Audio task");
}
