/*
 * Reads a number from a text field and words the refusal when there is none. ParseNumber trims
 * blanks, picks the base from the prefix and checks each character, so that its result tells
 * RefusalMessage what was wrong.
 */
#include "panel/number_text.h"

namespace {

int DigitValue(char c, int base) {
    // 99 is beyond either base, so other characters end as -1, as does 'a' (10) in base 10.
    int digit = 99;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    return digit < base ? digit : -1;
}

}  // namespace

NumberText ParseNumber(const std::string& text, uint32_t* value) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return NumberText::kEmpty;
    const std::string number = text.substr(first, text.find_last_not_of(" \t") - first + 1);

    const bool hex = number.size() > 1 && number[0] == '0' && (number[1] == 'x' || number[1] == 'X');
    const int base = hex ? 16 : 10;
    const std::string digits = hex ? number.substr(2) : number;
    // "0x" with nothing after it ends here.
    if (digits.empty()) return NumberText::kNotANumber;
    uint64_t result = 0;
    bool too_large = false;
    for (char c : digits) {
        const int digit = DigitValue(c, base);
        if (digit < 0) return NumberText::kNotANumber;
        // The cap below keeps this step within 64 bits, however long the text is.
        result = result * base + digit;
        // Keep reading after an overflow: "99999999999x" is not a number rather than too large.
        if (result > 0xFFFFFFFFull) {
            too_large = true;
            result = 0xFFFFFFFFull;
        }
    }
    if (too_large) return NumberText::kTooLarge;
    *value = static_cast<uint32_t>(result);
    return NumberText::kValid;
}

// An empty field gets no complaint of its own, just the field name and what to enter.
std::string RefusalMessage(NumberText result, const char* field, const std::string& text, const char* accepted) {
    std::string message = std::string(field) + ": ";
    if (result == NumberText::kNotANumber) message += "\"" + text + "\" is not a whole number. ";
    if (result == NumberText::kTooLarge) message += "\"" + text + "\" is larger than 4294967295 (0xFFFFFFFF). ";
    return message + "Enter " + accepted + ".";
}
