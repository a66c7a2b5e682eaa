// One active channel of a direction: the host's buffer of one hardware channel.
#pragma once

#include <cstdint>

struct ActiveChannel {
    int32_t channel;  // the host's channel number within its direction
    void* buffer;     // both halves of the host buffer in one block
};
