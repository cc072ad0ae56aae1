/*
 * Checks the grid file from both ends: the bytes a write leaves on disk, and what a read accepts
 * or refuses. Grids with known contents are written into a scratch folder, then compared as raw
 * bytes or decoded from the reader's view. Failures count as much as successes, so the tests pin
 * exact messages, the folder's listing after a write, and the exit status when a file shrinks
 * under its reader.
 */
#include "slipkit/grid_io.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

#include "slipkit/parallel_fill.hpp"
#include "slipkit/program.hpp"
#include "support.hpp"

using namespace slipkit;

namespace {

// The floats are left uninitialised, so a caller must fill every record before it reads or writes
// the grid.
std::unique_ptr<disp_grid> new_grid() { return std::make_unique_for_overwrite<disp_grid>(); }

// Every float a distinct bit pattern, mixed so that bytes 10, 13 and 26 and
// negative zero all occur.
std::unique_ptr<disp_grid> patterned_grid() {
  // The multiplier is odd, so multiplying modulo 2^32 maps different counters to different words.
  // The special values go in after the loop, which would otherwise overwrite them.
  auto grid = new_grid();
  std::uint32_t i = 0;
  for (disp_vector& d : grid->records)
    for (float* f : {&d.u, &d.v, &d.w}) *f = std::bit_cast<float>(i++ * 2654435761u);
  grid->records[0] = {-0.0f, std::bit_cast<float>(0x0A0D1A0Au), std::bit_cast<float>(0x1A0D0A00u)};
  grid->records[1].u = std::bit_cast<float>(0x7FC0000Du);  // a NaN with a payload
  return grid;
}

// Returns an empty string when the read succeeds, so a file wrongly accepted shows up as a
// mismatch with the expected message. Exceptions of other types pass through and fail the test.
std::string refusal_of(const fs::path& file) {
  try {
    read_disp_grid(file);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

TEST(GridFile, RecordsLieInColumnMajorOrder) {
  const struct {
    int row, column;
    std::size_t offset;
  } cases[] = {{0, 0, 0}, {1, 0, 12}, {0, 1, 6144}, {256, 356, 2190336}, {511, 511, 3145716}};
  auto grid = new_grid();
  // Each record carries its own index, at most 262143, which a float holds exactly, so a misplaced
  // record is recognised by its value.
  for (std::size_t k = 0; k < lattice_points; ++k)
    grid->records[k] = {static_cast<float>(k), -static_cast<float>(k), 0.5f};
  scratch_dir dir;
  write_disp_grid(*grid, dir / "slipgrid.out");
  const auto bytes = read_bytes(dir / "slipgrid.out");
  ASSERT_EQ(bytes.size(), 3145728u);
  for (const auto& c : cases) {
    EXPECT_EQ(record_index(c.row, c.column) * 12, c.offset);
    // u little-endian at the record's offset, then v, then w.
    const auto expected = static_cast<float>(c.column * 512 + c.row);
    // Builds the word from its highest byte down, which gives the same result whatever the host's
    // byte order.
    const auto le = [&](std::size_t at) {
      std::uint32_t word = 0;
      for (int i = 3; i >= 0; --i) word = (word << 8) | static_cast<std::uint8_t>(bytes[at + i]);
      return std::bit_cast<float>(word);
    };
    EXPECT_EQ(le(c.offset), expected) << "row " << c.row << " column " << c.column;
    EXPECT_EQ(le(c.offset + 4), -expected);
    EXPECT_EQ(le(c.offset + 8), 0.5f);
  }
}

TEST(GridFile, RoundTripIsBitIdentical) {
  const auto written = patterned_grid();
  scratch_dir dir;
  write_disp_grid(*written, dir / "slipgrid.out");
  const auto read = decode(read_disp_grid(dir / "slipgrid.out").view());
  // Compares bits, not values: a NaN never equals itself, and -0.0 equals 0.0 even if the sign was
  // lost.
  EXPECT_EQ(std::memcmp(written->records.data(), read->records.data(), sizeof(disp_grid)), 0);
}

// Written while it is filled, the grid file is the model's grid file, bytes
// swapped where the host needs it.
TEST(GridFile, FilledWhileWrittenIsTheModelsGridFile) {
  scratch_dir dir;
  const fault f{fault_type::right_lateral, 30, 2};
  const grid_buffer grid = allocate_disp_grid();
  fill_and_write_disp_grid(f, *grid, dir / "slipgrid.out");
  EXPECT_EQ(read_bytes(dir / "slipgrid.out"), encode(*model_grid(f.type, f.strike, f.alpha)).bytes);
  // The grid file must be the only entry, so a temporary file left behind would fail here.
  EXPECT_EQ(dir.listing(), std::vector<std::string>{"slipgrid.out"});
}

TEST(GridFile, WriteReplacesALongerFileWholeAndKeepsItsPermissions) {
  scratch_dir dir;
  // The old file is 5000 bytes too long, so overwriting it without cutting it would leave a tail
  // that the size check catches.
  write_bytes(dir / "slipgrid.out", std::vector<std::byte>(grid_file_bytes + 5000, std::byte{7}));
  fs::permissions(dir / "slipgrid.out", fs::perms::owner_read | fs::perms::owner_write |
                                            fs::perms::others_read);
  // A file newly created under this mask would lose the read bit for others. The mask belongs to
  // the whole process, so it is put back right after the write.
  const mode_t old_mask = umask(077);  // the old file's bits count, not the umask
  write_disp_grid(*patterned_grid(), dir / "slipgrid.out");
  umask(old_mask);
  EXPECT_EQ(fs::file_size(dir / "slipgrid.out"), grid_file_bytes);
  EXPECT_EQ(fs::status(dir / "slipgrid.out").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  EXPECT_EQ(dir.listing(), std::vector<std::string>{"slipgrid.out"});
}

TEST(GridFile, FailedWriteReportsTheReasonAndKeepsWhatWasThere) {
  scratch_dir dir;
  // A folder that is not empty stands where the file should go, so the write can neither replace
  // it nor lose its contents unnoticed.
  fs::create_directory(dir / "slipgrid.out");
  write_text(dir / "slipgrid.out" / "keep", "x");
  try {
    write_disp_grid(*patterned_grid(), dir / "slipgrid.out");
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "cannot write " + (dir / "slipgrid.out").string() +
                                         ": Is a directory");
  }
  EXPECT_TRUE(fs::exists(dir / "slipgrid.out" / "keep"));
  EXPECT_EQ(dir.listing(), std::vector<std::string>{"slipgrid.out"});
}

TEST(GridFile, ReadRefusesAnythingButOneWholeGrid) {
  const struct {
    const char* what;
    std::function<void(const fs::path&)> make;
    const char* message;  // after the file name
  } cases[] = {
      {"missing", [](const fs::path&) {},
       ": No such file or directory; run slipgrid to make it"},
      {"empty", [](const fs::path& f) { write_text(f, ""); },
       " is 0 bytes, not the 3145728 of a whole grid; run slipgrid to make it"},
      {"short", [](const fs::path& f) { write_bytes(f, std::vector<std::byte>(3145727)); },
       " is 3145727 bytes, not the 3145728 of a whole grid; run slipgrid to make it"},
      {"long", [](const fs::path& f) { write_bytes(f, std::vector<std::byte>(4000000)); },
       " is 4000000 bytes, not the 3145728 of a whole grid; run slipgrid to make it"},
      {"folder", [](const fs::path& f) { fs::create_directory(f); },
       " is not a regular file; run slipgrid to make it"},
  };
  for (const auto& c : cases) {
    scratch_dir dir;
    const fs::path file = dir / "slipgrid.out";
    c.make(file);
    // A message that starts with " is" describes something that was found but has the wrong kind
    // or size, and it follows the file name directly. The missing file's message needs "cannot
    // read " in front.
    const bool opens = std::string(c.message).starts_with(" is");
    EXPECT_EQ(refusal_of(file), (opens ? "" : "cannot read ") + file.string() + c.message)
        << c.what;
  }
}

// The plotters read records straight from the mapped file, so a file cut short
// under them would otherwise kill them with SIGBUS.
TEST(GridFileDeathTest, ACutUnderTheReaderIsReportedAndExitsWithStatus1) {
  const struct {
    const char* what;
    std::uintmax_t size;
  } cases[] = {{"emptied", 0}, {"halved", grid_file_bytes / 2}};
  // Emptied, the file fails from its first page; halved, the first 1572864 bytes still read
  // normally and the failure comes midway.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scratch_dir dir;
    const fs::path file = dir / "slipgrid.out";
    write_disp_grid(*patterned_grid(), file);
    // The block runs in a child process. If run_program returns at all, the child exits with 0 or
    // 2, so status 1 can only come from the path that reports the cut.
    EXPECT_EXIT(
        {
          const int status = run_program("fringemap", [&] {
            // The file is still whole here and passes the size check; the cut has to come after
            // this and before decode touches the records.
            const grid_file grid = read_disp_grid(file);
            fs::resize_file(file, c.size);
            decode(grid.view());
          });
          std::exit(status == 0 ? 0 : 2);
        },
        testing::ExitedWithCode(1),
        "^fringemap: " + file.string() + " changed while it was being read\n$");
  }
}

}  // namespace
