#pragma once
// Whole-file reading and writing, and the line splitting the program's text files share.
//
// Every file the program writes is written by writeFileReplacing: the complete text goes to a
// temporary file beside the file, is synced to disk and renamed over the file, so that a failed
// write leaves the previous file byte-identical and no temporary file behind. Each temporary file
// has a name of its own, ".NAME.PID.XXXXXX" (PID the writing process, XXXXXX random), so that
// two writers of one file, in one process or two, never touch each other's; a temporary file of
// this naming whose process no longer runs on this machine (left by a run that was killed) is
// removed by the next write of its file. A symbolic link
// is followed to its final target, which is replaced with its permissions (mode, and owner where
// the system allows) kept; a dangling link's target is created, as a shell's ">" would. A link
// in a shared directory (sticky and writable by all) is followed only when its owner is the
// user or the directory's owner, as the system's own rule for such directories has it. A target
// that exists and is not a regular file (a directory, a device) is refused, never replaced.
#include <cerrno>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvolin {

// True when the path names an existing regular file (an empty path names none).
bool fileExists(const std::string& path);

// The file's bytes. Throws FileError naming the file when it is not a regular file (a
// directory, a device, a pipe: "... is not a regular file: it is a directory") or cannot be
// opened or read.
std::string readFileText(const std::string& path);

// Replaces the file's content with the text as described above. Throws FileWriteError naming
// the file and the system's reason ("No space left on device", "Read-only file system").
void writeFileReplacing(const std::string& path, std::string_view text);

// writeFileReplacing for a text written as it is made: the constructor checks the target as
// writeFileReplacing does and creates the temporary file, append() adds to it (buffered),
// commit() writes the rest, syncs and renames it into place. Destroyed without a commit (a
// failure, a stopped run), it removes the temporary file: the previous file stays as it was and
// nothing stands under the final name. Throws FileWriteError with writeFileReplacing's messages;
// after a failure the object only awaits its destruction.
class ReplacingFile {
 public:
  explicit ReplacingFile(const std::string& path);
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;
  void append(std::string_view text);
  void commit();
  const std::string& path() const { return path_; }

 private:
  static constexpr std::size_t kBufferBytes = std::size_t{64} << 10;
  void flush();
  [[noreturn]] void fail(int err);
  std::string path_, target_, temp_, kept_, buffer_;
  int fd_ = -1;
};

// The steps of writeFileReplacing, for a save that replaces several files together.
//
// The file a write to `path` replaces: the final target of a symbolic link (relative links
// resolved from the link's directory), otherwise `path` itself. Throws FileWriteError for a
// loop of links and for a link in a shared directory that is not followed.
std::string replacedFile(const std::string& path);
// Writes the text completely to a new temporary file beside `beside` and named after it (as
// above), with the permissions of `like` when that exists, and syncs it to disk; returns its
// name. On failure removes it and throws FileWriteError (file: the temporary file, or its
// pattern when it could not be created) with the system's reason.
std::string writeTemporaryFile(const std::string& beside, std::string_view text, const std::string& like);
// The name pattern of this process's temporary files for `file`: ".NAME.PID.XXXXXX" beside it.
std::string temporaryPattern(const std::string& file);
// The process id in a name of that pattern for a file named `file` (no directory), if it is one.
std::optional<long> temporaryOwner(std::string_view name, std::string_view file);
// Removes the temporary files (or, with `directories`, the temporary directories with what they
// hold) of that pattern beside `file` whose process no longer runs on this machine. Never
// fails: what cannot be removed stays.
void removeDeadTemporaries(const std::string& file, bool directories);
// Renames `from` over `to`. Throws FileWriteError (file: to) with the system's reason.
void renameFile(const std::string& from, const std::string& to);

// Lines of a text, each without its line break (LF, CR LF, or a lone CR).
std::vector<std::string> splitLines(std::string_view text);
// Whether the text's last character ends a line (LF or CR).
bool endsWithLineBreak(std::string_view text);
// Fields of a line split at every single blank (two blanks in a row give an empty field).
std::vector<std::string> splitAtBlanks(std::string_view line);

// A seam for tests (which run as root, for whom a read-only directory stops nothing): the
// failures of a full disk, a read-only file system or a failing rename, injected into the
// writing functions above from the call of injectFileFaults on. FileFaults{} clears them.
struct FileFaults {
  // Bytes that can still be written, counted over every temporary file written from now on;
  // the write that reaches the limit writes up to it and then fails with writeError.
  std::optional<std::size_t> writableBytes;
  int writeError = ENOSPC;
  // The creation of a temporary file, counted from 1 from now on, that fails with createError.
  std::optional<int> failingCreate;
  int createError = EROFS;
  // The rename, counted from 1 from now on, that fails with renameError, and how many fail in
  // a row from there.
  std::optional<int> failingRename;
  int renameFailures = 1;
  int renameError = EIO;
};
void injectFileFaults(const FileFaults& faults);

}  // namespace tarvolin
