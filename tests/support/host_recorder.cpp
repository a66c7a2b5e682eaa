/*
 * Records what a driver calls through the ASIO callbacks and answers its messages from a table.
 * The static entry points reach the single recorder through TheHost, append a record under the
 * lock, leave the lock and then run the test's hook, if one is set, on the calling thread. Readers
 * return copies made under the same lock, so a test can look while the driver goes on calling. The
 * hooks are read outside the lock, so set them while no callback can be running.
 */
#include "tests/support/host_recorder.h"

#include "tests/support/wait_until.h"

HostRecorder& TheHost() {
    static HostRecorder host;
    return host;
}

CRITICAL_SECTION* HostRecorder::lock() {
    static CRITICAL_SECTION section;
    // The comma expression ties InitializeCriticalSection to the initialisation of a static, which
    // C++ runs once even when two threads get here together.
    static bool ready = (InitializeCriticalSection(&section), true);
    (void)ready;
    return &section;
}

namespace {
class Locked {
public:
    explicit Locked(CRITICAL_SECTION* section) : _section(section) { EnterCriticalSection(section); }
    ~Locked() { LeaveCriticalSection(_section); }

private:
    CRITICAL_SECTION* _section;
};
}  // namespace

void HostRecorder::Reset() {
    Locked locked(lock());
    _answers.clear();
    _switches.clear();
    _messages.clear();
    _rate_changes.clear();
    on_switch = nullptr;
    on_message = nullptr;
    on_question = nullptr;
    on_rate_change = nullptr;
}

void HostRecorder::Answer(long selector, long answer) {
    Locked locked(lock());
    _answers[selector] = answer;
}

ASIOCallbacks HostRecorder::Callbacks(bool time_info) const {
    ASIOCallbacks callbacks;
    callbacks.bufferSwitch = BufferSwitch;
    callbacks.sampleRateDidChange = SampleRateDidChange;
    callbacks.asioMessage = AsioMessage;
    callbacks.bufferSwitchTimeInfo = time_info ? BufferSwitchTimeInfo : nullptr;
    return callbacks;
}

std::vector<SwitchRecord> HostRecorder::Switches() const {
    Locked locked(lock());
    // The copy is made before `locked` is destroyed, so a push_back on another thread cannot move
    // the records meanwhile.
    return _switches;
}

std::vector<MessageRecord> HostRecorder::Messages() const {
    Locked locked(lock());
    return _messages;
}

std::vector<double> HostRecorder::RateChanges() const {
    Locked locked(lock());
    return _rate_changes;
}

size_t HostRecorder::Calls() const {
    Locked locked(lock());
    return _switches.size() + _messages.size() + _rate_changes.size();
}

bool HostRecorder::WaitForSwitches(size_t count, DWORD timeout_ms) const {
    // Each poll takes and drops the lock anew, which lets the driver's thread record between
    // polls.
    return WaitUntil([&] { return Switches().size() >= count; }, timeout_ms);
}

void HostRecorder::Record(const SwitchRecord& record) {
    {
        Locked locked(lock());
        _switches.push_back(record);
    }
    // Called with the lock released: a hook that blocks would otherwise also block Switches, Calls
    // and the other callbacks.
    if (on_switch) on_switch(record.index);
}

void HostRecorder::BufferSwitch(long index, ASIOBool) {
    SwitchRecord record = {};
    record.index = index;
    record.thread = GetCurrentThreadId();
    TheHost().Record(record);
}

ASIOTime* HostRecorder::BufferSwitchTimeInfo(ASIOTime* time, long index, ASIOBool) {
    SwitchRecord record = {};
    record.index = index;
    record.thread = GetCurrentThreadId();
    record.time_info = true;
    // Copied by value, so the record does not depend on the driver's structure once the callback
    // has returned.
    record.time = *time;
    TheHost().Record(record);
    return time;
}

void HostRecorder::SampleRateDidChange(ASIOSampleRate rate) {
    HostRecorder& host = TheHost();
    {
        Locked locked(host.lock());
        host._rate_changes.push_back(rate);
    }
    if (host.on_rate_change) host.on_rate_change(rate);
}

long HostRecorder::AsioMessage(long selector, long value, void*, double*) {
    HostRecorder& host = TheHost();
    long answer = 0;
    {
        Locked locked(host.lock());
        host._messages.push_back({selector, value});
        // Here `value` is the selector asked about, and being in the table is what counts, not the
        // answer stored. After Answer(s, 0) the query for s gives 1 while the message s itself
        // gives 0; a selector not in the table gets 0 both ways.
        if (selector == kAsioSelectorSupported) {
            answer = host._answers.count(value) ? 1 : 0;
        } else if (host._answers.count(selector)) {
            answer = host._answers[selector];
        }
    }
    if (selector == kAsioSelectorSupported) {
        if (host.on_question) host.on_question(value);
    } else if (host.on_message) {
        host.on_message(selector);
    }
    return answer;
}
