// The threads of this process by id, and where the ones that came since began: a thread left
// behind is named by its start address as module+offset, which addr2line turns into a function.
#pragma once

#include <windows.h>
#include <set>
#include <string>

// The ids of this process's threads.
std::set<DWORD> ThreadIds();
// One line per thread not in `before`: "thread <id> from <module>+0x<offset>".
std::string NewThreads(const std::set<DWORD>& before);
