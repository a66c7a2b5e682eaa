// An object under the status section's name, made by a test before any driver object, in one
// of the forms another program might leave it in. Each makes the name unusable for the driver.
#pragma once

#include <windows.h>

#include "status/status_section.h"

enum class Squat {
    kAnotherOwner,     // a section owned by the Administrators group, open to everyone, laid out
                       // as a writer would, with a slot that claims to be this process's
    kDefaultSecurity,  // a section with this process's default security, holding garbage
    kDenyAll,          // the user's section, with a DACL that grants nothing
    kSmaller,          // the user's section, one page long
    kGarbage,          // the user's section, with another layout's header
    kMutex,            // a mutex of that name
};

// (A PAGE_READONLY section is no form here: Wine maps it for writing all the same.)
constexpr Squat kSquats[] = {Squat::kAnotherOwner, Squat::kDefaultSecurity, Squat::kDenyAll,
                             Squat::kSmaller,      Squat::kGarbage,         Squat::kMutex};

const char* SquatName(Squat squat);

class SquattedSection {
public:
    explicit SquattedSection(Squat squat);
    ~SquattedSection();
    SquattedSection(const SquattedSection&) = delete;
    SquattedSection& operator=(const SquattedSection&) = delete;

    // False when the name existed already (something still holds a driver object) or the
    // object could not be made as the form says.
    bool made() const { return _made; }
    // The section as laid out for kAnotherOwner; null for the other forms.
    StatusSection* section() const { return _section; }

private:
    HANDLE _object = nullptr;
    bool _made = false;
    StatusSection* _section = nullptr;
};
