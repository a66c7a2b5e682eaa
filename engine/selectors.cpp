// future: the optional selectors, input monitoring and the I/O format.
#include "engine/asio_twhda.h"

ASIOError ASIO_METHOD AsioTwHda::future(long, void*) { return ASE_NotPresent; }
