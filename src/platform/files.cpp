#include "platform/files.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <mutex>
#include <random>
#include <thread>

#include "platform/errors.h"

namespace tarvolin {
namespace {

namespace fs = std::filesystem;

std::string reasonOf(int err) { return std::strerror(err); }

// The faults injected by tests; none unless injectFileFaults was called.
std::mutex faultMutex;
FileFaults faults;

// The error of an injected failure when this creation or rename is a failing one, else 0.
int createFault() {
  const std::lock_guard lock(faultMutex);
  std::optional<int>& k = faults.failingCreate;
  if (!k || --*k > 0) return 0;
  k.reset();
  return faults.createError;
}
int renameFault() {
  const std::lock_guard lock(faultMutex);
  std::optional<int>& k = faults.failingRename;
  if (!k || --*k > 0) return 0;
  *k = 1;  // the next one fails too while failures remain
  if (--faults.renameFailures <= 0) k.reset();
  return faults.renameError;
}

// The bytes of a write of `want` bytes the seam lets through, and the error that follows them.
struct Allowance {
  std::size_t bytes;
  int err;
};
Allowance allowWrite(std::size_t want) {
  const std::lock_guard lock(faultMutex);
  if (!faults.writableBytes) return {want, 0};
  std::size_t& left = *faults.writableBytes;
  const std::size_t bytes = std::min(want, left);
  left -= bytes;
  return {bytes, bytes < want ? faults.writeError : 0};
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Closes now; the error of close, or 0.
  int close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 || errno == EINTR ? 0 : errno;  // after EINTR the descriptor is closed
  }

 private:
  int fd_;
};

const char* kindOfFile(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a pipe";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a file";
}

int writeAll(int fd, std::string_view text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const Allowance a = allowWrite(std::min<std::size_t>(text.size() - done, std::size_t{1} << 20));
    if (a.bytes == 0) return a.err;
    const ssize_t n = ::write(fd, text.data() + done, a.bytes);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

constexpr std::string_view kNameChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kUniqueChars = 6;

// `pattern` with its trailing XXXXXX replaced by random letters and digits.
std::string filledPattern(const std::string& pattern) {
  thread_local std::mt19937_64 random{
      std::random_device{}() ^
      static_cast<std::uint64_t>(std::hash<std::thread::id>{}(std::this_thread::get_id()))};
  std::string name = pattern;
  std::uniform_int_distribution<std::size_t> pick(0, kNameChars.size() - 1);
  for (std::size_t k = name.size() - kUniqueChars; k < name.size(); ++k) name[k] = kNameChars[pick(random)];
  return name;
}

// Creates a new file named by `pattern` (ending in XXXXXX, which become random characters) as
// mkstemp does, but with the usual permissions of a new file (0666 less the umask). O_EXCL: never
// through a link or over a file that stands at the name. The error, or 0; `temp` is the name.
int createTemporary(const std::string& pattern, std::string& temp, int& fd) {
  if (const int err = createFault()) return err;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = filledPattern(pattern);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return 0;
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

// Whether the process `pid` runs no more on this machine.
bool processEnded(long pid) {
  if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return false;
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Gives the new file the mode and, where allowed, the owner of the file it replaces.
int copyPermissions(int fd, const std::string& like) {
  struct stat st {};
  if (::stat(like.c_str(), &st) != 0) return 0;  // nothing to copy: a new file
  struct stat own {};
  if (::fstat(fd, &own) == 0 && (own.st_uid != st.st_uid || own.st_gid != st.st_gid))
    static_cast<void>(::fchown(fd, st.st_uid, st.st_gid));  // allowed to root only, mostly
  return ::fchmod(fd, st.st_mode & 07777) == 0 ? 0 : errno;
}

// What failed while writing a temporary file: its creation, or a later step.
struct TempFailure {
  bool creating;
  int err;
};

std::optional<TempFailure> tryWriteTemporary(const std::string& pattern, std::string& temp,
                                             std::string_view text, const std::string& like) {
  int raw = -1;
  if (const int err = createTemporary(pattern, temp, raw)) return TempFailure{true, err};
  Descriptor fd(raw);
  int err = copyPermissions(fd.get(), like);
  if (!err) err = writeAll(fd.get(), text);
  if (!err && ::fsync(fd.get()) != 0) err = errno;
  const int closeErr = fd.close();
  if (!err) err = closeErr;
  if (!err) return std::nullopt;
  ::unlink(temp.c_str());
  return TempFailure{false, err};
}

int tryRename(const std::string& from, const std::string& to) {
  if (const int err = renameFault()) return err;
  return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Whether the system would follow this link for another user: not when it lies in a sticky
// directory writable by all and belongs neither to the user nor to the directory's owner.
bool mayFollow(const fs::path& link, const struct stat& linkStat) {
  struct stat dir {};
  const fs::path parent = link.has_parent_path() ? link.parent_path() : fs::path(".");
  if (::stat(parent.c_str(), &dir) != 0) return true;
  const bool shared = (dir.st_mode & S_ISVTX) != 0 && (dir.st_mode & S_IWOTH) != 0;
  return !shared || linkStat.st_uid == ::geteuid() || linkStat.st_uid == dir.st_uid;
}

}  // namespace

bool fileExists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_regular_file(path, ec);
}

std::string readFileText(const std::string& path) {
  // Non-blocking, so that opening a pipe does not wait for a writer; regular files ignore it.
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) throw FileError(fmt::format("{} could not be opened: {}", path, reasonOf(errno)));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0)
    throw FileError(fmt::format("{} could not be read: {}", path, reasonOf(errno)));
  if (!S_ISREG(st.st_mode))
    throw FileError(fmt::format("{} is not a regular file: it is {}", path, kindOfFile(st.st_mode)));
  std::string text;
  text.reserve(static_cast<std::size_t>(st.st_size));
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      throw FileError(fmt::format("{} could not be read: {}", path, reasonOf(errno)));
    }
    text.append(buf, static_cast<std::size_t>(n));
  }
  return text;
}

