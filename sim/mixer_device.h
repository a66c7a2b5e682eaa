// The codec's Windows mixer behind winmm's mixer functions.
#pragma once

namespace sim {

// Back to the default topology; forgets every open handle, counter and recorded value.
void ResetMixers();

}  // namespace sim
