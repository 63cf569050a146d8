#pragma once
#include <string>

namespace tarvolin {

// True when the path names an existing regular file (an empty path names none).
bool fileExists(const std::string& path);

}  // namespace tarvolin