std::string replacedFile(const std::string& path) {
  fs::path p(path);
  for (int hops = 0;; ++hops) {
    struct stat st {};
    // A name that does not exist (or cannot be examined) is written as it stands: the
    // creation of its temporary file reports what stops it.
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p.string();
    if (hops == 40)
      throw FileWriteError(path, reasonOf(ELOOP),
                           fmt::format("{} could not be written: {}", path, reasonOf(ELOOP)));
    if (!mayFollow(p, st))
      throw FileWriteError(path, "a link in a shared directory that belongs to another user",
                           fmt::format("{} could not be written: it is a symbolic link in a shared "
                                       "directory and belongs to another user, so it is not followed",
                                       path));
    std::error_code ec;
    const fs::path to = fs::read_symlink(p, ec);
    if (ec)
      throw FileWriteError(path, ec.message(),
                           fmt::format("{} could not be written: {}", path, ec.message()));
    p = to.is_absolute() || !p.has_parent_path() ? to : p.parent_path() / to;
  }
}

std::string temporaryPattern(const std::string& file) {
  const fs::path p(file);
  return (p.parent_path() / fmt::format(".{}.{}.XXXXXX", p.filename().string(), ::getpid())).string();
}

std::optional<long> temporaryOwner(std::string_view name, std::string_view file) {
  // ".FILE.PID.XXXXXX"
  if (name.size() < file.size() + 4 + kUniqueChars || name[0] != '.' || name.substr(1, file.size()) != file ||
      name[file.size() + 1] != '.')
    return std::nullopt;
  const std::string_view rest = name.substr(file.size() + 2);
  const std::size_t dot = rest.size() - kUniqueChars - 1;
  const std::string_view pid = rest.substr(0, dot), unique = rest.substr(dot + 1);
  if (rest[dot] != '.' || pid.empty() || pid.size() > 9 || pid[0] == '0') return std::nullopt;
  if (!std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  if (unique.find_first_not_of(kNameChars) != std::string_view::npos) return std::nullopt;
  return std::stol(std::string(pid));
}

void removeDeadTemporaries(const std::string& file, bool directories) {
  const fs::path p(file);
  const fs::path dir = p.has_parent_path() ? p.parent_path() : fs::path(".");
  const std::string name = p.filename().string();
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    const std::optional<long> owner = temporaryOwner(entry, name);
    if (!owner || *owner == ::getpid() || !processEnded(*owner)) continue;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    std::error_code ignored;
    if (directories && S_ISDIR(st.st_mode))
      fs::remove_all(it->path(), ignored);
    else if (!directories && S_ISREG(st.st_mode))
      fs::remove(it->path(), ignored);
  }
}

std::string writeTemporaryFile(const std::string& beside, std::string_view text, const std::string& like) {
  const std::string pattern = temporaryPattern(beside);
  std::string temp;
  if (const std::optional<TempFailure> f = tryWriteTemporary(pattern, temp, text, like)) {
    const std::string& name = f->creating ? pattern : temp;
    throw FileWriteError(
        name, reasonOf(f->err),
        fmt::format("{} could not be {}: {}", name, f->creating ? "created" : "written", reasonOf(f->err)));
  }
  return temp;
}

