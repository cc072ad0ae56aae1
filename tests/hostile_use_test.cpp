// The programs as a hostile user or a careless script runs them: odd files in
// the grid's place, endless or poisonous answers, signals in the middle of a
// write, broken consoles, private files and links. Every failure must exit
// with status 1 (or die by its signal), say one exact line, and leave every
// earlier file as it was with no temporary file behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <map>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "slipkit/grid_io.hpp"
#include "slipkit/tiff.hpp"
#include "support.hpp"

#if defined(__SANITIZE_ADDRESS__)
#define SLIPKIT_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SLIPKIT_ASAN 1
#endif
#endif

namespace {

struct kit_program {
  std::string name;
  std::string path;
  std::string output;   // the file it writes
  std::string answers;  // what a good run is given
};

const kit_program slipgrid{"slipgrid", SLIPGRID_PATH, "slipgrid.out", "tr 30 2\n"};
const kit_program fringemap{"fringemap", FRINGEMAP_PATH, "fringemap.tif", ""};
const kit_program arrowmap{"arrowmap", ARROWMAP_PATH, "arrowmap.tif", ""};
const kit_program thinarrows{"thinarrows", THINARROWS_PATH, "arrowmap.tif", "0.5\n"};
const kit_program* const kit[] = {&slipgrid, &fringemap, &arrowmap, &thinarrows};
const kit_program* const plotters[] = {&fringemap, &arrowmap, &thinarrows};

const std::string remedy = "; run slipgrid to make it";

std::string summary(const std::string& bytes) {
  if (bytes.size() <= 40) return bytes;
  std::ostringstream text;
  text << bytes.size() << " bytes, fingerprint " << std::hex
       << fnv1a(std::as_bytes(std::span(bytes.data(), bytes.size())));
  return text.str();
}

// A scratch folder holding a grid and an earlier picture of each kind, where
// shell scripts run a program as "$P", with its answers in the file "$A".
class kit_folder {
 public:
  kit_folder() {
    write_disp_grid(*model_grid(fault_type::normal, 10, 1), dir / "slipgrid.out");
    write_text(dir / "arrowmap.tif", "an earlier arrow picture");
    write_text(dir / "fringemap.tif", "an earlier fringe picture");
  }

  // Runs `script` with sh in the folder; the status is the exit status, or
  // 128 + the signal that ended the last command. Core dumps are off, and a
  // script that hangs is killed after a minute.
  run_result run(const kit_program& program, const std::string& script,
                 const std::string& answers) const {
    write_text(dir.root() / "answers", answers);
    const std::string command =
        "cd " + shell_word(dir.work().string()) + " && P=" + shell_word(program.path) +
        " A=" + shell_word((dir.root() / "answers").string()) + " && ulimit -c 0 && (" +
        script + ") >" + shell_word((dir.root() / "stdout").string()) + " 2>" +
        shell_word((dir.root() / "stderr").string());
    // The shell's own words on a signal ("Terminated") go aside.
    const int raw = std::system(("timeout -s KILL 60 sh -c " + shell_word(command) + " 2>" +
                                 shell_word((dir.root() / "shell").string()))
                                    .c_str());
    return {exit_status(raw), read_text(dir.root() / "stdout"), read_text(dir.root() / "stderr")};
  }
  run_result run(const kit_program& program, const std::string& script) const {
    return run(program, script, program.answers);
  }

  // Every name in the folder (hidden ones too) with what it holds: a file's
  // size and fingerprint (its text, if short), a link's target, or its kind.
  std::map<std::string, std::string> state() const { return state_of(dir.work()); }
  static std::map<std::string, std::string> state_of(const fs::path& folder) {
    std::map<std::string, std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      const auto kind = entry.symlink_status().type();
      std::string& held = names[entry.path().filename().string()];
      if (kind == fs::file_type::symlink) held = "link to " + fs::read_symlink(entry).string();
      else if (kind == fs::file_type::regular) held = summary(read_text(entry.path()));
      else held = "kind " + std::to_string(static_cast<int>(kind));
    }
    return names;
  }

  void shell(const std::string& script) const {
    const std::string command = "cd " + shell_word(dir.work().string()) + " && " + script;
    ASSERT_EQ(std::system(command.c_str()), 0) << script;
  }

  scratch_dir dir;
};

