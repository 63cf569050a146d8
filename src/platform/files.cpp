#include "platform/files.h"

#include <filesystem>

namespace tarvolin {

bool fileExists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

}  // namespace tarvolin
