/*
 * Carries the driver's calls into the host. Accept copies the callback vector and asks which
 * optional messages the host takes; the switch and the overload report then act on those answers.
 * A message enters the release gate, loads the asioMessage pointer once and runs inside a HostCall
 * that nested calls on the same thread can find. Accept must have succeeded before a switch, since
 * BufferSwitch uses the vector unchecked. Reset requests pass through a counter to a separate
 * thread, which keeps a hold on the object until it has finished.
 */
#include "engine/host_side.h"

#include "common/module_thread.h"
#include "diagnostics/driver_log.h"
#include "engine/object_holds.h"
#include "engine/release_gate.h"

const char* HostSide::Accept(ASIOCallbacks* callbacks, uint32_t sample_rate) {
    Forget();
    if (!callbacks) return "ASIO createBuffers() failure: application callback vector missing";
    _host_callbacks = *callbacks;
    _callbacks = &_host_callbacks;
    // Stored before the first question, because QueryHostSelector sends through this pointer; a
    // refusal below sets it back to null.
    _asio_message.store(_host_callbacks.asioMessage, std::memory_order_release);
    const char* refusal = nullptr;
    if (!_callbacks->asioMessage) {
        refusal = "ASIO createBuffers() failure: asioMessage callback missing";
    } else if (!(_host_supports_time_info = QueryHostSelector(kAsioSupportsTimeInfo))) {
        // Only a host without time info is called through bufferSwitch, so the member is required
        // on this path alone.
        if (!_callbacks->bufferSwitch) refusal = "ASIO createBuffers() failure: bufferSwitch callback missing";
    } else if (!_callbacks->bufferSwitchTimeInfo) {
        _host_supports_time_info = 0;
        refusal = "ASIO createBuffers() failure: bufferSwitchTimeInfo callback missing";
    } else {
        _asio_time = {};
        _asio_time.timeInfo.speed = 1.0;
        _asio_time.timeInfo.sampleRate = sample_rate;
        _asio_time.timeInfo.flags = kSystemTimeValid | kSamplePositionValid | kSampleRateValid;
        _host_supports_time_code = QueryHostSelector(kAsioSupportsTimeCode);
        _time_code_enabled.store(_host_supports_time_code, std::memory_order_release);
        _asio_time.timeCode.speed = 1.0;
        _asio_time.timeCode.flags = kTcRunning;
    }
    if (refusal) {
        _asio_message.store(nullptr, std::memory_order_release);
        return refusal;
    }
    // Asked because hosts expect it; nothing depends on the answers.
    for (long selector = kAsioSupportsInputMonitor; selector <= kAsioSupportsOutputMeter; ++selector)
        QueryHostSelector(selector);
    // Only asked: the message itself reports a late buffer.
    long overload = 0;
    SendAsioMessage(HostCall::kRefusing, kAsioSelectorSupported, kAsioOverload, &overload);
    _host_takes_overload = overload != 0;
    return nullptr;
}

void HostSide::Forget() {
    _asio_message.store(nullptr, std::memory_order_release);
    _callbacks = nullptr;
}

void HostSide::BufferSwitch(int32_t half, uint64_t samples, uint64_t system_time, uint32_t sample_rate) {
    // The switch does not enter the release gate, hence the false: ThroughReleaseGate must not
    // count it.
    HostCall call(_driver, kBufferSwitchCall, HostCall::kRefusing, false);
    if (!_host_supports_time_info) {
        _callbacks->bufferSwitch(half, ASIOFalse);
        return;
    }
    AsioTimeInfo& info = _asio_time.timeInfo;
    SetSplit64(&info.samplePosition, samples);
    SetSplit64(&info.systemTime, system_time);
    ASIOTimeCode& code = _asio_time.timeCode;
    if (_time_code_enabled.load(std::memory_order_acquire)) {
        // Time code runs 600 seconds ahead of the sample position: at 48000 Hz, position 0 gives
        // 28800000.
        SetSplit64(&code.timeCodeSamples, samples + uint32_t{600 * sample_rate});
        code.flags |= kTcValid;
    } else {
        code.flags &= ~static_cast<unsigned long>(kTcValid);
    }
    _callbacks->bufferSwitchTimeInfo(&_asio_time, half, ASIOFalse);
    // Cleared after the call, so a change noted by NoteRateChange reaches the host in one switch
    // and is not repeated in the next.
    info.flags &= ~static_cast<unsigned long>(kSampleRateChanged | kClockSourceChanged);
}