// Runs the program the way a row says and checks that it failed as the row
// expects and that every file in the folder is as it was before.
void expect_refusal(const kit_folder& folder, const kit_program& program,
                    const std::string& script, const std::string& answers, int status,
                    const std::string& message) {
  SCOPED_TRACE(program.name + ": " + script);
  const auto before = folder.state();
  const run_result r = folder.run(program, script, answers);
  EXPECT_EQ(r.status, status);
  EXPECT_EQ(r.err, message.empty() ? "" : program.name + ": " + message + "\n");
  EXPECT_EQ(folder.state(), before);
}

TEST(OddGridFile, IsRefusedAtOnceWithWhatTheSystemSees) {
  const struct {
    const char* what;
    std::string setup;
    std::string message;
  } cases[] = {
      {"a FIFO", "mkfifo slipgrid.out", "slipgrid.out is not a regular file" + remedy},
      {"a device", "ln -s /dev/zero slipgrid.out", "slipgrid.out is not a regular file" + remedy},
      {"a folder", "mkdir slipgrid.out", "slipgrid.out is not a regular file" + remedy},
      {"empty", ": >slipgrid.out",
       "slipgrid.out is 0 bytes, not the 3145728 of a whole grid" + remedy},
      {"a grid and more", "head -c 3146728 /dev/zero >slipgrid.out",
       "slipgrid.out is 3146728 bytes, not the 3145728 of a whole grid" + remedy},
  };
  for (const kit_program* program : plotters) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      kit_folder folder;
      folder.shell("rm slipgrid.out && " + c.setup);
      expect_refusal(folder, *program, R"("$P" <"$A")", program->answers, 1, c.message);
    }
  }
}

TEST(EndlessAnswers, AreReadInBoundedMemory) {
  const std::string hundred_mb = "head -c 100000000 /dev/zero | tr '\\0' ";
  const struct {
    const kit_program& program;
    std::string script;
    std::string message;
    bool memory_bound;  // run under a limit far below what the input holds
  } cases[] = {
      {slipgrid, R"("$P" </dev/zero)",
       "unknown fault type beginning '\\0\\0'; the types are r, n, tr and tl", true},
      {thinarrows, R"("$P" </dev/zero)",
       "fraction of points to keep: the answer beginning '" + repeat("\\0", 40) +
           "' is too long (over 10000 characters)",
       true},
      // Kept whole, so the next question is asked; then the input ends.
      {slipgrid, "{ printf tl; " + hundred_mb + "x; } | \"$P\"",
       "strike angle: no answer, the input ended", true},
      {slipgrid, "{ printf zz; " + hundred_mb + "z; } | \"$P\"",
       "unknown fault type beginning 'zz'; the types are r, n, tr and tl", true},
      {slipgrid, "{ printf 'tr '; " + hundred_mb + "5; } | \"$P\"",
       "strike angle: the answer beginning '" + std::string(40, '5') +
           "' is too long (over 10000 characters)",
       true},
      {slipgrid, R"("$P" <.)", "fault type: cannot read standard input: Is a directory", false},
      {slipgrid, R"("$P" <&-)", "fault type: cannot read standard input: Bad file descriptor",
       false},
      {thinarrows, R"("$P" <.)",
       "fraction of points to keep: cannot read standard input: Is a directory", false},
  };
  for (const auto& c : cases) {
#ifdef SLIPKIT_ASAN
    if (c.memory_bound) continue;  // the sanitizer reserves far more than any limit
#endif
    kit_folder folder;
    expect_refusal(folder, c.program, (c.memory_bound ? "ulimit -v 30000; " : "") + c.script, "",
                   1, c.message);
  }
}

