// controlPanel: starts the separate control-panel program.
#include "engine/asio_twhda.h"

ASIOError ASIO_METHOD AsioTwHda::controlPanel() { return ASE_NotPresent; }
