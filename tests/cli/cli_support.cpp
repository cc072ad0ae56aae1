/*
 * Builds the shell line that runs slipkit, and reads back what its files and folders hold in a
 * form tests can compare.
 */
#include "cli_support.hpp"

#include <netcdf.h>

#include <algorithm>

run_result run_slipkit(const scratch_dir& dir, const std::vector<std::string>& args,
                       const std::string& environment) {
  // The environment goes in unquoted, so that the shell reads it as assignments; the arguments are
  // quoted one by one.
  std::string line = environment.empty() ? "" : environment + " ";
  line += shell_word(SLIPKIT_PATH);
  for (const std::string& arg : args) {
    line += ' ';  // in steps: GCC 12 warns falsely on " " + string
    line += shell_word(arg);
  }
  return run_shell(dir, line);
}

std::vector<std::string> tree(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    names.push_back(fs::relative(entry.path(), folder).string() +
                    (entry.is_directory() ? "/" : ""));
  // Directory iteration has no set order.
  std::sort(names.begin(), names.end());
  return names;
}

std::string text_attribute(int file, int variable, const char* name) {
  std::size_t length = 0;
  if (nc_inq_attlen(file, variable, name, &length) != NC_NOERR) return "(none)";
  // Sized beforehand, as netCDF adds no terminating null.
  std::string text(length, '\0');
  nc_get_att_text(file, variable, name, text.data());
  return text;
}
