#include "diagnostics/log_record.h"

#include <windows.h>
#include <cmath>
#include <cstdio>
#include <cstring>

void LogRecord::PutText(const char* string) {
    if (!string) string = "(null)";
    const size_t room = kTextBytes - text_used;
    size_t length = strlen(string);
    if (length > room) length = room;
    memcpy(text + text_used, string, length);
    kinds[count] = LogArgKind::Text;
    values[count].text.offset = text_used;
    values[count++].text.length = static_cast<uint16_t>(length);
    text_used = static_cast<uint16_t>(text_used + length);
}

namespace {

// Digits of `value` in `base`, most significant first, into `digits`; returns their count.
int Digits(uint64_t value, unsigned base, char* digits) {
    char reversed[20];
    int count = 0;
    do {
        reversed[count++] = "0123456789ABCDEF"[value % base];
        value /= base;
    } while (value);
    for (int i = 0; i < count; ++i) digits[i] = reversed[count - 1 - i];
    return count;
}

constexpr double kLargestPlain = 1e9;
constexpr double kSmallestPlain = 0.005;  // below it two decimals show 0.00

// The length that snprintf reports, as far as it fits `size`.
uint32_t Printed(int length, size_t size) {
    if (length < 0) return 0;
    return static_cast<size_t>(length) < size ? length : size - 1;
}

// "N (0xN): <the system's text>", the text without its line end and final period; "N (0xN)"
// when the system has none.
uint32_t SystemError(uint32_t error, char* out, size_t size) {
    uint32_t length = Printed(snprintf(out, size, "%lu (0x%lX)", static_cast<unsigned long>(error),
                                       static_cast<unsigned long>(error)), size);
    constexpr char kSeparator[] = ": ";
    const size_t text_at = length + sizeof kSeparator - 1;
    if (text_at >= size) return length;
    DWORD text_length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                       out + text_at, static_cast<DWORD>(size - text_at), nullptr);
    while (text_length && strchr("\r\n. ", out[text_at + text_length - 1])) --text_length;
    if (!text_length) return length;
    memcpy(out + length, kSeparator, sizeof kSeparator - 1);
    return static_cast<uint32_t>(text_at + text_length);
}

enum class Placeholder { Plain, Hex, Error };

// The argument as text into `scratch` (or pointing into the record); returns its length.
uint32_t Argument(const LogRecord& record, int index, Placeholder form, char* scratch, size_t scratch_size,
                  const char** text) {
    *text = scratch;
    const auto& value = record.values[index];
    switch (record.kinds[index]) {
    case LogArgKind::Text:
        *text = record.text + value.text.offset;
        return value.text.length;
    case LogArgKind::Real: {
        // Two decimals say nothing of a magnitude far from the millisecond and the hertz, and
        // "%.2f" of DBL_MAX is 312 characters.
        const double magnitude = fabs(value.real);
        const bool exponent = magnitude >= kLargestPlain || (magnitude > 0 && magnitude < kSmallestPlain);
        return Printed(snprintf(scratch, scratch_size, exponent ? "%.2e" : "%.2f", value.real), scratch_size);
    }
    case LogArgKind::Signed:
    case LogArgKind::Unsigned:
        if (form == Placeholder::Error) return SystemError(static_cast<uint32_t>(value.bits), scratch, scratch_size);
        if (form == Placeholder::Hex) {
            const int bits = record.widths[index] * 8;
            const uint64_t masked = bits >= 64 ? value.bits : value.bits & ((uint64_t{1} << bits) - 1);
            scratch[0] = '0';
            scratch[1] = 'x';
            return 2 + Digits(masked, 16, scratch + 2);
        }
        if (record.kinds[index] == LogArgKind::Signed && static_cast<int64_t>(value.bits) < 0) {
            scratch[0] = '-';
            return 1 + Digits(0 - value.bits, 10, scratch + 1);
        }
        return Digits(value.bits, 10, scratch);
    }
    return 0;
}

}  // namespace

uint32_t FormatLogText(const LogRecord& record, char* out, uint32_t capacity) {
    uint32_t used = 0;
    int next = 0;
    const auto append = [&](const char* text, uint32_t length) {
        if (length > capacity - used) length = capacity - used;
        memcpy(out + used, text, length);
        used += length;
    };
    for (const char* at = record.format; *at && used < capacity;) {
        const bool plain = at[0] == '{' && at[1] == '}';
        const bool hex = at[0] == '{' && at[1] == 'x' && at[2] == '}';
        const bool error = at[0] == '{' && at[1] == 'e' && at[2] == '}';
        if ((plain || hex || error) && next < record.count) {
            char scratch[512];
            const char* text;
            const Placeholder form = hex ? Placeholder::Hex : error ? Placeholder::Error : Placeholder::Plain;
            const uint32_t length = Argument(record, next++, form, scratch, sizeof scratch, &text);
            append(text, length);
            at += plain ? 2 : 3;
        } else {
            append(at++, 1);
        }
    }
    for (uint32_t i = 0; i < used; ++i) {
        if (out[i] == '\r' || out[i] == '\n') out[i] = ' ';
    }
    return used;
}
