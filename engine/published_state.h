// What the host's queries and the live status read, each published whole so that no reader ever
// waits for a writer (engine/published.h): the record of the driver's state, which the holder of
// the state lock publishes after every change, and the message of the latest failure, which any
// thread may publish. The live status follows both.
#pragma once

#include <windows.h>
#include <cstdint>

#include "engine/published.h"

class DriverLog;
class StatusSlot;

enum DriverState : int32_t {
    Invalid = 0,
    Loaded = 1,
    Initialized = 2,
    Prepared = 3,
    Running = 4,
};

struct QueryState {
    DriverState state;
    uint32_t input_channels;
    uint32_t output_channels;
    uint32_t rate_mask;
    uint32_t sample_rate;
    bool dsd;
    int32_t buffer_size;
    int32_t input_latency;
    int32_t output_latency;
    uint32_t active_inputs;  // bit n: hardware channel n has a buffer
    uint32_t active_outputs;
};

struct ErrorText {
    char text[128];
};

class PublishedState {
public:
    PublishedState(DriverLog& log, StatusSlot& status) : _log(log), _status(status) {}
    PublishedState(const PublishedState&) = delete;
    PublishedState& operator=(const PublishedState&) = delete;

    // Under the state lock: the record as it now stands. The log tells a change of state.
    // `suspended`: a power suspension holds the stream, as the live status shows.
    void PublishQueries(const QueryState& queries, bool suspended);
    QueryState Queries() const { return _queries.Read(); }
    // From any thread: the message getErrorMessage gives from now on.
    void PublishError(const char* message, bool suspended);
    ErrorText ErrorMessage() const { return _error_message.Read(); }
    // The live status, from the record and the message as they stand.
    void PublishStatus(bool suspended);

private:
    DriverLog& _log;
    StatusSlot& _status;
    // Published under the state lock; read by any thread without waiting.
    Published<QueryState> _queries;
    // Published by any thread under _message_writer; read by any thread without waiting.
    Published<ErrorText> _error_message;
    SRWLOCK _message_writer = SRWLOCK_INIT;  // one writer of _error_message at a time; readers take nothing
    DriverState _reported_state = Loaded;   // as the log last told it; under the state lock
};
