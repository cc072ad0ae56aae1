// How the tool writes a grid's netCDF file: the chunks packed in the tool, the
// file written by the format worker into the safe replace's temporary file.
// The header is the one readers have always seen, the bytes are the same on
// every run and at any thread count, and a failure leaves the earlier file.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

#include "cli_support.hpp"
#include "slipkit/grid_chunks.hpp"
#include "slipkit/grid_layout.hpp"

namespace {

// `ncdump -h` of the file without its first line (which names the file), the
// kit's version in the golden text's @VERSION@.
std::string header_of(const scratch_dir& dir, const std::string& file) {
  const run_result r = run_shell(dir, "ncdump -h " + shell_word(file) + " | tail -n +2");
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

std::string golden_header(const std::string& name) {
  std::string text = read_text(fs::path(NETCDF_HEADERS) / (name + ".cdl"));
  const std::string mark = "@VERSION@";
  text.replace(text.find(mark), mark.size(), SLIPKIT_VERSION);
  return text;
}

TEST(NetcdfFile, HeaderIsTheGoldenOneForEachKindOfGrid) {
  if (!installed("ncdump")) GTEST_SKIP() << "no ncdump";
  const std::vector<std::string> elastic = {"elastic", "--strike", "10", "--dip", "60",
                                            "--rake", "-90"};
  std::vector<std::string> placed = elastic;
  placed.insert(placed.end(), {"--origin", "13.5,42.3"});
  const struct {
    std::string golden;
    std::vector<std::string> args;
  } cases[] = {
      {"classic", {"grid", "--type", "tr", "--strike", "30", "--alpha", "2"}},
      {"elastic", elastic},
      {"placed", placed},
  };
  scratch_dir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.golden);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-o", c.golden + ".nc"});
    const run_result r = run_slipkit(dir, args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(header_of(dir, c.golden + ".nc"), golden_header(c.golden));
  }
}

TEST(NetcdfFile, IsTheSameBytesOnEveryRunAndAtAnyThreadCount) {
  scratch_dir dir;
  const std::vector<std::string> elastic = {"elastic", "--strike", "87", "--dip", "60",
                                            "--rake", "-90", "--cell", "0.2"};
  for (const char* name : {"a.nc", "b.nc"}) {
    std::vector<std::string> args = elastic;
    args.insert(args.end(), {"-o", name});
    ASSERT_EQ(run_slipkit(dir, args).status, 0);
  }
  EXPECT_EQ(read_bytes(dir / "a.nc"), read_bytes(dir / "b.nc"));

  for (const char* jobs : {"1", "8"})
    ASSERT_EQ(run_slipkit(dir, {"sweep", "--type", "tr,tl", "--strike", "0:90:30", "--alpha", "1",
                                "--pictures", "none", "--grids",
                                std::string("j") + jobs + "/{type}-{strike}.nc", "-j", jobs})
                  .status,
              0);
  const std::vector<std::string> names = tree(dir / "j1");
  ASSERT_EQ(names.size(), 8u);
  EXPECT_EQ(tree(dir / "j8"), names);
  for (const std::string& name : names)
    EXPECT_EQ(read_bytes(dir / "j1" / name), read_bytes(dir / "j8" / name)) << name;
}

// The worker dies or fails after it has begun the temporary file, or never
// starts: the earlier file stays, and no temporary is left beside it.
TEST(NetcdfFile, AFailedWriteLeavesTheEarlierFileAndNoTemporary) {
  scratch_dir dir;
  const struct {
    std::string environment;
    std::string reason;
  } cases[] = {
      {"SLIPKIT_FORMATS_TEST_END='2 signal 9'",
       "the format worker was killed by signal 9 (SIGKILL) before it answered"},
      {"SLIPKIT_FORMATS_TEST_END='2 exit 3'",
       "the format worker exited with status 3 before it answered"},
      {"SLIPKIT_FORMATS=/bin/true", "the format worker exited with status 0 before it answered"},
      {"SLIPKIT_FORMATS=./missing", "cannot start './missing': No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.environment);
    write_text(dir / "old.nc", "old grid");
    const run_result r = run_slipkit(
        dir, {"elastic", "--strike", "10", "--dip", "60", "--rake", "-90", "-o", "old.nc"},
        c.environment);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "slipkit: cannot write old.nc: " + c.reason + "\n");
    EXPECT_EQ(read_text(dir / "old.nc"), "old grid");
    EXPECT_EQ(dir.listing(), std::vector<std::string>{"old.nc"});
  }

  // Ctrl-C while the worker writes (here: never answers): the temporary goes.
  if (installed("timeout")) {
    write_text(dir / "slow", "#!/bin/sh\nexec sleep 10\n");
    fs::permissions(dir / "slow", fs::perms::owner_all);
    write_text(dir / "old.nc", "old grid");
    const run_result r = run_shell(
        dir, "SLIPKIT_FORMATS=./slow timeout --preserve-status -k 10 -s INT 0.5 " +
                 shell_word(SLIPKIT_PATH) + " grid --type tr --strike 30 --alpha 2 -o old.nc");
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(read_text(dir / "old.nc"), "old grid");
    EXPECT_EQ(dir.listing(), (std::vector<std::string>{"old.nc", "slow"}));
    fs::remove(dir / "slow");
  }

  // A folder that takes no new file (for anyone but root).
  if (geteuid() != 0) {
    fs::create_directory(dir / "shut");
    write_text(dir / "shut" / "g.nc", "old grid");
    fs::permissions(dir / "shut", fs::perms::owner_read | fs::perms::owner_exec);
    const run_result r = run_slipkit(dir, {"grid", "--type", "tr", "--strike", "30", "--alpha",
                                           "2", "-o", "shut/g.nc"});
    fs::permissions(dir / "shut", fs::perms::owner_all);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_text(dir / "shut" / "g.nc"), "old grid");
    EXPECT_EQ(tree(dir / "shut"), std::vector<std::string>{"g.nc"});
  }
}

