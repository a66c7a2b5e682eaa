// The files a run leaves behind, in one folder of the build tree: bench/ beside the bin/ folder
// that holds the program (build/bench/).
#pragma once

#include <string>

// Writes `text` to `name` in that folder, made when missing, and says where it went; false with
// the reason printed when it could not.
bool WriteResultFile(const char* name, const std::string& text);
