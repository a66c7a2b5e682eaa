// The hidden window that receives the system's power broadcasts while buffers exist, and the
// control panel's word that the preferred latency changed; its thread; and what the pending
// suspensions are. The window tells the driver object of each change (PowerEvents); the driver
// stops and restarts the stream, and marks the suspension here, under the state lock.
#pragma once

#include <windows.h>
#include <cstdint>

class DriverLog;

class PowerEvents {
public:
    // On the window thread: the first suspension began, the last one ended.
    virtual void PowerSuspend() = 0;
    virtual void PowerResume() = 0;
    // The control panel saved a new preferred latency.
    virtual void LatencySettingChanged() = 0;

protected:
    ~PowerEvents() = default;
};

class PowerWindow {
public:
    // `driver` is the driver object's address, which its window carries in its first extra word.
    PowerWindow(const void* driver, PowerEvents& events, DriverLog& log)
        : _driver(driver), _events(events), _log(log) {}
    // Closes the awake event and unregisters the class; the thread has ended.
    ~PowerWindow();
    PowerWindow(const PowerWindow&) = delete;
    PowerWindow& operator=(const PowerWindow&) = delete;

    // init: the event that is signalled while no suspension is in effect, and the window class.
    // Another driver object of this process may hold the class: these buffers then get no window.
    bool CreateAwakeEvent();
    void CloseAwakeEvent();
    bool RegisterWindowClass();

    // The window thread, from createBuffers to disposeBuffers. Stopping it ends a suspension it
    // stood for: the next window starts awake.
    bool Start();
    void StopPowerWindowThread();
    bool IsWindowThread() const { return GetCurrentThreadId() == _wndproc_thread_id; }

    // A suspension is in effect; under the state lock.
    void MarkAsleep();
    void MarkAwake();
    bool Asleep() const { return _asleep; }
    // Signalled while no suspension is in effect.
    HANDLE AwakeEvent() const { return _awake; }

private:
    static unsigned __stdcall WndprocThread(void* self);
    static LRESULT CALLBACK PowerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void OnPowerBroadcast(WPARAM event);

    const void* const _driver;
    PowerEvents& _events;
    DriverLog& _log;
    // Registered by init, unregistered by the destructor; 0 when not registered.
    ATOM _power_class_atom = 0;
    // Started and stopped by control calls under the control lock.
    HANDLE _wndproc_thread_handle = nullptr;
    unsigned _wndproc_thread_id = 0;
    // The message the control panel broadcasts when it saves a new preferred latency: the window
    // thread's, registered as it starts.
    UINT _latency_message = 0;
    // The pending suspensions (kSuspendPending, kStandbyPending): the window thread's; cleared
    // once it has ended.
    uint32_t _power_flags = 0;
    // A suspension is in effect: written under the state lock, and once the thread has ended.
    bool _asleep = false;
    // Created by init; signalled while not _asleep.
    HANDLE _awake = nullptr;
};
