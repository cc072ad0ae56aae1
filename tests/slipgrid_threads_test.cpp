// slipgrid's threads, seen from outside.
#include <gtest/gtest.h>

#include "support.hpp"

namespace {

// With stacks of 2 TB no thread can be started; the caller then fills every
// block itself and the file is the same.
TEST(SlipgridThreads, WritesTheWholeGridWhenNoThreadCanStart) {
  scratch_dir dir;
  const run_result r = run_program_in(dir, SLIPGRID_PATH, "n -45 0.75", "ulimit -s 2000000000;");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_bytes(dir / "slipgrid.out"), encode(*model_grid(fault_type::normal, -45, 0.75)).bytes);
}

}  // namespace
