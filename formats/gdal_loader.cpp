// The worker's side of the module: loaded once, on first use.
#include <dlfcn.h>

#include <mutex>
#include <new>
#include <string_view>
#include <stdexcept>
#include <system_error>

#include "slipkit/gdal_module.hpp"

namespace slipkit {

const gdal_functions& gdal() {
  static const gdal_functions* table = nullptr;
  static std::once_flag once;
  std::call_once(once, [] {
    std::error_code failed;
    const std::filesystem::path module =
        std::filesystem::read_symlink("/proc/self/exe", failed).parent_path() /
        "slipkit-formats-gdal.so";
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    const auto entry =
        handle ? reinterpret_cast<decltype(&slipkit_gdal_functions)>(
                     dlsym(handle, "slipkit_gdal_functions"))
               : nullptr;
    if (entry) table = entry();
  });
  if (!table) {
    const char* reason = dlerror();
    // The loader's words when the address space is full.
    if (reason && std::string_view(reason).find("failed to map segment") != std::string_view::npos)
      throw std::bad_alloc();
    throw std::runtime_error(std::string("cannot load GDAL's formats: ") +
                             (reason ? reason : "the module has no table"));
  }
  return *table;
}

}  // namespace slipkit
