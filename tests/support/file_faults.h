#pragma once
// File-system failures injected for a test's scope (platform/files.h), and the state of a
// directory for comparing before and after a failed write.
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "platform/files.h"
#include "support/scratch_dir.h"

namespace tarvolin::testing {

class InjectedFaults {
 public:
  explicit InjectedFaults(const FileFaults& f) { injectFileFaults(f); }
  ~InjectedFaults() { injectFileFaults({}); }
  InjectedFaults(const InjectedFaults&) = delete;
  InjectedFaults& operator=(const InjectedFaults&) = delete;
};

// Every entry of the directory: a link as "-> its target", a file as its bytes.
inline std::map<std::string, std::string> directoryState(const std::filesystem::path& dir = ".") {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (e.is_symlink())
      out[name] = "-> " + std::filesystem::read_symlink(e.path()).string();
    else if (e.is_directory())
      out[name] = "<dir>";
    else
      out[name] = ScratchDir::read(e.path().string());
  }
  return out;
}

// The system's reason text for an errno value, as the messages quote it.
inline std::string reasonText(int err) { return std::strerror(err); }

}  // namespace tarvolin::testing
