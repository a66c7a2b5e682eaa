// Numbers as the panel's fields take them: decimal, or hexadecimal after 0x. A leading zero is
// only a zero: "010000" is ten thousand, never octal as strtoul would read it.
#pragma once

#include <cstdint>
#include <string>

enum class NumberText { kValid, kEmpty, kNegative, kNotADigit, kNoDigits, kTooLarge };

// Reads a whole number of 32 bits; blanks around it are ignored. *value is set only when valid.
NumberText ParseNumber(const std::string& text, uint32_t* value);

// What the panel says about a refused field: its name, the text, the rule it breaks and what
// it accepts, as in "Buffer size: "12a" is not a whole number: "a" is not a decimal digit.
// Enter a whole number of samples, decimal or hexadecimal with 0x."
std::string RefusalMessage(const char* field, const std::string& text, const char* accepted);
