#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

namespace slipkit {

// The most temporary files that replaces on several threads hold at once; a
// replace beyond them waits for one to end, so that a signal finds them all.
inline constexpr std::ptrdiff_t most_temporaries = 64;

// Writes `bytes` as the whole new content of `target`. The bytes go to a fresh
// hidden temporary file `.NAME.<16 hex digits>` beside the file, which is
// renamed over it only once the write and the close have succeeded, so a
// failed or killed run never leaves a damaged or half-written file behind:
// the old one stays as it was. (Nothing is forced to disk, so a crash of the
// whole system soon after may still cost the newest file, as with any write.)
// - A symbolic link is followed (as far as the system's own loop limit) and
//   the file it names is replaced, in that file's folder; a link to a folder
//   is refused.
// - An existing file's permission bits, owner and group (where the system
//   allows) pass to the new file; a new one gets 0666 less the umask. A hard
//   link to the old file keeps the old content.
// - SIGHUP, SIGINT, SIGQUIT, SIGTERM and SIGXFSZ during the replace remove the
//   temporary file, then end the process by the same signal (unless the
//   program ignores them or handles them itself), however many threads are
//   replacing files.
// - A device or a FIFO is written into as it is, never replaced; a FIFO that
//   nobody reads is refused rather than waited on.
// Throws std::runtime_error("cannot write <target>: <reason>") on failure.
void replace_file(const std::filesystem::path& target, std::span<const std::byte> bytes);

// Writes one piece of the new content, after the pieces before it; returns 0
// or the errno of the failed write.
using content_sink = std::function<int(std::span<const std::byte>)>;

// Makes the new content, handing each piece in order to the sink, and returns
// 0, or the first errno the sink returned (it stops there).
using content_maker = std::function<int(const content_sink&)>;

// As replace_file, with the content made while it is being written. An
// exception from `produce` leaves the old file as any failure does and passes
// on.
void replace_file_as_made(const std::filesystem::path& target, const content_maker& produce);

// Fills the temporary file by its name (it exists, empty, and may be opened,
// truncated and written by another process, as long as it stays where it is)
// and returns 0 or an errno.
using content_filler = std::function<int(const std::string& temporary)>;

// As replace_file_as_made, for content that is written into the temporary
// file by its name rather than piece by piece: `fill` makes it, with the
// temporary's permission bits, owner and group already set. Where the content
// goes into no temporary (a device, a FIFO, a file in a folder that takes no
// new file), `produce` makes it as for replace_file_as_made.
void replace_file_by_name(const std::filesystem::path& target, const content_filler& fill,
                          const content_maker& produce);

// Fills a fresh hidden file in the system's temporary folder by its name,
// then hands its content to the sink piece by piece, and removes it however
// it ends: content made by name for a target that takes no temporary file
// beside it, or wanted in memory. Returns 0, or the first errno of its own
// or of `fill` or `sink`; an exception from either passes on.
int through_system_temporary(const content_filler& fill, const content_sink& sink);

}  // namespace slipkit
