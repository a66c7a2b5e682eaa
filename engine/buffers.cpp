// createBuffers and disposeBuffers: the host buffers, the stream buffer, the kernel stream and the two threads.
#include "engine/asio_twhda.h"

ASIOError ASIO_METHOD AsioTwHda::createBuffers(ASIOBufferInfo*, long, long, ASIOCallbacks*) { return ASE_NotPresent; }
ASIOError ASIO_METHOD AsioTwHda::disposeBuffers() { return ASE_NotPresent; }
