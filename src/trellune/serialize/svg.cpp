// SVG through the external layout program. The DOT text goes to a private
// temporary file; the program is started without a shell, its arguments are
// absolute paths (so none can read as an option), its standard input is
// /dev/null, and a failure to start it or a non-zero exit is an error that
// leaves the target as it was.
#include <fcntl.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "trellune/serialize/model.hpp"
#include "trellune/util/file_io.hpp"

extern char** environ;

namespace trellune::serialize {

namespace {

std::string errno_text(int e) { return std::strerror(e); }

// A mkstemp file (mode 0600), removed when this goes.
class TempFile {
 public:
  TempFile() {
    const char* dir = std::getenv("TMPDIR");
    std::string base = (dir != nullptr && *dir == '/') ? dir : "/tmp";
    path_ = base + "/trellune-dot-XXXXXX";
    fd_ = ::mkstemp(path_.data());
    if (fd_ < 0) path_.clear();
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  bool ok() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }

  // Writes everything and closes; errno is kept on failure.
  bool write_all(std::string_view text) {
    while (!text.empty()) {
      const ssize_t n = ::write(fd_, text.data(), text.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      text.remove_prefix(static_cast<std::size_t>(n));
    }
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  std::string path_;
  int fd_ = -1;
};

class SpawnActions {
 public:
  SpawnActions() { ok_ = ::posix_spawn_file_actions_init(&a_) == 0; }
  ~SpawnActions() {
    if (ok_) ::posix_spawn_file_actions_destroy(&a_);
  }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  bool ok() const { return ok_; }
  posix_spawn_file_actions_t* get() { return &a_; }

 private:
  posix_spawn_file_actions_t a_;
  bool ok_ = false;
};

}  // namespace

std::expected<void, WriteError> render_dot(const std::string& program, std::string_view dot_text,
                                           std::string_view format, const std::string& out_path) {
  auto fail = [](std::string m) { return std::unexpected(WriteError{std::move(m)}); };
  std::error_code ec;
  const std::string target = std::filesystem::absolute(out_path, ec).string();
  if (ec) return fail(fmt::format("Failed to resolve {}: {}", out_path, ec.message()));
  // The program writes a new file beside the target, renamed over it once
  // complete.
  if (auto ok = file_io::check_replaceable(target); !ok)
    return fail(fmt::format("Failed to write {}: {}", target, ok.error().message()));
  auto replacement = file_io::Replacement::create(target);
  if (!replacement)
    return fail(fmt::format("Failed to write {}: {}", target, replacement.error().message()));

  TempFile tmp;
  if (!tmp.ok())
    return fail("Failed to create a temporary file for " + program + ": " + errno_text(errno));
  if (!tmp.write_all(dot_text))
    return fail(fmt::format("Failed to write {}: {}", tmp.path(), errno_text(errno)));

  SpawnActions actions;
  if (!actions.ok() || ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null",
                                                          O_RDONLY, 0) != 0)
    return fail("Failed to prepare running " + program);

  std::string type_arg = fmt::format("-T{}", format);
  std::string out_arg = "-o" + replacement->path();
  std::string in_arg = tmp.path();
  std::vector<char*> argv{const_cast<char*>(program.c_str()), type_arg.data(), out_arg.data(),
                          in_arg.data(), nullptr};
  pid_t pid = 0;
  const int rc =
      ::posix_spawnp(&pid, program.c_str(), actions.get(), nullptr, argv.data(), environ);
  if (rc != 0) return fail(fmt::format("Failed to run {}: {}", program, errno_text(rc)));

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR)
      return fail(fmt::format("Failed to wait for {}: {}", program, errno_text(errno)));
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    if (auto e = replacement->commit())
      return fail(fmt::format("Failed to write {}: {}", target, e.message()));
    return {};
  }
  if (WIFEXITED(status))
    return fail(
        fmt::format("{} exited with status {} writing {}", program, WEXITSTATUS(status), target));
  return fail(
      fmt::format("{} was ended by signal {} writing {}", program, WTERMSIG(status), target));
}

std::expected<void, WriteError> write_svg(const SerializedEGraph& g, const std::string& path) {
  return render_dot("dot", to_dot(g), "svg", path);
}

}  // namespace trellune::serialize
