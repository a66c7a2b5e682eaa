// The numbers the control panel's fields accept: decimal, or hexadecimal after 0x, never octal,
// and what it says about the rest.
#include <gtest/gtest.h>

#include <string>

#include "panel/number_text.h"

namespace {

// In octal 010000 would be 4096 and 08 would be no number at all, so those rows fail as soon as a
// leading zero changes the base. 4294967295 and 4294967296 stand on either side of the 32-bit
// limit. 99999999999x shows which refusal wins: a stray character counts before overflow, so the
// whole text has to be judged before its size.
TEST(PanelNumbers, ReadsDecimalAndHexadecimalNeverOctal) {
    const struct Case {
        const char* text;
        NumberText result;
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
        {"99999999999x", NumberText::kNotANumber, 0},
        {"12a", NumberText::kNotANumber, 0},
        {"-1", NumberText::kNotANumber, 0},
        {"+1", NumberText::kNotANumber, 0},
        {"0x", NumberText::kNotANumber, 0},
        {"x10", NumberText::kNotANumber, 0},
        {"0xg", NumberText::kNotANumber, 0},
        {"1e3", NumberText::kNotANumber, 0},
        {"1 2", NumberText::kNotANumber, 0},
        {"0o17", NumberText::kNotANumber, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        // A refused text must leave the caller's variable alone. It starts with this marker, which
        // no row expects as a value, and must still hold it afterwards; the 0 in the refused rows
        // is therefore not compared.
        constexpr uint32_t kUntouched = 0xDEADBEEF;
        uint32_t value = kUntouched;
        EXPECT_EQ(ParseNumber(c.text, &value), c.result);
        EXPECT_EQ(value, c.result == NumberText::kValid ? c.value : kUntouched);
    }
}

TEST(PanelNumbers, RefusalNamesTheFieldTheTextAndWhatIsAccepted) {
    const struct Case {
        const char* text;
        const char* says;
    } cases[] = {
        {"", ""},
        {"12a", "\"12a\" is not a whole number"},
        {"4294967296", "\"4294967296\" is larger than 4294967295"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        uint32_t value;
        const std::string message = RefusalMessage(ParseNumber(c.text, &value), "Trace flags", c.text, "what is accepted");
        // rfind from position 0 can match only at the very start, so this tests for the prefix.
        EXPECT_EQ(message.rfind("Trace flags: ", 0), 0u) << message;
        // An empty string is found in any message, so the first row checks just the field name in
        // front and the closing sentence.
        EXPECT_NE(message.find(c.says), std::string::npos) << message;
        EXPECT_NE(message.find("Enter what is accepted."), std::string::npos) << message;
    }
}

}  // namespace