// A device takes the file's bytes as they are: written first into a temporary
// of the system's, which goes once they are passed on.
TEST(NetcdfFile, GoesIntoADeviceThroughATemporaryThatIsRemoved) {
  scratch_dir dir;
  fs::create_directory(dir / "tmp");
  const std::string grid = shell_word(SLIPKIT_PATH) + " grid --type tr --strike 30 --alpha 2";
  const run_result r =
      run_shell(dir, "TMPDIR=tmp " + grid + " --format nc -o /dev/stdout | cat > piped.nc");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(tree(dir / "tmp"), std::vector<std::string>{});
  ASSERT_EQ(run_shell(dir, grid + " -o file.nc").status, 0);
  EXPECT_EQ(read_bytes(dir / "piped.nc"), read_bytes(dir / "file.nc"));
}

// A chunk inflated and unshuffled: the floats' bits, each as four bytes from
// the least significant.
std::vector<std::uint32_t> unpacked(std::span<const std::byte> chunk, std::size_t count) {
  std::vector<unsigned char> shuffled(count * 4);
  uLongf size = shuffled.size();
  EXPECT_EQ(uncompress(shuffled.data(), &size, reinterpret_cast<const Bytef*>(chunk.data()),
                       chunk.size()),
            Z_OK);
  EXPECT_EQ(size, shuffled.size());
  std::vector<std::uint32_t> bits(count);
  for (std::size_t i = 0; i < count; ++i)
    for (std::size_t b = 0; b < 4; ++b) bits[i] |= std::uint32_t{shuffled[b * count + i]} << (8 * b);
  return bits;
}

TEST(ChunkPacker, ChunksInflateToTheValuesTheSameOnAnyHostAndThreadCount) {
  const float special[] = {0.0f, -0.0f, 1.0f, -1.5e-3f, std::numeric_limits<float>::denorm_min(),
                           std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::quiet_NaN(), 3.4e38f};
  std::vector<std::vector<float>> values(3, std::vector<float>(slipkit::lattice_points));
  for (std::size_t k = 0; k < values.size(); ++k)
    for (std::size_t i = 0; i < slipkit::lattice_points; ++i)
      values[k][i] = i % 97 == 0 ? special[i / 97 % std::size(special)]
                                 : std::sin(0.001f * static_cast<float>(i) + static_cast<float>(k));

  const std::vector<std::byte> one = slipkit::pack_chunk(std::span(values[0]).first(1000), 4);
  const std::vector<std::uint32_t> bits = unpacked(one, 1000);
  for (std::size_t i = 0; i < 1000; ++i)
    ASSERT_EQ(bits[i], std::bit_cast<std::uint32_t>(values[0][i])) << i;
  // The bytes themselves, fixed: a big-endian host must write the same.
  EXPECT_EQ(fnv1a(one), 0xff1c8005a93d0a20u);

  const slipkit::packed_grid alone = slipkit::pack_grid(values, 32, 4, 1);
  const slipkit::packed_grid side_by_side = slipkit::pack_grid(values, 32, 4, 8);
  EXPECT_EQ(alone.pieces, side_by_side.pieces);
  const auto chunks = alone.chunks();
  ASSERT_EQ(chunks.size(), 3u * 16);
  EXPECT_EQ(fnv1a(chunks[5]), 0x32a1e3c65aa7a750u);  // a whole chunk's bytes, fixed too
  for (std::size_t k = 0; k < chunks.size(); ++k) {
    const std::vector<std::uint32_t> got = unpacked(chunks[k], 32 * 512);
    const std::size_t first = k % 16 * 32 * 512;
    for (std::size_t i = 0; i < got.size(); ++i)
      ASSERT_EQ(got[i], std::bit_cast<std::uint32_t>(values[k / 16][first + i])) << k << " " << i;
  }
}

