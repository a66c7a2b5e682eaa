/*
 * Stores each change of driver state or error text as a whole record, then rebuilds the live
 * status from both. PublishQueries and PublishError store first and call PublishStatus last, since
 * it reads the records back and would otherwise show old values. The suspension is in neither
 * record, so callers pass it in.
 */
#include "engine/published_state.h"

#include "common/kernel_protocol.h"
#include "common/value_names.h"
#include "diagnostics/driver_log.h"
#include "status/status_slot.h"

namespace {

constexpr ValueName<DriverState> kStateNames[] = {
    {Loaded, "loaded"}, {Initialized, "initialised"}, {Prepared, "prepared"}, {Running, "running"}};

const char* StateName(DriverState state) { return NameOf(kStateNames, state, "invalid"); }

// Suspension shows only over Running; Invalid falls to the default and reads as Loaded.
StatusState StatusOf(DriverState state, bool suspended) {
    switch (state) {
    case Initialized:
        return StatusState::Initialised;
    case Prepared:
        return StatusState::Prepared;
    case Running:
        return suspended ? StatusState::Suspended : StatusState::Running;
    default:
        return StatusState::Loaded;
    }
}

}  // namespace

void PublishedState::PublishQueries(const QueryState& queries, bool suspended) {
    _queries.Publish(queries);
    if (queries.state != _reported_state)
        _log.Line("state {} -> {}", StateName(_reported_state), StateName(queries.state));
    _reported_state = queries.state;
    PublishStatus(suspended);
}

void PublishedState::PublishError(const char* message, bool suspended) {
    ErrorText text;
    // Cuts a longer message to 127 characters and the terminator.
    lstrcpynA(text.text, message, sizeof text.text);
    // Published needs its writers serialised, and failures may come from several threads at once.
    AcquireSRWLockExclusive(&_message_writer);
    _error_message.Publish(text);
    ReleaseSRWLockExclusive(&_message_writer);
    PublishStatus(suspended);
}

void PublishedState::PublishStatus(bool suspended) {
    const QueryState queries = _queries.Read();
    StatusFields fields = {};
    fields.state = StatusOf(queries.state, suspended);
    fields.sample_rate = queries.dsd ? kDsdRate : queries.sample_rate;
    fields.dsd = queries.dsd;
    fields.buffer_size = queries.state >= Prepared ? queries.buffer_size : 0;
    // Counts channels, not the highest one: mask 0b101 gives 2.
    fields.inputs = __builtin_popcount(queries.active_inputs);
    fields.outputs = __builtin_popcount(queries.active_outputs);
    lstrcpynA(fields.last_error, _error_message.Read().text, sizeof fields.last_error);
    _status.Publish(fields);
}