TEST(EchoedAnswers, AreEscapedShortenedAndOnOneLine) {
  using namespace std::string_literals;
  const struct {
    const kit_program& program;
    std::string answers;
    std::string message;
  } cases[] = {
      {slipgrid, "tr 3\0"s "0 2\n", "strike angle: '3\\00' is not a decimal number"},
      {slipgrid, "\x1b]0;x\x07\x1b[2J\n",
       "unknown fault type beginning '\\x1b]'; the types are r, n, tr and tl"},
      {slipgrid, "tr \x1b]0;x\x07\x1b[2J 2\n",
       "strike angle: '\\x1b]0;x\\x07\\x1b[2J' is not a decimal number"},
      {slipgrid, "tl 30 " + std::string(5000, 'a'),
       "alpha: '" + std::string(40, 'a') + "...' (5000 characters) is not a decimal number"},
      {slipgrid, "'\\ 30 2", "unknown fault type '\\'\\\\'; the types are r, n, tr and tl"},
      {thinarrows, "\x7f\xc3\xa9\n",
       "fraction of points to keep: '\\x7f\\xc3\\xa9' is not a decimal number"},
  };
  for (const auto& c : cases) {
    kit_folder folder;
    expect_refusal(folder, c.program, R"("$P" <"$A")", c.answers, 1, c.message);
  }
}

TEST(HugeStrike, IsRefusedBeforeAnyFileIsTouched) {
  const struct {
    std::string strike, shown;
  } cases[] = {
      {"1e308", "'1e308'"},
      {"-1e308", "'-1e308'"},
      {"5.8e307", "'5.8e307'"},
      {"1" + std::string(308, '0'), "'1" + std::string(39, '0') + "...' (309 characters)"},
  };
  kit_folder folder;
  for (const auto& c : cases) {
    expect_refusal(folder, slipgrid, R"("$P" <"$A")", "tr " + c.strike + " 2", 1,
                   "strike angle: " + c.shown + " is too large for the model");
    EXPECT_EQ(read_text(folder.dir.root() / "stdout").find("alpha"), std::string::npos);
  }
  // Just below the edge the model still holds.
  ASSERT_EQ(folder.run(slipgrid, R"("$P" <"$A")", "tl 5.7e307 2").status, 0);
  EXPECT_EQ(read_bytes(folder.dir / "slipgrid.out"),
            encode(*model_grid(fault_type::left_lateral, 5.7e307, 2)).bytes);
  const auto grid = decode(read_disp_grid(folder.dir / "slipgrid.out").view());
  for (const disp_vector& d : grid->records) ASSERT_TRUE(std::isfinite(d.u) && std::isfinite(d.v));
}


// strace with its usual options; the leak checker of a sanitizer build cannot
// run under a tracer.
#ifdef SLIPKIT_ASAN
const std::string strace = "ASAN_OPTIONS=detect_leaks=0 strace -f -qq ";
#else
const std::string strace = "strace -f -qq ";
#endif

// The number of the first write() call of the program's output, counted as
// strace counts it, from a dry run in a folder like `folder`. The output goes
// to a file of its own; prompts and messages go to standard output and error.
// The output's writes are not counted by size: slipgrid writes its grid in
// stretches as they are computed, and how many and how large moves with timing.
int data_write_number(const kit_program& program) {
  const kit_folder dry;
  const fs::path log = dry.dir.root() / "writes";
  const run_result r = dry.run(program, strace + "-e trace=write -e signal=none -o " +
                                            shell_word(log.string()) + R"( "$P" <"$A")");
  if (r.status != 0) return -1;
  std::istringstream lines(read_text(log));
  int count = 0;
  for (std::string line; std::getline(lines, line);) {
    // "1234 write(3, "..."..., 49152) = 49152" or "... <unfinished ...>"
    const std::size_t call = line.find("write(");
    if (call == std::string::npos || line.find("resumed>") != std::string::npos) continue;
    ++count;
    const int fd = std::atoi(line.c_str() + call + 6);
    if (fd > 2) return count;
  }
  return -1;
}

std::size_t output_size(const kit_program& program) {
  if (&program == &slipgrid) return grid_file_bytes;
  return &program == &fringemap ? palette_file_bytes : gray_file_bytes;
}

