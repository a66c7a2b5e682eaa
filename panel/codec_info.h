// What the codec's kernel driver says it can do, asked as the driver asks it.
#pragma once

#include "common/kernel_protocol.h"

// Finds the kernel driver's device as the driver does and sends it IOCTL_ASIO_GET_INFO.
// False when there is no codec or it does not answer: then nothing is known.
bool ReadCodecInfo(DriverInfo* info);
