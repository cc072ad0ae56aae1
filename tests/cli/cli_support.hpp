// Running the slipkit tool and the readers of its files in scratch folders.
#pragma once

#include <string>
#include <vector>

#include "../support.hpp"

// Runs slipkit in dir.work() with these arguments and no standard input.
run_result run_slipkit(const scratch_dir& dir, const std::vector<std::string>& args);

// Runs a shell command line in dir.work(); standard error is kept apart.
run_result run_shell(const scratch_dir& dir, const std::string& command_line);

// True when the shell finds the program.
bool installed(const std::string& program);

// Every file under the folder, folders as "name/", relative and sorted.
std::vector<std::string> tree(const fs::path& folder);
