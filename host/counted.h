// A count with its noun in the right number: "1 input", "2 inputs".
#pragma once

#include <string>

// `plural` defaults to the singular with an "s".
std::string Counted(long long count, const char* singular, const char* plural = nullptr);
