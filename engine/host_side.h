// The host's side of the driver object: the callback vector the host gave with its buffers, the
// driver's calls into the host through it (the buffer switch, sampleRateDidChange and every
// asioMessage, each inside a HostCall), the host's answers to the driver's questions, and the
// reset request, delivered on a thread of its own.
//
// Every asioMessage and sampleRateDidChange passes the release gate; the switch and the priming
// calls are kept by the stream gate and the state lock instead (engine/concurrency.md).
#pragma once

#include <windows.h>
#include <atomic>

#include "asio/asio.h"
#include "engine/host_call.h"

class DriverLog;
class ObjectHolds;
class ReleaseGate;

class HostSide {
public:
    // `driver` names the driver object in the HostCalls made here.
    HostSide(const void* driver, ReleaseGate& release_gate, ObjectHolds& holds, DriverLog& log)
        : _driver(driver), _release_gate(release_gate), _holds(holds), _log(log) {}
    HostSide(const HostSide&) = delete;
    HostSide& operator=(const HostSide&) = delete;

    // createBuffers: keeps a copy of the host's vector, which may live only for that call, checks
    // the members this host needs and asks the host's support for the optional messages. Returns
    // the refusal's message, or null.
    const char* Accept(ASIOCallbacks* callbacks, uint32_t sample_rate);
    // The buffers go: a reset request under way on its own thread sends nothing more through
    // their vector, and nothing else calls the host.
    void Forget();

    // The buffer switch for `half`, `samples` played before it, at `system_time` nanoseconds.
    void BufferSwitch(int32_t half, uint64_t samples, uint64_t system_time, uint32_t sample_rate);
    // setSampleRate: the rate the next switch's time info carries, flagged as changed; and
    // whether the host takes sampleRateDidChange, and the call itself.
    void NoteRateChange(ASIOSampleRate rate);
    bool TakesRateChanges() const { return _callbacks && _callbacks->sampleRateDidChange; }
    void SampleRateDidChange(ASIOSampleRate rate);
    // future(kAsioEnableTimeCodeRead) and (kAsioDisableTimeCodeRead); on only for a host that said
    // it supports time code.
    void EnableTimeCode(bool on) { _time_code_enabled = on ? _host_supports_time_code : 0; }

    // A late buffer, told to a host that takes kAsioOverload; on the callback thread, holding nothing.
    void ReportOverload();
    // The request reaches the host on a thread of its own that holds the object: hosts often act
    // on it at once, and from there any call may wait (for the switch, for the window thread) and
    // a last Release is deferred to the end of the request. A request that comes while one is
    // being delivered is delivered once more after it.
    void RequestReset();

private:
    // Passes the release gate and goes through the vector of the buffers it was given with:
    // false when it was not sent, because the host has let go of the object or the buffers are gone.
    bool SendAsioMessage(HostCall::Kind kind, long selector, long value, long* answer);
    // kAsioSelectorSupported for `selector` and, if supported, the selector itself: the second
    // answer; 0 when denied or not sent. *sent: whether the host was asked at all.
    long QueryHostSelector(long selector, HostCall::Kind kind = HostCall::kRefusing, bool* sent = nullptr);
    static DWORD WINAPI ResetRequestThread(void* self);

    const void* const _driver;
    ReleaseGate& _release_gate;
    ObjectHolds& _holds;
    DriverLog& _log;
    // The copy of the host's vector, and where the driver calls it: set by createBuffers, cleared
    // when the buffers go, both under the control lock while no driver thread calls the host.
    ASIOCallbacks _host_callbacks = {};
    ASIOCallbacks* _callbacks = nullptr;
    // The vector's asioMessage, read whole before each message: the reset request's thread may
    // meet the buffers going.
    std::atomic<decltype(ASIOCallbacks::asioMessage)> _asio_message{nullptr};
    // The host's answers, given during createBuffers, read by the switch and future.
    int32_t _host_supports_time_info = 0;
    int32_t _host_supports_time_code = 0;
    int32_t _host_takes_overload = 0;
    // Time code reading on: switched by future from any thread, read by the switch.
    std::atomic<int32_t> _time_code_enabled{0};
    // Handed to bufferSwitchTimeInfo; set up by createBuffers, its rate by setSampleRate (under
    // the control lock, the callback thread waiting at the closed gate), and each switch's times
    // by the thread making it.
    ASIOTime _asio_time = {};
    // Reset requests not yet delivered; the thread that delivers them runs while this is not 0.
    std::atomic<LONG> _reset_requests{0};
};
