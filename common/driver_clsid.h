#pragma once

#include <windows.h>

// The driver's class identifier. Hosts ask COM for it, and ask the object for it as the
// interface identifier of IASIO.
constexpr CLSID CLSID_AsioTwHda = {
    0x8E4C1F27u, 0x6A3B, 0x4F91, {0xB2, 0x7D, 0x15, 0xC9, 0x40, 0xE8, 0x3A, 0x6F}};
