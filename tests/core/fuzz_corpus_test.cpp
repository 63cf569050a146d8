// Replays the fuzzers' corpora (inputs kept from fuzzing runs, findings included) through
// the same entry points, so the sanitizer build of the tests re-checks every one of them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "fuzz/targets.h"

namespace fs = std::filesystem;

namespace {

void replay(const char* corpus, void (*target)(const std::uint8_t*, std::size_t)) {
  const fs::path dir = fs::path(TARVOLIN_FUZZ_CORPUS) / corpus;
  ASSERT_TRUE(fs::is_directory(dir)) << dir;
  int inputs = 0;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    std::ifstream in(e.path(), std::ios::binary);
    std::ostringstream b;
    b << in.rdbuf();
    const std::string bytes = b.str();
    SCOPED_TRACE(e.path().string());
    EXPECT_NO_THROW(target(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    ++inputs;
  }
  EXPECT_GT(inputs, 0);
}

}  // namespace

TEST(FuzzCorpus, TableReaderAndSemivariogram) { replay("table", tarvolin::fuzz::tableTarget); }
TEST(FuzzCorpus, ModelFileReader) { replay("modelfile", tarvolin::fuzz::modelFileTarget); }
TEST(FuzzCorpus, LagFileReader) { replay("lagfile", tarvolin::fuzz::lagFileTarget); }
