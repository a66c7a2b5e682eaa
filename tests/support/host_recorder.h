// A recording ASIO host. The callbacks carry no context, so there is one host per process:
// it answers asioMessage from a table and records every call the driver makes.
#pragma once

#include <windows.h>
#include <functional>
#include <map>
#include <vector>

#include "asio/asio.h"

struct SwitchRecord {
    long index;
    DWORD thread;
    bool time_info;   // came through bufferSwitchTimeInfo
    ASIOTime time;    // the record passed, for bufferSwitchTimeInfo
};

struct MessageRecord {
    long selector;
    long value;
};

class HostRecorder {
public:
    // Forgets every record and answer; the host then supports nothing.
    void Reset();
    // The host supports `selector` (kAsioSelectorSupported answers 1) and answers it with `answer`.
    void Answer(long selector, long answer);
    // A vector with every member; time_info false leaves bufferSwitchTimeInfo null.
    ASIOCallbacks Callbacks(bool time_info) const;

    std::vector<SwitchRecord> Switches() const;
    std::vector<MessageRecord> Messages() const;
    std::vector<double> RateChanges() const;
    // Every call the driver made into the host: switches, messages and rate changes.
    size_t Calls() const;
    // Waits until at least `count` switches are recorded; false after `timeout_ms`.
    bool WaitForSwitches(size_t count, DWORD timeout_ms) const;

    // Runs inside every buffer switch, after it is recorded (to fill outputs, or to block).
    std::function<void(long index)> on_switch;
    // Runs inside every asioMessage call but the kAsioSelectorSupported queries, after it is
    // recorded (a host that acts on a message at once).
    std::function<void(long selector)> on_message;
    // Runs inside every kAsioSelectorSupported query, with the selector asked about, after it is
    // recorded (a host that answers slowly).
    std::function<void(long selector)> on_question;
    // Runs inside every sampleRateDidChange call, after it is recorded.
    std::function<void(double rate)> on_rate_change;

    // The callbacks' entry points.
    static void BufferSwitch(long index, ASIOBool direct);
    static ASIOTime* BufferSwitchTimeInfo(ASIOTime* time, long index, ASIOBool direct);
    static void SampleRateDidChange(ASIOSampleRate rate);
    static long AsioMessage(long selector, long value, void* message, double* opt);

private:
    void Record(const SwitchRecord& record);
    static CRITICAL_SECTION* lock();
    std::map<long, long> _answers;
    std::vector<SwitchRecord> _switches;
    std::vector<MessageRecord> _messages;
    std::vector<double> _rate_changes;
};

HostRecorder& TheHost();
