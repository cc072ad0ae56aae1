// Helpers shared by the tests: scratch folders, whole-file reads and running a
// built program with piped answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "slipkit/fault.hpp"

namespace fs = std::filesystem;
using namespace slipkit;

// A fresh folder under the system's temporary folder, removed afterwards.
// Programs run in work(); their console streams are kept beside it.
class scratch_dir {
 public:
  scratch_dir();
  ~scratch_dir();
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;
  const fs::path& root() const { return root_; }
  fs::path work() const { return root_ / "work"; }
  fs::path operator/(const std::string& name) const { return work() / name; }
  // The names in work(), sorted: shows left-over temporary files.
  std::vector<std::string> listing() const;

 private:
  fs::path root_;
};

std::vector<std::byte> read_bytes(const fs::path& file);
void write_bytes(const fs::path& file, std::span<const std::byte> bytes);
void write_text(const fs::path& file, const std::string& text);

// The grid slipgrid makes for these answers.
std::unique_ptr<disp_grid> model_grid(fault_type kind, double strike, double alpha);

// A grid laid out as the grid file's bytes, and read back through a view.
struct encoded_grid {
  std::vector<std::byte> bytes;
  grid_view view() const { return grid_view(grid_bytes(bytes.data(), grid_file_bytes)); }
};
encoded_grid encode(const disp_grid& grid);
std::unique_ptr<disp_grid> decode(const grid_view& view);

// 64-bit FNV-1a, the fingerprint of golden files.
std::uint64_t fnv1a(std::span<const std::byte> bytes);

// A file's bytes as text.
std::string read_text(const fs::path& file);

// `text` written `times` times over.
std::string repeat(const std::string& text, int times);

// The word in single quotes for the shell, a quote inside it escaped.
std::string shell_word(const std::string& word);

// True when the shell finds the program.
bool installed(const std::string& program);

// What std::system's result says, as a shell would: the exit status, or 128
// plus the signal that ended the command.
int exit_status(int system_result);

struct run_result {
  int status;
  std::string out;
  std::string err;
};

// Runs a shell command line in dir.work() with `input` on standard input;
// standard output and standard error are kept apart.
run_result run_shell(const scratch_dir& dir, const std::string& command_line,
                     const std::string& input = "");

// Runs `program` as run_shell does. `shell_setup` is run by the same shell
// first (a ulimit, say).
run_result run_program_in(const scratch_dir& dir, const std::string& program,
                          const std::string& input, const std::string& shell_setup = "");
