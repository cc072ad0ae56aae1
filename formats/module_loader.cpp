/*
 * Loads a shared module from the running executable's own folder and returns the address of a
 * named entry in it, or throws with the loader's reason.
 */
#include "slipkit/module_loader.hpp"

#include <dlfcn.h>

#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace slipkit {

void* module_entry(const char* file, const char* entry, const char* what) {
  std::error_code failed;
  const std::filesystem::path module =
      std::filesystem::read_symlink("/proc/self/exe", failed).parent_path() / file;
  // RTLD_NOW makes unresolved symbols fail here rather than at a later call into the module.
  void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  void* found = handle ? dlsym(handle, entry) : nullptr;
  if (found) return found;
  const char* reason = dlerror();
  // A segment that cannot be mapped is reported as lack of memory, apart from a missing or broken
  // module.
  if (reason && std::string_view(reason).find("failed to map segment") != std::string_view::npos)
    throw std::bad_alloc();
  throw std::runtime_error(std::string("cannot load ") + what + ": " +
                           (reason ? reason : "the module has no table"));
}

}  // namespace slipkit
