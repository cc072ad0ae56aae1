/*
 * Makes temporary folders, moves whole files in and out of them and runs shell command lines
 * there. run_program_in quotes the program for run_shell, which puts the input in a file, has
 * std::system run the line and reads both output files back. The grid helpers compute a grid, lay
 * it out as file bytes and read it back through a view.
 */
#include "support.hpp"

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

scratch_dir::scratch_dir() {
  std::string pattern = (fs::temp_directory_path() / "slipkit-test-XXXXXX").string();
  // mkdtemp overwrites the X's in the string itself, so the folder's real name is in pattern only
  // after this call.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  // A folder below the root, so that the stream files run_shell keeps in the root do not show up
  // in listing().
  fs::create_directory(work());
}

scratch_dir::~scratch_dir() {
  std::error_code ignored;
  // Entries cannot be removed from a folder without write permission, so it is given back first in
  // case a test took it away. Errors are dropped because a destructor must not throw.
  fs::permissions(work(), fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(root_, ignored);
}

std::vector<std::string> scratch_dir::listing() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(work()))
    names.push_back(entry.path().filename().string());
  // The iterator's order is unspecified; tests compare with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::byte> read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + file.string());
  std::vector<char> chars((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto* first = reinterpret_cast<const std::byte*>(chars.data());
  return {first, first + chars.size()};
}

void write_bytes(const fs::path& file, std::span<const std::byte> bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

void write_text(const fs::path& file, const std::string& text) {
  write_bytes(file, std::as_bytes(std::span(text)));
}

std::unique_ptr<disp_grid> model_grid(fault_type kind, double strike, double alpha) {
  auto grid = std::make_unique_for_overwrite<disp_grid>();
  fill_disp_grid({kind, strike, alpha}, *grid);
  return grid;
}

encoded_grid encode(const disp_grid& grid) {
  encoded_grid encoded{std::vector<std::byte>(grid_file_bytes)};
  // A span of fixed extent needs exactly that many bytes behind it, hence the vector's size above.
  encode_disp_grid(grid, std::span<std::byte, grid_file_bytes>(encoded.bytes.data(), grid_file_bytes));
  return encoded;
}

std::unique_ptr<disp_grid> decode(const grid_view& view) {
  auto grid = std::make_unique_for_overwrite<disp_grid>();
  for (int c = 0; c < lattice_side; ++c)
    for (int r = 0; r < lattice_side; ++r) grid->at(r, c) = view.at(r, c);
  return grid;
}

std::uint64_t fnv1a(std::span<const std::byte> bytes) {
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (const std::byte b : bytes) {
    // The xor comes before the multiplication, which is what makes it FNV-1a; the product wraps
    // modulo 2^64. Empty input gives the starting value.
    hash ^= static_cast<std::uint8_t>(b);
    hash *= 0x100000001b3u;
  }
  return hash;
}

std::string read_text(const fs::path& file) {
  const auto bytes = read_bytes(file);
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::string repeat(const std::string& text, int times) {
  std::string repeated;
  for (int i = 0; i < times; ++i) repeated += text;
  return repeated;
}

std::string shell_word(const std::string& word) {
  std::string quoted = "'";
  for (const char ch : word) {
    // Nothing can be escaped inside single quotes, so the word is closed, an escaped quote added
    // and the word reopened: it's becomes 'it'\''s'.
    if (ch == '\'')
      quoted += "'\\''";
    else
      quoted += ch;
  }
  quoted += '\'';
  return quoted;
}

bool installed(const std::string& program) {
  return std::system(("command -v " + shell_word(program) + " >/dev/null 2>&1").c_str()) == 0;
}

int exit_status(int system_result) {
  // A command ended by signal 9 gives 137.
  return WIFEXITED(system_result) ? WEXITSTATUS(system_result) : 128 + WTERMSIG(system_result);
}

run_result run_shell(const scratch_dir& dir, const std::string& command_line,
                     const std::string& input) {
  const fs::path in = dir.root() / "stdin", out = dir.root() / "stdout", err = dir.root() / "stderr";
  write_text(in, input);
  // The parentheses make the redirections cover the whole command line, setup included.
  const std::string line = "cd " + shell_word(dir.work()) + " && ( " + command_line + " ) <" +
                           shell_word(in) + " >" + shell_word(out) + " 2>" + shell_word(err);
  // Braces evaluate their items from left to right, so the command has finished before its output
  // files are read.
  return {exit_status(std::system(line.c_str())), read_text(out), read_text(err)};
}

run_result run_program_in(const scratch_dir& dir, const std::string& program,
                          const std::string& input, const std::string& shell_setup) {
  // The setup stays unquoted so that the shell acts on it. A command there must end with its own
  // separator, as in "ulimit -f 200;", or the program's path becomes its argument.
  return run_shell(dir, shell_setup + " " + shell_word(program), input);
}
