// Writing a whole text file at once, with the system's reason when that fails.
#pragma once

#include <string>

// False with *error naming the file and the system's reason.
bool WriteTextFile(const std::string& path, const std::string& text, std::string* error);
