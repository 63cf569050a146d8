// The estimation and validation sample files: one reader with the sample file's rules.
#include "estimate/settings.h"

#include <gtest/gtest.h>

#include "data/samples.h"
#include "platform/errors.h"
#include "support/case_names.h"
#include "support/scratch_dir.h"

namespace tarvolin {
namespace {

struct FileCase {
  const char* what;
  const char* text;
  const char* message;  // the whole message after the file name; nullptr: read
};

class EstimationFile : public ::testing::TestWithParam<FileCase> {};

// A case without a message must parse to two samples, the second being 4, 5, 6; any other must
// throw Error with exactly the given text.
TEST_P(EstimationFile, IsReadOrRefusedWithItsOwnMessage) {
  const FileCase& c = GetParam();
  testing::ScratchDir dir;
  const std::string path = dir.write("s.csv", c.text);
  if (!c.message) {
    const PointSet p = readPointSet(path);
    // Asserted, since the lines below index the second sample.
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p.x[1], 4.0);
    EXPECT_EQ(p.y[1], 5.0);
    EXPECT_EQ(p.z[1], 6.0);
    return;
  }
  try {
    readPointSet(path);
    // Reached only when nothing was thrown; FAIL records the failure without throwing, so the
    // handler below does not see it.
    FAIL() << "read";
  } catch (const Error& e) {
    const std::string m = e.what();
    // Messages that begin with a line break are compared whole, as they carry no file name; the
    // others must start with the path of the scratch file.
    EXPECT_EQ(m, m.starts_with("\n") ? std::string(c.message) : path + c.message);
  }
}

const char* const kWrongColumns = "\nWrong number of columns of the input csv file";

INSTANTIATE_TEST_SUITE_P(
    Cases, EstimationFile,
    ::testing::Values(
        FileCase{"three columns", "x,y,z\n1,2,3\n4,5,6\n", nullptr},
        FileCase{"four columns", "x,y,z,z2\n1,2,3,9\n4,5,6,\n", nullptr},
        FileCase{"cr line ends", "x,y,z\r1,2,3\r4,5,6\r", nullptr},
        FileCase{"five columns", "x,y,z,a,b\n1,2,3,4,5\n4,5,6,7,8\n", kWrongColumns},
        FileCase{"two columns", "x,y\n1,2\n", kWrongColumns},
        FileCase{"no samples", "x,y,z\n", " holds no samples"},
        FileCase{
            "blank z", "x,y,z\n1,2,3\n4,5,\n",
            ": line 3, column 3: the z of this sample is blank; every estimation sample needs finite x, y "
            "and z"},
        FileCase{
            "the first line with a blank is named", "x,y,z\n1,2,3\n4,5,\n,5,6\n",
            ": line 3, column 3: the z of this sample is blank; every estimation sample needs finite x, y "
            "and z"},
        FileCase{
            "blank x after a blank line", "x,y,z\n1,2,3\n\n ,5,6\n",
            ": line 4, column 1: the x of this sample is blank; every estimation sample needs finite x, y "
            "and z"},
        FileCase{"infinite y", "x,y,z\n1,2,3\n4,-inf,6\n",
                 ": line 3, column 2: '-inf' is not a finite number"},
        FileCase{"huge z", "x,y,z\n1,2,3\n4,5,1e200\n",
                 ": line 3, column 3: '1e200' is too large: values must lie between -1e150 and 1e150"}),
    testing::NamedByWhat());

}  // namespace
}  // namespace tarvolin