// Handed on as they are packed, the chunks come once each, in order, in runs
// that follow each other, and are the chunks the packing returns, on any
// count of threads; an exception from the hand-on stops the packing.
TEST(ChunkPacker, HandsOnEachChunkOnceInOrderAsItIsPacked) {
  const encoded_grid grid = encode(*model_grid(fault_type::right_lateral, 30, 2));
  for (const unsigned threads : {1u, 2u, 5u, 16u}) {
    SCOPED_TRACE(threads);
    std::vector<slipkit::extremes> ranges;
    std::vector<std::vector<std::byte>> handed;
    const slipkit::packed_grid packed = slipkit::pack_grid(
        grid.view(), 2, 32, 1, threads, ranges,
        [&](std::size_t first, std::span<const std::span<const std::byte>> chunks) {
          EXPECT_EQ(first, handed.size());
          EXPECT_FALSE(chunks.empty());
          for (const std::span<const std::byte> chunk : chunks) handed.emplace_back(chunk.begin(), chunk.end());
        });
    EXPECT_EQ(handed, packed.pieces);
    int calls = 0;
    EXPECT_THROW(slipkit::pack_grid(grid.view(), 2, 32, 1, threads, ranges,
                                    [&](std::size_t, std::span<const std::span<const std::byte>>) {
                                      ++calls;
                                      throw std::runtime_error("the worker is gone");
                                    }),
                 std::runtime_error);
    EXPECT_EQ(calls, 1);
  }
}

// Bytes given as noise go in as stored blocks (split at 65,535 bytes), the
// rest deflated after them: zlib gives the bytes back, the header is the one
// libdeflate writes for the level, and bytes that are not noise, or a noise
// of none or all of them, are deflated whole as zlib_deflated does.
TEST(ChunkPacker, StoresNoiseAsItIsAndDeflatesTheRest) {
  std::vector<unsigned char> noisy(70000 + 30000);
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < 70000; ++i) {
    state = state * 1664525u + 1013904223u;
    noisy[i] = static_cast<unsigned char>(state >> 24);
  }
  for (std::size_t i = 70000; i < noisy.size(); ++i) noisy[i] = static_cast<unsigned char>(i / 1000);
  std::vector<unsigned char> quiet = noisy;
  std::fill(quiet.begin(), quiet.begin() + 70000, 7);
  const struct {
    const std::vector<unsigned char>* raw;
    std::size_t noise;
    int level;
    bool stored;
  } cases[] = {
      {&noisy, 70000, 1, true}, {&noisy, 70000, 4, true}, {&noisy, 70000, 9, true},
      {&noisy, 20000, 6, true},  {&quiet, 70000, 1, false}, {&noisy, 0, 1, false},
      {&noisy, noisy.size(), 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.noise) + " at level " + std::to_string(c.level));
    const std::vector<std::byte> packed = slipkit::zlib_deflated_after_noise(*c.raw, c.noise, c.level);
    const std::vector<std::byte> whole = slipkit::zlib_deflated(*c.raw, c.level);
    std::vector<unsigned char> back(c.raw->size());
    uLongf size = back.size();
    ASSERT_EQ(uncompress(back.data(), &size, reinterpret_cast<const Bytef*>(packed.data()),
                         packed.size()),
              Z_OK);
    EXPECT_EQ(size, back.size());
    EXPECT_TRUE(back == *c.raw);
    ASSERT_GE(packed.size(), 2u);
    EXPECT_EQ(packed[0], whole[0]);
    EXPECT_EQ(packed[1], whole[1]);
    if (c.stored) {
      // The first stored block: not final, 65,535 bytes long or all the noise.
      const std::size_t first = std::min<std::size_t>(c.noise, 65535);
      EXPECT_EQ(std::to_integer<unsigned>(packed[2]), 0u);
      EXPECT_EQ(std::to_integer<std::size_t>(packed[3]) | std::to_integer<std::size_t>(packed[4]) << 8,
                first);
      EXPECT_TRUE(std::equal(c.raw->begin(), c.raw->begin() + static_cast<std::ptrdiff_t>(first),
                             reinterpret_cast<const unsigned char*>(packed.data()) + 7));
    } else {
      EXPECT_EQ(packed, whole);
    }
  }
}

// Taken from the grid chunk by chunk, the chunks are those of the grid's
// file values, and the extremes are minmax_element's over each component.
TEST(ChunkPacker, TakesAGridsComponentsAndTheirExtremesChunkByChunk) {
  const encoded_grid grid = encode(*model_grid(fault_type::right_lateral, 30, 2));
  const std::vector<std::vector<float>> values = slipkit::file_values(grid.view(), 2);
  std::vector<slipkit::extremes> ranges;
  const slipkit::packed_grid packed = slipkit::pack_grid(grid.view(), 2, 32, 4, 4, ranges);
  const slipkit::packed_grid expected = slipkit::pack_grid(values, 32, 4, 1);
  EXPECT_EQ(packed.pieces, expected.pieces);
  // A model's low byte planes are noise: each chunk begins with them stored.
  for (const std::span<const std::byte> chunk : packed.chunks())
    EXPECT_EQ(std::to_integer<unsigned>(chunk[2]), 0u);
  ASSERT_EQ(ranges.size(), 2u);
  for (std::size_t k = 0; k < 2; ++k) {
    const auto [low, high] = std::minmax_element(values[k].begin(), values[k].end());
    EXPECT_EQ(std::bit_cast<std::uint32_t>(ranges[k].low), std::bit_cast<std::uint32_t>(*low));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(ranges[k].high), std::bit_cast<std::uint32_t>(*high));
  }
}

}  // namespace
