// One queued log line before it is formatted: the format (a string literal), the time and thread
// it was made on, and up to eight tagged arguments. Strings are copied into the record's own text
// area, so that the caller's buffers may change as soon as the line is queued.
#pragma once

#include <cstdint>
#include <type_traits>

enum class LogArgKind : uint8_t { Signed, Unsigned, Real, Text };

struct LogRecord {
    static constexpr int kMaxArgs = 8;
    static constexpr int kTextBytes = 200;

    void Begin(const char* line_format, uint64_t utc_time, uint32_t thread_id) {
        format = line_format;
        time = utc_time;
        thread = thread_id;
        count = 0;
        text_used = 0;
    }

    // Integers of any width and signedness, bool, float and double, and C strings (a null one
    // prints as "(null)"). Enumerations take a cast to their integer type.
    template <typename T>
    void Put(const T& value) {
        if constexpr (std::is_array_v<T>) {
            static_assert(std::is_same_v<std::remove_cv_t<std::remove_extent_t<T>>, char>, "arrays of char only");
            PutText(value);
        } else if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>) {
            PutText(value);
        } else if constexpr (std::is_same_v<T, bool>) {
            PutInteger(LogArgKind::Unsigned, value ? 1 : 0, 1);
        } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
            PutInteger(LogArgKind::Signed, static_cast<uint64_t>(static_cast<int64_t>(value)), sizeof(T));
        } else if constexpr (std::is_integral_v<T>) {
            PutInteger(LogArgKind::Unsigned, static_cast<uint64_t>(value), sizeof(T));
        } else if constexpr (std::is_floating_point_v<T>) {
            kinds[count] = LogArgKind::Real;
            values[count++].real = static_cast<double>(value);
        } else {
            static_assert(sizeof(T) == 0, "a log argument is an integer, a double or a C string");
        }
    }

    const char* format;
    uint64_t time;  // UTC, in 100-ns units since 1601
    uint32_t thread;
    uint8_t count;
    LogArgKind kinds[kMaxArgs];
    uint8_t widths[kMaxArgs];  // of integers, in bytes: how many hex digits a negative one shows
    union {
        uint64_t bits;  // integers, sign-extended
        double real;
        struct {
            uint16_t offset, length;
        } text;
    } values[kMaxArgs];
    uint16_t text_used;
    char text[kTextBytes];

private:
    void PutInteger(LogArgKind kind, uint64_t bits, uint8_t width) {
        kinds[count] = kind;
        widths[count] = width;
        values[count++].bits = bits;
    }
    // Copies as much of `string` as still fits.
    void PutText(const char* string);
};

// Writes the line's text, its placeholders replaced, to `out` (no terminating null) and returns
// its length, at most `capacity`. "{}" takes the next argument in decimal (a double with two
// decimals, or as 1.80e+308 far from 1; a string as it is), "{x}" an integer as 0x and upper-case
// hex digits, "{e}" a Windows system error code as "5 (0x5): Access denied" with the system's
// text (FormatMessage), or "5 (0x5)" when it has none; a placeholder without an argument left
// stays as it is, and arguments without a placeholder are left out.
// Line breaks in the text become spaces, so that one record is one line of the file.
uint32_t FormatLogText(const LogRecord& record, char* out, uint32_t capacity);
