/*
 * Parses the number in a text field and explains a refusal. Read does the work for both public
 * functions: ParseNumber takes its verdict and value, and RefusalMessage reads the same text again
 * to learn the reason, so the two cannot disagree.
 */
#include "panel/number_text.h"

namespace {

int DigitValue(char c, int base) {
    // 99 lies above both bases, so other characters fail the last test, as does "a" in base 10.
    int digit = 99;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    return digit < base ? digit : -1;
}

struct Reading {
    NumberText result;
    uint32_t value;
    bool hex;
    char offending;  // the first character that is not a digit, for kNotADigit
};

Reading Read(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {NumberText::kEmpty, 0, false, 0};
    // Only the outer blanks go; in "1 2" the inner one is refused as not a digit.
    const std::string number = text.substr(first, text.find_last_not_of(" \t") - first + 1);
    if (number[0] == '-') return {NumberText::kNegative, 0, false, 0};

    // "0x" alone counts as hexadecimal and ends as kNoDigits, while "0" is too short for a prefix
    // and reads as decimal zero.
    const bool hex = number.size() > 1 && number[0] == '0' && (number[1] == 'x' || number[1] == 'X');
    const int base = hex ? 16 : 10;
    const std::string digits = hex ? number.substr(2) : number;
    if (digits.empty()) return {NumberText::kNoDigits, 0, true, 0};
    uint64_t result = 0;
    bool too_large = false;
    for (char c : digits) {
        const int digit = DigitValue(c, base);
        if (digit < 0) return {NumberText::kNotADigit, 0, hex, c};
        result = result * base + digit;
        // Keep reading after an overflow: "99999999999x" is not a number rather than too large.
        if (result > 0xFFFFFFFFull) {
            too_large = true;
            // Holding the result at the 32-bit limit keeps the next multiplication within 64 bits,
            // however many digits follow. The flag remembers that the value is lost.
            result = 0xFFFFFFFFull;
        }
    }
    if (too_large) return {NumberText::kTooLarge, 0, hex, 0};
    return {NumberText::kValid, static_cast<uint32_t>(result), hex, 0};
}

}  // namespace

NumberText ParseNumber(const std::string& text, uint32_t* value) {
    const Reading reading = Read(text);
    if (reading.result == NumberText::kValid) *value = reading.value;
    return reading.result;
}

std::string RefusalMessage(const char* field, const std::string& text, const char* accepted) {
    const Reading reading = Read(text);
    const std::string quoted = "\"" + text + "\"";
    std::string message = std::string(field) + ": ";
    switch (reading.result) {
    // These add no reason, so an empty field gets just its name and what to enter.
    case NumberText::kValid:
    case NumberText::kEmpty:
        break;
    case NumberText::kNegative:
        message += quoted + " is negative: the field takes no sign. ";
        break;
    case NumberText::kNotADigit:
        message += quoted + " is not a whole number: \"" + std::string(1, reading.offending) + "\" is not a " +
                   (reading.hex ? "hexadecimal" : "decimal") + " digit. ";
        break;
    case NumberText::kNoDigits:
        message += quoted + " has no digits after 0x. ";
        break;
    case NumberText::kTooLarge:
        message += quoted + " is larger than 4294967295 (0xFFFFFFFF). ";
        break;
    }
    return message + "Enter " + accepted + ".";
}
