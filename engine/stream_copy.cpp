// The copies between the interleaved stream buffer and the host's per-channel buffers.
#include "engine/asio_twhda.h"

void AsioTwHda::CopyInputs() {}
void AsioTwHda::CopyOutputs() {}
