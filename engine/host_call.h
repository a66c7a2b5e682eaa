// The calls the driver makes into the host, as each thread sees them. A HostCall lives on the
// stack around every call into the host; the calls of one thread form a list, innermost first,
// so nesting is safe: the end of an inner call restores the outer one.
#pragma once

// The names of the calls into the host, as refusals give them; one address each, so that a
// name found by Innermost tells the call.
inline constexpr char kBufferSwitchCall[] = "the buffer switch";
inline constexpr char kAsioMessageCall[] = "asioMessage";
inline constexpr char kRateChangeCall[] = "sampleRateDidChange";

class HostCall {
public:
    // How a nested call sees this one.
    enum Kind {
        // Nested calls that would wait for it or remake what it works on are refused, naming it.
        kRefusing,
        // Nothing is refused: the host may do from inside it what it does from any thread.
        kOpen,
    };
    // `name` is how a refusal names the call: "the buffer switch", "asioMessage", ...;
    // `through_release_gate` when the call was let in by the driver's release gate.
    HostCall(const void* driver, const char* name, Kind kind, bool through_release_gate);
    ~HostCall();
    HostCall(const HostCall&) = delete;
    HostCall& operator=(const HostCall&) = delete;

    // The name of the innermost refusing call into the host that this thread is inside of, made
    // by `driver`; null when there is none. Leaves the thread's last error as it was.
    static const char* Innermost(const void* driver);
    // How many calls of `driver`'s release gate this thread is inside of.
    static long ThroughReleaseGate(const void* driver);

private:
    const void* const _driver;
    const char* const _name;
    const Kind _kind;
    const bool _through_release_gate;
    HostCall* const _outer;
};
