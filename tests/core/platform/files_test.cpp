// Writing files by replacement (failures leave the previous files as they were), following
// links, reading only regular files, and the line breaks the readers take.
#include "platform/files.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "estimate/grid.h"
#include "model/modelfile.h"
#include "platform/errors.h"
#include "structure/lagfile.h"
#include "support/case_names.h"
#include "support/file_faults.h"
#include "support/scratch_dir.h"

namespace tarvolin {
namespace {

namespace fs = std::filesystem;
using testing::directoryState;
using testing::InjectedFaults;
using testing::reasonText;
using testing::ScratchDir;

const char* kModelText =
    "Semivariogram Information\n\n\nExperimental Semivariogram\n  Type: Traditional\n  Number of Lags: 10\n"
    "  Distance Increment: 4\n  Distance Tolerance: 2\n  Angle Direction: 0\n  Angle Tolerance: 90.0\n"
    "  Angle Bandwidth: 1000000\n\nFitted Conceptual Semivariogram\n  Number of Structures: 1\n"
    "  Mathematical Model: Spherical\n  Nugget Effect: 0.5\n  Contribution: 20\n  Distance Range: 1.2";

std::string gridText() {
  const GridTexts t{"0", "3", "0", "2", "1", "1"};
  return gridFileText(t, gridGeometry(t), Grid{2, 3, {1, 2, 3, 4, 5, 6}});
}

// A file the program writes: the files there before, and the write.
struct Writer {
  const char* what;
  const char* file;  // named in the message
  std::map<std::string, std::string> before;
  std::function<void()> write;
  bool twoFiles = false;  // writes two temporary files and renames both
};

const Writer kWriters[] = {
    {"lag file",
     kLagFileName,
     {{kLagFileName, "Lag No. old\n1 7 2.0 3.0\n"}},
     [] {
       writeLagFile(kLagFileName, {{12, 10.5, 0.25}, {3, 0.0, std::nullopt}});
     }},
    {"inverse distance grid",
     "grid_idw.grx",
     {{"grid_idw.grx", "old grid"}},
     [] { writeGridFile("grid_idw.grx", gridText()); }},
    {"nearest sample grid",
     "grid_nears.grx",
     {{"grid_nears.grx", "old grid"}},
     [] { writeGridFile("grid_nears.grx", gridText()); }},
    {"kriging estimates",
     "grid_ok_est.grx",
     {{"grid_ok_est.grx", "old grid"}},
     [] { writeGridFile("grid_ok_est.grx", gridText()); }},
    {"kriging variances",
     "grid_ok_std.grx",
     {{"grid_ok_std.grx", "old grid"}},
     [] { writeGridFile("grid_ok_std.grx", gridText()); }},
    {"model file save",
     kModelFileName,
     {{kModelFileName, "old model"}},
     [] { writeFileReplacing(kModelFileName, kModelText); }},
    {"model edit with its backup",
     kModelFileName,
     {{kModelFileName, kModelText}, {kModelBackupName, "previous generation"}},
     [] {
       saveModelEdit(".", ModelTexts{"Gaussian", "1", "2", "3"});
     },
     true},
};

struct Fault {
  const char* what;
  FileFaults faults;
  int err;                  // the reason the message quotes
  bool secondFile = false;  // reached by a write of two files only
};

FileFaults writable(std::size_t bytes) {
  FileFaults f;
  f.writableBytes = bytes;
  return f;
}
FileFaults failingCreate(int k) {
  FileFaults f;
  f.failingCreate = k;
  return f;
}
FileFaults failingRename(int k, int inARow = 1) {
  FileFaults f;
  f.failingRename = k;
  f.renameFailures = inARow;
  return f;
}

// The edit save writes two temporary files (the new text, then the backup's: 400 bytes end
// the disk within the second) and renames both.
const Fault kFaults[] = {
    {"disk full at the first byte", writable(0), ENOSPC},
    {"disk full after 7 bytes", writable(7), ENOSPC},
    {"disk full in the second file", writable(400), ENOSPC, true},
    {"read only file system", failingCreate(1), EROFS},
    {"second temporary file cannot be created", failingCreate(2), EROFS, true},
    {"rename fails", failingRename(1), EIO},
    {"second rename fails", failingRename(2), EIO, true},
    {"second and third renames fail", failingRename(2, 2), EIO, true},
};

class FailedWrite : public ::testing::TestWithParam<std::tuple<Writer, Fault>> {};

TEST_P(FailedWrite, KeepsThePreviousFilesAndNamesFileAndReason) {
  const auto& [writer, fault] = GetParam();
  ScratchDir dir;
  for (const auto& [name, text] : writer.before) dir.write(name, text);
  const auto before = directoryState();
  bool failed = false;
  {
    const InjectedFaults injected(fault.faults);
    try {
      writer.write();
    } catch (const FileWriteError& e) {
      failed = true;
      EXPECT_EQ(e.file, writer.file);
      EXPECT_EQ(e.reason, reasonText(fault.err));
      const std::string m = e.what();
      EXPECT_EQ(m.rfind(writer.file, 0), 0u) << m;
      EXPECT_NE(m.find(reasonText(fault.err)), std::string::npos) << m;
    }
  }
  ASSERT_EQ(failed, !fault.secondFile || writer.twoFiles);
  const auto after = directoryState();
  if (failed) {
    EXPECT_EQ(after, before);
  } else {  // a fault the write never reaches: no file more, none less
    EXPECT_EQ(after.size(), before.size());
    EXPECT_NE(after, before);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryFileTheProgramWrites, FailedWrite,
                         ::testing::Combine(::testing::ValuesIn(kWriters), ::testing::ValuesIn(kFaults)),
                         [](const auto& c) {
                           return testing::caseName(std::string(std::get<0>(c.param).what) + " " +
                                                    std::get<1>(c.param).what);
                         });

TEST(FailedWrite, WithoutAPreviousFileLeavesNoFile) {
  ScratchDir dir;
  const InjectedFaults full(writable(3));
  EXPECT_THROW(writeGridFile("grid_idw.grx", gridText()), FileWriteError);
  EXPECT_TRUE(directoryState().empty());
}

TEST(FailedWrite, TheMessageSaysWhatFailed) {
  ScratchDir dir;
  dir.write("grid_idw.grx", "old");
  const auto message = [](const FileFaults& f) {
    const InjectedFaults injected(f);
    try {
      writeGridFile("grid_idw.grx", gridText());
    } catch (const FileWriteError& e) {
      return std::string(e.what());
    }
    return std::string("no failure");
  };
  EXPECT_EQ(message(writable(10)),
            "grid_idw.grx could not be written: No space left on device (the previous file is kept)");
  EXPECT_EQ(
      message(failingCreate(1)),
      fmt::format("grid_idw.grx could not be written: its temporary file .grid_idw.grx.{}.XXXXXX could not "
                  "be created: Read-only file system (the previous file is kept)",
                  ::getpid()));
  EXPECT_EQ(message(failingRename(1)),
            "grid_idw.grx could not be replaced by its new text: Input/output error (the previous file is "
            "kept)");
}

// The edit save's worst case: the model file is renamed into place, then neither the backup
// nor the old text can be renamed back. The old text stays in the backup's temporary file.
TEST(FailedWrite, AnEditSaveThatCannotPutTheModelBackKeepsItsText) {
  ScratchDir dir;
  dir.write(kModelFileName, kModelText);
  std::string message;
  try {
    const InjectedFaults injected(failingRename(2, 3));
    saveModelEdit(".", ModelTexts{"Gaussian", "1", "2", "3"});
    FAIL() << "saved";
  } catch (const FileWriteError& e) {
    message = e.what();
  }
  const std::string kept = fmt::format("it is kept in .semivar_out.dback.{}.", ::getpid());
  const std::size_t at = message.find(kept);
  ASSERT_NE(at, std::string::npos) << message;
  const std::size_t from = at + std::string_view("it is kept in ").size();
  const std::string temp = message.substr(from, message.find(')', from) - from);
  EXPECT_EQ(ScratchDir::read(temp), kModelText);
}

// A process id that runs no more on this machine: a child that has ended and been reaped.
pid_t endedProcess() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

TEST(WriteFileReplacing, RemovesTheTemporaryFilesOfEndedRunsOnly) {
  ScratchDir dir;
  const pid_t ended = endedProcess();
  const std::string dead = fmt::format(".grid_idw.grx.{}.Ab12Cd", ended);
  const std::string live = fmt::format(".grid_idw.grx.{}.Ab12Cd", ::getppid());
  const std::string deadOther = fmt::format(".grid_nears.grx.{}.Ab12Cd", ended);
  const std::string notOurs = fmt::format(".grid_idw.grx.{}.notours", ended);
  for (const std::string& name : {dead, live, deadOther, notOurs, std::string("grid_idw.grx.tmp")})
    dir.write(name, "left by a run");
  fs::create_symlink("elsewhere", fmt::format(".grid_idw.grx.{}.Ef34Gh", ended));  // not a file: kept
  writeGridFile("grid_idw.grx", "new");
  auto left = directoryState();
  EXPECT_EQ(left.erase(dead), 0u);
  EXPECT_EQ(left, (std::map<std::string, std::string>{
                      {"grid_idw.grx", "new"},
                      {live, "left by a run"},
                      {deadOther, "left by a run"},  // another file's: its own write removes it
                      {notOurs, "left by a run"},
                      {"grid_idw.grx.tmp", "left by a run"},
                      {fmt::format(".grid_idw.grx.{}.Ef34Gh", ended), "-> elsewhere"}}));
}

// A text written in pieces smaller and larger than the writer's buffer, and pieces that just
// fill it, comes out whole and in order; a full disk met within a piece larger than the buffer
// keeps the previous file and leaves no temporary file.
TEST(ReplacingFile, WritesPiecesOfEverySizeInOrder) {
  ScratchDir dir;
  dir.write("out.txt", "previous");
  const std::size_t sizes[] = {1, 1000, 65535, 1, 65536, 65537, 3, 200000, 0, 131072, 7};
  std::string expected;
  {
    ReplacingFile f("out.txt");
    char c = 'a';
    for (std::size_t n : sizes) {
      const std::string piece(n, c++);
      f.append(piece);
      expected += piece;
    }
    f.commit();
  }
  EXPECT_EQ(ScratchDir::read("out.txt"), expected);
  {
    const InjectedFaults full(writable(100000));
    ReplacingFile f("out.txt");
    f.append("x");
    EXPECT_THROW(f.append(std::string(200000, 'y')), FileWriteError);
  }
  EXPECT_EQ(directoryState(), (std::map<std::string, std::string>{{"out.txt", expected}}));
}

// Two writers of one file at once, in two threads and in two processes: each write succeeds
// with a whole file, and no temporary file is left.
TEST(WriteFileReplacing, TwoWritersOfOneFileAtOnceBothSucceed) {
  ScratchDir dir;
  const std::string a(300'000, 'a'), b(300'000, 'b');
  const auto writeMany = [](const std::string& text) {
    for (int k = 0; k < 20; ++k) writeFileReplacing(kLagFileName, text);
  };
  std::exception_ptr failure;
  std::thread other([&] {
    try {
      writeMany(a);
    } catch (...) {
      failure = std::current_exception();
    }
  });
  EXPECT_NO_THROW(writeMany(b));
  other.join();
  EXPECT_FALSE(failure);
  const pid_t child = ::fork();
  if (child == 0) {
    try {
      writeMany(a);
    } catch (...) {
      ::_exit(1);
    }
    ::_exit(0);
  }
  EXPECT_NO_THROW(writeMany(b));
  int status = -1;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string text = ScratchDir::read(kLagFileName);
  EXPECT_TRUE(text == a || text == b) << text.size() << " bytes";
  EXPECT_EQ(directoryState().size(), 1u);
}

TEST(WriteFileReplacing, TemporaryNamesAreKnownByTheirPattern) {
  EXPECT_EQ(temporaryOwner(".grid.grx.123.aZ09xY", "grid.grx"), 123);
  for (const char* other :
       {"grid.grx.tmp", ".grid.grx.123.aZ09x", ".grid.grx.0123.aZ09xY", ".grid.grx..aZ09xY",
        ".grid.grx.12a.aZ09xY", ".grid.grx.123.aZ-9xY", ".grid.grx2.123.aZ09xY"})
    EXPECT_FALSE(temporaryOwner(other, "grid.grx")) << other;
}

TEST(WriteFileReplacing, LinksAreWrittenThroughToTheirTargetWithItsPermissions) {
  ScratchDir dir;
  fs::create_directories("models/deeper");
  dir.write("models/deeper/jura.dat", "old model");
  ::chmod("models/deeper/jura.dat", 0640);
  fs::create_symlink("deeper/jura.dat", "models/link.dat");  // relative to its own directory
  fs::create_symlink("models/link.dat", kModelFileName);     // a chain of two links
  writeFileReplacing(kModelFileName, kModelText);
  EXPECT_EQ(fs::read_symlink(kModelFileName), "models/link.dat");
  EXPECT_EQ(fs::read_symlink("models/link.dat"), "deeper/jura.dat");
  EXPECT_EQ(ScratchDir::read("models/deeper/jura.dat"), kModelText);
  struct stat st {};
  ASSERT_EQ(::stat("models/deeper/jura.dat", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(directoryState("models/deeper").size(), 1u);  // no temporary file left

  // A failed write through the link leaves the target as it was.
  const auto before = directoryState("models/deeper");
  {
    const InjectedFaults full(writable(1));
    EXPECT_THROW(writeFileReplacing(kModelFileName, "new"), FileWriteError);
  }
  EXPECT_EQ(directoryState("models/deeper"), before);

  // A dangling link: its target is created.
  fs::create_symlink("models/new.grx", "grid_idw.grx");
  writeGridFile("grid_idw.grx", "grid");
  EXPECT_TRUE(fs::is_symlink("grid_idw.grx"));
  EXPECT_EQ(ScratchDir::read("models/new.grx"), "grid");
}

TEST(WriteFileReplacing, RefusesLoopsAndTargetsThatAreNotFiles) {
  ScratchDir dir;
  fs::create_symlink("b.grx", "a.grx");
  fs::create_symlink("a.grx", "b.grx");
  try {
    writeGridFile("a.grx", "x");
    FAIL();
  } catch (const FileWriteError& e) {
    EXPECT_EQ(e.reason, reasonText(ELOOP));
  }
  ASSERT_EQ(::mkfifo("pipe", 0600), 0);
  fs::create_symlink("pipe", "grid_idw.grx");
  fs::create_directory("grid_nears.grx");
  for (const char* name : {"grid_idw.grx", "grid_nears.grx"}) {
    try {
      writeGridFile(name, "x");
      FAIL() << name;
    } catch (const FileWriteError& e) {
      EXPECT_NE(std::string(e.what()).find("not a regular file"), std::string::npos) << e.what();
    }
  }
  EXPECT_TRUE(fs::is_fifo("pipe"));
  EXPECT_TRUE(fs::is_empty("grid_nears.grx"));
}

// As the system does for links in shared directories such as /tmp: a link owned by someone
// else than the user and the directory's owner is not followed.
TEST(WriteFileReplacing, ALinkOfAnotherUserInASharedDirectoryIsNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the link another owner";
  ScratchDir dir;
  fs::create_directory("shared");
  ::chmod("shared", 01777);
  dir.write("victim", "keep");
  fs::create_symlink("../victim", "shared/grid_idw.grx");
  ASSERT_EQ(::lchown("shared/grid_idw.grx", 4242, 4242), 0);
  EXPECT_THROW(writeGridFile("shared/grid_idw.grx", "x"), FileWriteError);
  EXPECT_EQ(ScratchDir::read("victim"), "keep");
  ASSERT_EQ(::lchown("shared/grid_idw.grx", 0, 0), 0);  // the user's own link is followed
  writeGridFile("shared/grid_idw.grx", "x");
  EXPECT_EQ(ScratchDir::read("victim"), "x");
}

TEST(SaveModelEdit, ThroughALinkTheBackupIsACopyOfTheTargetsText) {
  ScratchDir dir;
  fs::create_directory("models");
  dir.write("models/jura.dat", kModelText);
  ::chmod("models/jura.dat", 0600);
  fs::create_symlink("models/jura.dat", kModelFileName);
  ASSERT_EQ(saveModelEdit(".", ModelTexts{"Gaussian", "1", "2", "3"}), ModelEditResult::Saved);
  EXPECT_TRUE(fs::is_symlink(kModelFileName));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(kModelBackupName)));
  EXPECT_EQ(ScratchDir::read(kModelBackupName), kModelText);
  EXPECT_EQ(readFittedModelFile(kModelFileName)->name, "Gaussian");
  struct stat st {};
  ASSERT_EQ(::stat("models/jura.dat", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(directoryState("models").size(), 1u);
  EXPECT_EQ(directoryState().size(), 3u);  // the link, the backup and the folder
}

TEST(ReadFileText, RefusesWhatIsNotARegularFile) {
  ScratchDir dir;
  ASSERT_EQ(::mkfifo("pipe", 0600), 0);
  const std::pair<const char*, const char*> cases[] = {
      {".", ". is not a regular file: it is a directory"},
      {"/dev/zero", "/dev/zero is not a regular file: it is a character device"},
      {"pipe", "pipe is not a regular file: it is a pipe"},
  };
  for (const auto& [path, message] : cases) {
    try {
      readFileText(path);
      FAIL() << path;
    } catch (const FileError& e) {
      EXPECT_STREQ(e.what(), message);
    }
  }
  EXPECT_THROW(readFileText("missing"), FileError);
  EXPECT_EQ(readFileText(dir.write("f", std::string("a\0b", 3))), std::string("a\0b", 3));
}

TEST(SplitLines, LfCrLfAndCrEndLines) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"a\nb\n", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\rb\r\nc\nd", {"a", "b", "c", "d"}},
      {"a\r\r\nb", {"a", "", "b"}},
      {"\n\n", {"", ""}},
      {"", {}},
  };
  for (const auto& [text, lines] : cases) EXPECT_EQ(splitLines(text), lines) << text;
  EXPECT_TRUE(endsWithLineBreak("a\r"));
  EXPECT_TRUE(endsWithLineBreak("a\n"));
  EXPECT_FALSE(endsWithLineBreak("a"));
  EXPECT_FALSE(endsWithLineBreak(""));
}

}  // namespace
}  // namespace tarvolin
