// Names of enumerated values, as the log, the host tool and the simulated codec's request log
// print them: each set of names is one table, and one function looks a value up in any of them.
#pragma once

#include <cstddef>

template <typename Value>
struct ValueName {
    Value value;
    const char* name;
};

// A table entry named as the value is spelt in the source.
#define NAMED_VALUE(value) {value, #value}

// The name of `value` in `table`; `unknown` when the table has none.
template <typename Value, size_t Count>
constexpr const char* NameOf(const ValueName<Value> (&table)[Count], Value value, const char* unknown = nullptr) {
    for (const ValueName<Value>& entry : table)
        if (entry.value == value) return entry.name;
    return unknown;
}
