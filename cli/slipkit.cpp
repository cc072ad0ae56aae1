// slipkit: the kit's command-line tool for scripts, with the field's file formats.
#include "tool.hpp"

int main(int argc, char** argv) { return slipkit::run_tool(argc, argv); }