TEST(SignalsDuringTheWrite, RemoveTheTemporaryAndEndTheProgramBySignal) {
  if (!installed("strace")) GTEST_SKIP() << "strace is not installed";
  const struct {
    const char* name;
    int number;
  } signals[] = {{"TERM", SIGTERM}, {"INT", SIGINT}, {"HUP", SIGHUP}, {"QUIT", SIGQUIT}};
  for (const kit_program* program : kit) {
    const int n = data_write_number(*program);
    ASSERT_GT(n, 0) << program->name;
    for (const auto& sig : signals) {
      kit_folder folder;
      expect_refusal(folder, *program,
                     "env --default-signal " + strace + "-o /dev/null -e inject=write:signal=" +
                         std::string(sig.name) + ":when=" + std::to_string(n) +
                         R"( "$P" <"$A")",
                     program->answers, 128 + sig.number, "");
    }
    // A second signal while the first one's handler removes the temporary
    // file: the process still ends, by the first.
    kit_folder twice;
    expect_refusal(twice, *program,
                   "env --default-signal timeout -s KILL 10 env " + strace +
                       "-o /dev/null -e inject=write:signal=TERM:when=" + std::to_string(n) +
                       R"( -e inject=unlink,unlinkat:signal=INT "$P" <"$A")",
                   program->answers, 128 + SIGTERM, "");
    // A file-size limit below the file: SIGXFSZ at its default.
    kit_folder folder;
    expect_refusal(folder, *program, R"(ulimit -f 100; env --default-signal "$P" <"$A")",
                   program->answers, 128 + SIGXFSZ, "");
  }
}

TEST(Messages, GoOutInOneWrite) {
  if (!installed("strace")) GTEST_SKIP() << "strace is not installed";
  const struct {
    const kit_program& program;
    std::string setup, answers, message;
  } cases[] = {
      {slipgrid, "", "x", "unknown fault type 'x'; the types are r, n, tr and tl"},
      {slipgrid, "", "tr 30 " + std::string(60, 'q'),
       "alpha: '" + std::string(40, 'q') + "...' (60 characters) is not a decimal number"},
      {slipgrid, "rm slipgrid.out && mkdir slipgrid.out", "tr 30 2",
       "cannot write slipgrid.out: Is a directory"},
      {arrowmap, "rm slipgrid.out", "",
       "cannot read slipgrid.out: No such file or directory" + remedy},
      {thinarrows, "", "half", "fraction of points to keep: 'half' is not a decimal number"},
  };
  for (const auto& c : cases) {
    kit_folder folder;
    if (!c.setup.empty()) folder.shell(c.setup);
    const fs::path log = folder.dir.root() / "writes";
    expect_refusal(folder, c.program,
                   strace + "-e trace=write -e signal=none -o " + shell_word(log.string()) +
                       R"( "$P" <"$A")",
                   c.answers, 1, c.message);
    std::istringstream lines(read_text(log));
    int to_stderr = 0;
    for (std::string line; std::getline(lines, line);)
      to_stderr += line.find("write(2,") != std::string::npos;
    EXPECT_EQ(to_stderr, 1) << c.message;
  }
}

TEST(ConsoleWrites, ThatFailAreReportedAndTouchNoFile) {
  // A pipe whose reader has gone: fd 3 holds the FIFO for both ends while
  // fd 4 opens its writing end, then fd 3 lets go.
  const std::string broken_pipe =
      R"(mkfifo ../pipe && exec 3<>../pipe 4>../pipe 3<&- && env --default-signal "$P" <"$A" >&4)";
  const struct {
    const kit_program& program;
    std::string script;
    int status;
    std::string message;
  } cases[] = {
      {slipgrid, R"("$P" <"$A" >/dev/full)", 1,
       "cannot write to standard output: No space left on device"},
      {slipgrid, R"("$P" <"$A" >&-)", 1, "cannot write to standard output: Bad file descriptor"},
      {slipgrid, broken_pipe, 128 + SIGPIPE, ""},
      {thinarrows, R"("$P" <"$A" >/dev/full)", 1,
       "cannot write to standard output: No space left on device"},
      {thinarrows, R"("$P" <"$A" >&-)", 1, "cannot write to standard output: Bad file descriptor"},
      {thinarrows, broken_pipe, 128 + SIGPIPE, ""},
  };
  for (const auto& c : cases) {
    kit_folder folder;
    expect_refusal(folder, c.program, c.script, c.program.answers, c.status, c.message);
  }
}

