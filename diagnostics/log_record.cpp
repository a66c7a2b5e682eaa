#include "diagnostics/log_record.h"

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

// The argument as text into `scratch` (or pointing into the record); returns its length.
uint32_t Argument(const LogRecord& record, int index, bool hex, char* scratch, size_t scratch_size,
                  const char** text) {
    *text = scratch;
    const auto& value = record.values[index];
    switch (record.kinds[index]) {
    case LogArgKind::Text:
        *text = record.text + value.text.offset;
        return value.text.length;
    case LogArgKind::Real: {
        const int length = snprintf(scratch, scratch_size, "%.2f", value.real);
        if (length < 0) return 0;
        return static_cast<size_t>(length) < scratch_size ? length : scratch_size - 1;
    }
    case LogArgKind::Signed:
    case LogArgKind::Unsigned:
        if (hex) {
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
        if ((plain || hex) && next < record.count) {
            char scratch[64];
            const char* text;
            const uint32_t length = Argument(record, next++, hex, scratch, sizeof scratch, &text);
            append(text, length);
            at += hex ? 3 : 2;
        } else {
            append(at++, 1);
        }
    }
    for (uint32_t i = 0; i < used; ++i) {
        if (out[i] == '\r' || out[i] == '\n') out[i] = ' ';
    }
    return used;
}
