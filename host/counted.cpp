/*
 * Puts a number before its noun; only 1 takes the singular, so 0 gives "0 inputs".
 */
#include "host/counted.h"

std::string Counted(long long count, const char* singular, const char* plural) {
    const std::string noun = count == 1 ? singular : plural ? plural : std::string(singular) + "s";
    return std::to_string(count) + " " + noun;
}