// A non-blocking standard output that is full (a pipe whose reader is late, a
// terminal another program left non-blocking) refuses writes with EAGAIN for
// a moment; strace makes the first two writes meet it. Each program waits and
// does its whole job.
TEST(ConsoleWrites, ToAFullNonBlockingOutputWaitForRoom) {
  if (!installed("strace")) GTEST_SKIP() << "strace is not installed";
#ifdef SLIPKIT_ASAN
  GTEST_SKIP() << "the sanitizer probes memory with writes of its own, which meet the error too";
#endif
  for (const kit_program* program : kit) {
    SCOPED_TRACE(program->name);
    kit_folder plain, refused;
    const run_result expected = plain.run(*program, R"("$P" <"$A")");
    const run_result r = refused.run(
        *program, strace + R"(-o /dev/null -e inject=write:error=EAGAIN:when=1..2 "$P" <"$A")");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, expected.out);
    EXPECT_EQ(read_text(refused.dir / program->output), read_text(plain.dir / program->output));
  }
}

std::string mode_and_owner(const fs::path& file) {
  struct stat status {};
  if (stat(file.c_str(), &status) != 0) return "missing";
  std::ostringstream text;
  text << std::oct << (status.st_mode & 07777) << std::dec << ' ' << status.st_uid << ':'
       << status.st_gid;
  return text.str();
}

TEST(ReplacedFiles, KeepTheirPermissionsAndOwner) {
  const std::string me = std::to_string(getuid()) + ':' + std::to_string(getgid());
  const struct {
    const char* what;
    std::string setup;  // on the output, as "$F"
    std::string expected;
    bool needs_root;
  } cases[] = {
      {"private", "chmod 600 \"$F\"", "600 " + me, false},
      {"read-only, for root", "chmod 444 \"$F\"", "444 " + me, true},
      {"group-shared", "chmod 664 \"$F\"", "664 " + me, false},
      {"new, under umask 027", "rm \"$F\"; umask 027", "640 " + me, false},
      {"someone else's", "chown 4321:4322 \"$F\" && chmod 640 \"$F\"", "640 4321:4322", true},
  };
  for (const kit_program* program : kit) {
    for (const auto& c : cases) {
      if (c.needs_root && geteuid() != 0) continue;
      SCOPED_TRACE(program->name + ", " + c.what);
      kit_folder folder;
      const auto r = folder.run(*program, "F=" + program->output + "; " + c.setup +
                                              R"( && "$P" <"$A" >/dev/null)");
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(mode_and_owner(folder.dir / program->output), c.expected);
      EXPECT_EQ(fs::file_size(folder.dir / program->output), output_size(*program));
      EXPECT_EQ(folder.dir.listing().size(), 3u);
    }
  }
}

TEST(LinkedTargets, AreFollowedToTheFileTheyName) {
  // The programs run in work/; pictures/ is its sibling.
  const struct {
    const char* what;
    std::string setup;
    int status;
    std::string message;          // after "arrowmap: "
    std::string replaced;         // the file that must now hold the picture
    std::vector<std::string> kept;  // files that must still say "old"
  } cases[] = {
      {"a link into another folder", "ln -sf ../pictures/run1.tif arrowmap.tif", 0, "",
       "../pictures/run1.tif", {}},
      {"a chain of links", "ln -sf first arrowmap.tif && ln -s ../pictures/second first && "
                           "ln -s run1.tif ../pictures/second", 0, "", "../pictures/run1.tif", {}},
      {"a link to a file not there yet", "ln -sf ../pictures/new.tif arrowmap.tif", 0, "",
       "../pictures/new.tif", {"../pictures/run1.tif"}},
      {"a hard link", "rm arrowmap.tif && ln ../pictures/run1.tif arrowmap.tif", 0, "",
       "arrowmap.tif", {"../pictures/run1.tif"}},
      {"a link to a folder", "ln -sf ../pictures arrowmap.tif", 1,
       "cannot write arrowmap.tif: Is a directory", "", {"../pictures/run1.tif"}},
      {"a loop of links", "ln -sf loop arrowmap.tif && ln -s arrowmap.tif loop", 1,
       "cannot write arrowmap.tif: Too many levels of symbolic links", "",
       {"../pictures/run1.tif"}},
      {"a FIFO nobody reads", "rm arrowmap.tif && mkfifo arrowmap.tif", 1,
       "cannot write arrowmap.tif: it is a FIFO that nobody is reading", "", {"../pictures/run1.tif"}},
      // Devices of the scratch folder's own, so that a replace gone wrong can
      // only ever hit them: they are written into and stay devices.
      {"a link to a device", "mknod ../pictures/full c 1 7 && ln -sf ../pictures/full arrowmap.tif",
       1, "cannot write arrowmap.tif: No space left on device", "", {"../pictures/run1.tif"}},
      {"a link to a sink", "mknod ../pictures/null c 1 3 && ln -sf ../pictures/null arrowmap.tif",
       0, "", "", {"../pictures/run1.tif"}},
  };
  const bool can_make_devices = geteuid() == 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.setup.starts_with("mknod") && !can_make_devices) continue;
    kit_folder folder;
    const fs::path pictures = folder.dir.root() / "pictures";
    fs::create_directory(pictures);
    write_text(pictures / "run1.tif", "old");
    folder.shell(c.setup);
    const auto links_before = folder.state();
    const auto pictures_before = kit_folder::state_of(pictures);
    const run_result r = folder.run(arrowmap, R"("$P" <"$A")");
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.message.empty() ? "" : "arrowmap: " + c.message + "\n");
    if (!c.replaced.empty()) {
      EXPECT_EQ(fs::file_size(folder.dir / c.replaced), gray_file_bytes);
      auto expected = links_before;  // every link stays a link
      if (expected.count(c.replaced))
        expected[c.replaced] = summary(read_text(folder.dir / c.replaced));
      EXPECT_EQ(folder.state(), expected);
    } else {
      EXPECT_EQ(folder.state(), links_before);
    }
    for (const std::string& name : c.kept) EXPECT_EQ(read_text(folder.dir / name), "old") << name;
    for (const auto& [name, held] : kit_folder::state_of(pictures))
      EXPECT_NE(name[0], '.') << "a temporary file remains: " << name;
    if (c.replaced.empty()) {
      EXPECT_EQ(kit_folder::state_of(pictures), pictures_before);
    }
  }
}