void renameFile(const std::string& from, const std::string& to) {
  if (const int err = tryRename(from, to))
    throw FileWriteError(to, reasonOf(err),
                         fmt::format("{} could not be renamed to {}: {}", from, to, reasonOf(err)));
}

namespace {

// Before a write to `path` replaces `target` (its replacedFile): refuses a target that is not a
// regular file, clears this program's dead temporary files beside it, and returns the words the
// failure messages add: whether a previous file is kept.
std::string prepareReplacing(const std::string& path, const std::string& target) {
  struct stat st {};
  const bool existed = ::stat(target.c_str(), &st) == 0;
  if (existed && !S_ISREG(st.st_mode))
    throw FileWriteError(path, "not a regular file",
                         fmt::format("{} could not be written: {} is {}, not a regular file", path, target,
                                     kindOfFile(st.st_mode)));
  removeDeadTemporaries(target, false);
  return existed ? " (the previous file is kept)" : "";
}

}  // namespace

void writeFileReplacing(const std::string& path, std::string_view text) {
  const std::string target = replacedFile(path);
  const std::string kept = prepareReplacing(path, target);
  const std::string pattern = temporaryPattern(target);
  std::string temp;
  if (const std::optional<TempFailure> f = tryWriteTemporary(pattern, temp, text, target)) {
    if (f->creating)
      throw FileWriteError(
          path, reasonOf(f->err),
          fmt::format("{} could not be written: its temporary file {} could not be created: {}{}", path,
                      pattern, reasonOf(f->err), kept));
    throw FileWriteError(path, reasonOf(f->err),
                         fmt::format("{} could not be written: {}{}", path, reasonOf(f->err), kept));
  }
  if (const int err = tryRename(temp, target)) {
    ::unlink(temp.c_str());
    throw FileWriteError(
        path, reasonOf(err),
        fmt::format("{} could not be replaced by its new text: {}{}", path, reasonOf(err), kept));
  }
}

ReplacingFile::ReplacingFile(const std::string& path)
    : path_(path), target_(replacedFile(path)), kept_(prepareReplacing(path, target_)) {
  const std::string pattern = temporaryPattern(target_);
  if (const int err = createTemporary(pattern, temp_, fd_)) {
    fd_ = -1;
    temp_.clear();
    throw FileWriteError(
        path, reasonOf(err),
        fmt::format("{} could not be written: its temporary file {} could not be created: {}{}", path,
                    pattern, reasonOf(err), kept_));
  }
  if (const int err = copyPermissions(fd_, target_)) fail(err);
}

ReplacingFile::~ReplacingFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

void ReplacingFile::fail(int err) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
  throw FileWriteError(path_, reasonOf(err),
                       fmt::format("{} could not be written: {}{}", path_, reasonOf(err), kept_));
}

void ReplacingFile::flush() {
  if (fd_ < 0) throw FileWriteError(path_, "failed before", fmt::format("{} could not be written", path_));
  if (const int err = writeAll(fd_, buffer_)) fail(err);
  buffer_.clear();
}

void ReplacingFile::append(std::string_view text) {
  // One buffer of a fixed size for the whole file, written out whenever the next text would
  // not fit (a text larger than the buffer goes straight to the file): a long file does not
  // grow a string of its size, copied and touched afresh at each doubling.
  if (buffer_.size() + text.size() > kBufferBytes) {
    flush();
    if (text.size() > kBufferBytes) {
      if (const int err = writeAll(fd_, text)) fail(err);
      return;
    }
  }
  if (buffer_.capacity() < kBufferBytes) buffer_.reserve(kBufferBytes);
  buffer_ += text;
}

void ReplacingFile::commit() {
  flush();
  if (::fsync(fd_) != 0) fail(errno);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) fail(errno);
  if (const int err = tryRename(temp_, target_)) {
    ::unlink(temp_.c_str());
    temp_.clear();
    throw FileWriteError(
        path_, reasonOf(err),
        fmt::format("{} could not be replaced by its new text: {}{}", path_, reasonOf(err), kept_));
  }
  temp_.clear();
}

std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(pos));
      break;
    }
    lines.emplace_back(text.substr(pos, end - pos));
    pos = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
  }
  return lines;
}

bool endsWithLineBreak(std::string_view text) {
  return !text.empty() && (text.back() == '\n' || text.back() == '\r');
}

std::vector<std::string> splitAtBlanks(std::string_view line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t blank = line.find(' ', start);
    fields.emplace_back(
        line.substr(start, blank == std::string_view::npos ? std::string_view::npos : blank - start));
    if (blank == std::string_view::npos) return fields;
    start = blank + 1;
  }
}

void injectFileFaults(const FileFaults& f) {
  const std::lock_guard lock(faultMutex);
  faults = f;
}

}  // namespace tarvolin