void HostSide::NoteRateChange(ASIOSampleRate rate) {
    _asio_time.timeInfo.sampleRate = rate;
    _asio_time.timeInfo.flags |= kSampleRateChanged;
}

// The member is called without a null check, so TakesRateChanges must have returned true. When the
// gate refuses entry, the host is not told.
void HostSide::SampleRateDidChange(ASIOSampleRate rate) {
    if (!_release_gate.Enter()) return;
    {
        // The inner block ends this before Leave, so the thread's list no longer counts the call
        // once the gate is left.
        HostCall call(_driver, kRateChangeCall, HostCall::kRefusing, true);
        _callbacks->sampleRateDidChange(rate);
    }
    _release_gate.Leave();
}

void HostSide::ReportOverload() {
    long answer;
    if (_host_takes_overload) SendAsioMessage(HostCall::kRefusing, kAsioOverload, 0, &answer);
}

bool HostSide::SendAsioMessage(HostCall::Kind kind, long selector, long value, long* answer) {
    if (!_release_gate.Enter()) return false;
    const auto message = _asio_message.load(std::memory_order_acquire);
    if (message) {
        HostCall call(_driver, kAsioMessageCall, kind, true);
        *answer = message(selector, value, nullptr, nullptr);
    }
    _release_gate.Leave();
    return message != nullptr;
}

// Takes two messages: for kAsioSupportsTimeInfo, first kAsioSelectorSupported with that selector
// as its value, then, if the answer is not 0, the selector itself with value 0. *sent reflects the
// first message only.
long HostSide::QueryHostSelector(long selector, HostCall::Kind kind, bool* sent) {
    long supported = 0, answer = 0;
    const bool asked = SendAsioMessage(kind, kAsioSelectorSupported, selector, &supported);
    if (sent) *sent = asked;
    if (!asked || supported == 0) return 0;
    return SendAsioMessage(kind, selector, 0, &answer) ? answer : 0;
}

void HostSide::RequestReset() {
    // Only the request that raises the count from 0 starts a thread; a later one just leaves its
    // mark in the count for the running thread to find.
    if (_reset_requests.fetch_add(1) != 0) return;
    // Taken before the thread starts, so the object cannot go in between; the thread drops it, or
    // this method does if the start fails.
    if (!_holds.TryTakeHold()) {
        _reset_requests.store(0);
        return;
    }
    if (StartModuleThread(ResetRequestThread, this)) return;
    // Reset before the hold is dropped, since DropHold may tear the object down.
    _reset_requests.store(0);
    _holds.DropHold();
}

DWORD WINAPI HostSide::ResetRequestThread(void* self) {
    HostSide* host = static_cast<HostSide*>(self);
    LONG delivered = host->_reset_requests.load();
    for (;;) {
        // From inside the request the host may do what it does from any thread of its own.
        bool sent = false;
        const long answer = host->QueryHostSelector(kAsioResetRequest, HostCall::kOpen, &sent);
        if (sent) host->_log.Line("reset request (kAsioResetRequest) sent to the host, which answered {}", answer);
        // Succeeds only if no request came during the delivery. With delivered at 1 and two more
        // requests, the count is 3: the exchange fails, loads 3 into delivered, and one further
        // delivery answers both.
        if (host->_reset_requests.compare_exchange_strong(delivered, 0)) break;
    }
    host->_holds.DropHold();  // it may tear the object down, on this thread
    EndModuleThread();
}