// /dev/stdout, /dev/fd/N and /proc/self/fd/N name their descriptor through a
// link whose text ("pipe:[...]") is no path; a pipe behind one is written into.
TEST(LinkedTargets, ToAPipeThroughTheDescriptorsLinksAreWrittenInto) {
  for (const std::string link : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
    SCOPED_TRACE(link);
    kit_folder folder;
    folder.shell("ln -sf " + link + " arrowmap.tif");
    const auto before = folder.state();
    const run_result r = folder.run(arrowmap, R"("$P" <"$A" | wc -c)");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, std::to_string(gray_file_bytes) + "\n");
    EXPECT_EQ(folder.state(), before);
  }
}

// Permissions keep their meaning for a user who is not root (nobody, run by
// root): a file that user could not open for writing is refused and stays as
// it was, owner and all; a writable file in a folder that refuses new files
// is written in place, as "wb" would write it.
TEST(ReplacedFiles, KeepTheMeaningOfPermissionsForAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run as nobody";
  if (!installed("setpriv") || std::system("id nobody >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs setpriv and the user nobody";
  const std::string as_nobody =
      R"(setpriv --reuid=nobody --regid=nogroup --clear-groups "$P" <"$A")";
  const struct {
    const char* what;
    std::string setup;  // in the folder, which root owns
    std::string message;
    std::string mode_and_owner;  // of arrowmap.tif afterwards
  } cases[] = {
      {"the user's own read-only file, in the user's folder",
       "chown nobody:nogroup . arrowmap.tif && chmod 444 arrowmap.tif",
       "cannot write arrowmap.tif: Permission denied", "444 65534:65534"},
      {"someone else's file in a folder anyone may write", "chmod 777 .",
       "cannot write arrowmap.tif: Permission denied", "644 0:0"},
      {"a writable file in a folder the user cannot write", "chmod 666 arrowmap.tif", "",
       "666 0:0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    kit_folder folder;
    fs::permissions(folder.dir.root(), fs::perms::others_exec | fs::perms::group_exec,
                    fs::perm_options::add);
    folder.shell("chmod 644 arrowmap.tif && " + c.setup);
    if (c.message.empty()) {
      const run_result r = folder.run(arrowmap, as_nobody);
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(fs::file_size(folder.dir / "arrowmap.tif"), gray_file_bytes);
      EXPECT_EQ(folder.dir.listing().size(), 3u);
    } else {
      expect_refusal(folder, arrowmap, as_nobody, "", 1, c.message);
    }
    EXPECT_EQ(mode_and_owner(folder.dir / "arrowmap.tif"), c.mode_and_owner);
  }
}

}  // namespace
