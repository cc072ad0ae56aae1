// The slipkit command line: the subcommands, their help, and the exit status.
#pragma once

namespace slipkit {

// Runs the command line; returns the exit status: 0 done, 1 the job failed
// (reported as "slipkit: <what>"), 2 a usage error (reported as
// "slipkit: <what>; see 'slipkit <command> --help'").
int run_tool(int argc, char** argv);

}  // namespace slipkit
