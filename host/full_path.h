// The full path of a file the host writes, as the summary names it.
#pragma once

#include <string>

// `path` made absolute against the current folder; `path` itself when the system cannot.
std::string FullPath(const std::string& path);
