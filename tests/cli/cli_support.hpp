// Running the slipkit tool and the readers of its files in scratch folders.
#pragma once

#include <string>
#include <vector>

#include "../support.hpp"

// Runs slipkit in dir.work() with these arguments and no standard input.
// `environment` is put before the command ("NAME=value ...").
run_result run_slipkit(const scratch_dir& dir, const std::vector<std::string>& args,
                       const std::string& environment = "");

// A netCDF file's text attribute of a variable (or NC_GLOBAL), or "(none)".
std::string text_attribute(int file, int variable, const char* name);

// Every file under the folder, folders as "name/", relative and sorted.
std::vector<std::string> tree(const fs::path& folder);
