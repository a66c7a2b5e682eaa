#include "tests/support/status_claimer.h"

#include "tests/support/driver_module.h"

std::string StatusClaimerCommand(const StatusFields& fields, uint64_t switches, uint64_t late_buffers, uint32_t notes) {
    std::string command = "\"" + ProgramFolder() + "status_claimer.exe\"";
    for (uint64_t number : {static_cast<uint64_t>(fields.state), uint64_t{fields.sample_rate}, uint64_t{fields.dsd},
                            uint64_t{fields.buffer_size}, uint64_t{fields.inputs}, uint64_t{fields.outputs}, switches,
                            late_buffers, uint64_t{notes}})
        command += " " + std::to_string(number);
    if (fields.last_error[0] != '\0') command += " \"" + std::string(fields.last_error) + "\"";
    return command;
}
