// The numbers the control panel's fields accept: decimal, or hexadecimal after 0x, never octal,
// and what it says about the rest.
#include <gtest/gtest.h>

#include <string>

#include "panel/number_text.h"

namespace {

// The leading-zero rows would give other numbers if read as octal: 010000 would be 4096 and 0256
// would be 174, while 08 is no octal number at all. 99999999999x must be kNotADigit although its
// digits alone already pass 32 bits, so a wrong character outranks a number too large.
TEST(PanelNumbers, ReadsDecimalAndHexadecimalNeverOctal) {
    const struct Case {
        const char* text;
        NumberText result;
        // Read only for kValid rows; the 0 in the others is a filler.
        uint32_t value;
    } cases[] = {
        {"0", NumberText::kValid, 0},
        {"10000", NumberText::kValid, 10000},
        {"010000", NumberText::kValid, 10000},
        {"0256", NumberText::kValid, 256},
        {"08", NumberText::kValid, 8},
        {"0x2710", NumberText::kValid, 0x2710},
        {"0X2710", NumberText::kValid, 0x2710},
        {"0x00000010", NumberText::kValid, 0x10},
        {"0xffffFFFF", NumberText::kValid, 0xFFFFFFFF},
        {"4294967295", NumberText::kValid, 4294967295u},
        {" \t42 ", NumberText::kValid, 42},
        {"", NumberText::kEmpty, 0},
        {"  ", NumberText::kEmpty, 0},
        {"4294967296", NumberText::kTooLarge, 0},
        {"0x100000000", NumberText::kTooLarge, 0},
        {"99999999999999999999999", NumberText::kTooLarge, 0},
        {"99999999999x", NumberText::kNotADigit, 0},
        {"12a", NumberText::kNotADigit, 0},
        {"-1", NumberText::kNegative, 0},
        {" -0x10", NumberText::kNegative, 0},
        {"+1", NumberText::kNotADigit, 0},
        {"0x", NumberText::kNoDigits, 0},
        {"x10", NumberText::kNotADigit, 0},
        {"0xg", NumberText::kNotADigit, 0},
        {"1e3", NumberText::kNotADigit, 0},
        {"1 2", NumberText::kNotADigit, 0},
        {"0o17", NumberText::kNotADigit, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        constexpr uint32_t kUntouched = 0xDEADBEEF;
        // A refused text must leave the caller's number alone, so it starts at a mark that no row
        // expects; a number accepted but never stored fails too.
        uint32_t value = kUntouched;
        EXPECT_EQ(ParseNumber(c.text, &value), c.result);
        EXPECT_EQ(value, c.result == NumberText::kValid ? c.value : kUntouched);
    }
}

TEST(PanelNumbers, RefusalNamesTheFieldTheTextTheRuleAndWhatIsAccepted) {
    const struct Case {
        const char* text;
        // The part of the message that belongs to this row. The trailing space shows that another
        // sentence follows; the empty text gets no reason at all, Enter comes straight after the
        // field's name.
        const char* says;
    } cases[] = {
        {"", "Trace flags: Enter"},
        {"12a", "\"12a\" is not a whole number: \"a\" is not a decimal digit. "},
        {"1.5", "\"1.5\" is not a whole number: \".\" is not a decimal digit. "},
        {"0x1g", "\"0x1g\" is not a whole number: \"g\" is not a hexadecimal digit. "},
        {"-5", "\"-5\" is negative: the field takes no sign. "},
        {"0x", "\"0x\" has no digits after 0x. "},
        {"4294967296", "\"4294967296\" is larger than 4294967295 (0xFFFFFFFF). "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string message = RefusalMessage("Trace flags", c.text, "what is accepted");
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test.
        EXPECT_EQ(message.rfind("Trace flags: ", 0), 0u) << message;
        EXPECT_NE(message.find(c.says), std::string::npos) << message;
        EXPECT_NE(message.find("Enter what is accepted."), std::string::npos) << message;
    }
}

}  // namespace
