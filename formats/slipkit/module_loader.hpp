// The format worker's modules, each a shared object beside the worker's
// executable, loaded on the first job that needs its libraries.
#pragma once

namespace slipkit {

// The address of `entry` in the module `file` beside the running executable,
// loaded once for the process (later calls find it loaded). Throws
// std::bad_alloc when the address space is full (the loader's "failed to map
// segment"), else std::runtime_error "cannot load <what>: <the loader's reason>".
void* module_entry(const char* file, const char* entry, const char* what);

}  // namespace slipkit
