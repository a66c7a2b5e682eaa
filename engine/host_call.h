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
    // `name` is how a refusal names the call: "the buffer switch", "asioMessage", ...
    HostCall(const void* driver, const char* name);
    ~HostCall();
    HostCall(const HostCall&) = delete;
    HostCall& operator=(const HostCall&) = delete;

    // The name of the innermost call into the host that this thread is inside of, made by
    // `driver`; null when there is none.
    static const char* Innermost(const void* driver);

private:
    const void* const _driver;
    const char* const _name;
    HostCall* const _outer;
};
