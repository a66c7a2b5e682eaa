// Why a step of a host's call failed: the message getErrorMessage then gives, and the call's result.
#pragma once

#include "asio/asio.h"

struct Refusal {
    const char* message = nullptr;  // null: the step succeeded
    ASIOError result = ASE_OK;

    explicit operator bool() const { return message != nullptr; }
};
