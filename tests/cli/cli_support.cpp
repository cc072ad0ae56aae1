#include "cli_support.hpp"

#include <algorithm>
#include <cstdlib>

run_result run_shell(const scratch_dir& dir, const std::string& command_line) {
  const fs::path out = dir.root() / "stdout", err = dir.root() / "stderr";
  const std::string line = "cd " + shell_word(dir.work().string()) + " && ( " + command_line +
                           " ) </dev/null >" + shell_word(out.string()) + " 2>" +
                           shell_word(err.string());
  return {exit_status(std::system(line.c_str())), read_text(out), read_text(err)};
}

run_result run_slipkit(const scratch_dir& dir, const std::vector<std::string>& args) {
  std::string line = shell_word(SLIPKIT_PATH);
  for (const std::string& arg : args) {
    line += ' ';  // in steps: GCC 12 warns falsely on " " + string
    line += shell_word(arg);
  }
  return run_shell(dir, line);
}

bool installed(const std::string& program) {
  return std::system(("command -v " + shell_word(program) + " >/dev/null 2>&1").c_str()) == 0;
}

std::vector<std::string> tree(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    names.push_back(fs::relative(entry.path(), folder).string() +
                    (entry.is_directory() ? "/" : ""));
  std::sort(names.begin(), names.end());
  return names;
}
