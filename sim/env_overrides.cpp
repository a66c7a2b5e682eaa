/*
 * Turns the TWHDSIM_* entries of an environment block into an Overrides value. ParseOverrides
 * looks each prefixed entry up in kSettings and calls that row's apply function, which parses the
 * text and writes one field. TheOverrides does this once for the process and keeps the values
 * together with the error text. Parsing stops at the first refused entry, and fields set before it
 * stay set, so the values count only when the error is empty.
 */
#include "sim/env_overrides.h"

#include <windows.h>
#include <cstdlib>
#include <cstring>

#include "common/kernel_protocol.h"

namespace sim {
namespace {

constexpr char kPrefix[] = "TWHDSIM_";
// One bit per entry of kPcmRates: 12 rates give (1 << 12) - 1 = 0xFFF.
constexpr uint32_t kAllPcmRates = (1u << (sizeof kPcmRates / sizeof kPcmRates[0])) - 1;

struct Word {
    const char* text;
    int value;
};

const Word kSwitch[] = {{"0", 0}, {"1", 1}};
const Word kInputSources[] = {{"loopback", TWSIM_INPUT_LOOPBACK}, {"generator", TWSIM_INPUT_GENERATOR}};
const Word kPacings[] = {
    {"realtime", TWSIM_PACING_REALTIME}, {"manual", TWSIM_PACING_MANUAL}, {"fast", TWSIM_PACING_FAST}};

// N comes from the table itself, so a word can be added without updating a count. The match is
// exact and case-sensitive, and *value is left alone when nothing matches.
template <size_t N>
bool ParseWord(const std::string& text, const Word (&words)[N], int* value) {
    for (const Word& word : words) {
        if (text != word.text) continue;
        *value = word.value;
        return true;
    }
    return false;
}

// A whole number in [0, maximum]: decimal, or hexadecimal after 0x when `hex` allows it.
bool ParseNumber(const std::string& text, bool hex, uint32_t maximum, uint32_t* value) {
    // rfind from position 0 can match only at the start, so this is a prefix test. Without `hex`,
    // the x of "0x2" fails the digit check below.
    const bool is_hex = hex && (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0);
    const char* digits = text.c_str() + (is_hex ? 2 : 0);
    // strtoull would skip blanks and take a sign, turning "-1" into a huge number, so only digits
    // get through. A bare "0x" leaves no digits and is refused as well.
    if (*digits == '\0' || strspn(digits, is_hex ? "0123456789abcdefABCDEF" : "0123456789") != strlen(digits))
        return false;
    // Ten digits are enough for any uint32_t in decimal and cannot overflow 64 bits in either
    // base. Leading zeros count towards the ten.
    if (strlen(digits) > 10) return false;
    const unsigned long long number = strtoull(digits, nullptr, is_hex ? 16 : 10);
    if (number > maximum) return false;
    *value = static_cast<uint32_t>(number);
    return true;
}

// One variable: its name after the prefix, how its value is read, and what it accepts. The
// table is constant-initialized: the loader may parse before any other static of this file.
struct Setting {
    const char* name;
    const char* accepted;
    // Returns false, with its field unchanged, when the value is refused.
    bool (*apply)(const std::string& value, Overrides* overrides);
};

bool ParseSwitch(const std::string& value, bool* target) {
    int on = 0;
    if (!ParseWord(value, kSwitch, &on)) return false;
    *target = on != 0;
    return true;
}

bool ApplyPresent(const std::string& value, Overrides* overrides) { return ParseSwitch(value, &overrides->present); }

bool ApplyInputs(const std::string& value, Overrides* overrides) {
    return ParseNumber(value, false, kMaxChannelsPerDirection, &overrides->inputs);
}

bool ApplyOutputs(const std::string& value, Overrides* overrides) {
    return ParseNumber(value, false, kMaxChannelsPerDirection, &overrides->outputs);
}

bool ApplyRateMask(const std::string& value, Overrides* overrides) {
    // 0x7E0 and 2016 name the same mask.
    return ParseNumber(value, true, kAllPcmRates, &overrides->rate_mask);
}

bool ApplyDsd(const std::string& value, Overrides* overrides) { return ParseSwitch(value, &overrides->dsd); }

bool ApplyInput(const std::string& value, Overrides* overrides) {
    return ParseWord(value, kInputSources, &overrides->input_source);
}

bool ApplyPacing(const std::string& value, Overrides* overrides) {
    return ParseWord(value, kPacings, &overrides->pacing);
}

// Names omit the prefix because ParseOverrides compares what follows it. The accepted text
// completes the "takes ..." error message, so it has to change along with the limits in the apply
// function.
const Setting kSettings[] = {
    {"PRESENT", "0 (no codec) or 1", ApplyPresent},
    {"INPUTS", "a channel count from 0 to 32", ApplyInputs},
    {"OUTPUTS", "a channel count from 0 to 32", ApplyOutputs},
    {"RATE_MASK", "a mask of the 12 PCM rates from 8000 to 384000 Hz, 0 to 0xFFF (decimal or 0x hex)",
     ApplyRateMask},
    {"DSD", "0 (PCM only) or 1", ApplyDsd},
    {"INPUT", "loopback or generator", ApplyInput},
    {"PACING", "realtime, manual or fast", ApplyPacing},
};

std::string KnownNames() {
    std::string names;
    for (const Setting& setting : kSettings) names += std::string(names.empty() ? "" : ", ") + kPrefix + setting.name;
    return names;
}

}  // namespace

bool ParseOverrides(const char* environment, Overrides* overrides, std::string* error) {
    const size_t prefix = strlen(kPrefix);
    // Stepping over an entry and its null lands on the next one; an empty entry is the end of the
    // block.
    for (const char* entry = environment; *entry; entry += strlen(entry) + 1) {
        // Windows environment names are case-insensitive.
        if (_strnicmp(entry, kPrefix, prefix) != 0) continue;
        // The prefix holds no '=', so the first one ends the name: "TWHDSIM_DSD=0" splits into
        // "TWHDSIM_DSD" and "0". An entry without '=' gets an empty value, which each parser here
        // refuses.
        const char* equals = strchr(entry, '=');
        const std::string name(entry, equals ? equals - entry : strlen(entry));
        const std::string value = equals ? equals + 1 : "";
        const Setting* found = nullptr;
        for (const Setting& setting : kSettings)
            if (_stricmp(name.c_str() + prefix, setting.name) == 0) found = &setting;
        if (!found) {
            *error = name + " is not a setting of the simulated codec; the settings are " + KnownNames();
            return false;
        }
        if (!found->apply(value, overrides)) {
            *error = name + "=" + value + " is not accepted; " + name + " takes " + found->accepted;
            return false;
        }
    }
    return true;
}

const ProcessOverrides& TheOverrides() {
    // The static is built on the first call, so later changes to the environment have no effect in
    // this process.
    static const ProcessOverrides overrides = [] {
        ProcessOverrides parsed;
        char* environment = GetEnvironmentStringsA();
        // Without a block the defaults stand and the error stays empty.
        if (environment) {
            ParseOverrides(environment, &parsed.values, &parsed.error);
            FreeEnvironmentStringsA(environment);
        }
        return parsed;
    }();
    return overrides;
}

}  // namespace sim
