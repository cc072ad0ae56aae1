#pragma once

#include <cstddef>
#include <filesystem>
#include <span>

namespace slipkit {

// Writes `bytes` as the whole new content of `target`. The bytes go to a fresh
// temporary file beside the target, which is renamed over it only once the
// write and the close have succeeded, so a failure never leaves a damaged or
// half-written file behind: the old one stays as it was. Throws
// std::runtime_error("cannot write <target>: <reason>") on failure.
void replace_file(const std::filesystem::path& target, std::span<const std::byte> bytes);

}  // namespace slipkit
