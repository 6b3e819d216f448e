/*
 * Opens, reads and replaces regular files through raw descriptors and reports failures as error
 * codes. Both open functions end in keep_if_regular, which tests the opened file and not its name.
 * replace_file chains check_replaceable, Replacement::create, write_all and commit; an earlier
 * failure leaves the target untouched, since only the final rename reaches it. Fd owns the
 * descriptors, so early returns close them.
 */
#include "trellune/util/file_io.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>

namespace trellune::file_io {

namespace {

class Category final : public std::error_category {
 public:
  const char* name() const noexcept override { return "trellune.file"; }
  std::string message(int c) const override {
    switch (static_cast<Errc>(c)) {
      case Errc::NotRegular:
        return "not a regular file";
      case Errc::SymbolicLink:
        return "is a symbolic link";
      case Errc::RowTooLong:
        return fmt::format("a line is longer than {} bytes", kMaxRowBytes);
      case Errc::NulInName:
        return "file name holds a NUL character";
    }
    return "unknown error";
  }
};

// Reads errno, so it must run before any other call that could change it.
std::error_code last_error() { return {errno, std::generic_category()}; }

bool has_nul(const std::string& path) { return path.find('\0') != std::string::npos; }

// Clears O_NONBLOCK once the file is known to be regular, where it never
// mattered, so that the descriptor behaves as a plain one.
std::expected<Fd, std::error_code> keep_if_regular(Fd fd) {
  // The descriptor is held by value, so each error return below also closes it.
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(last_error());
  if (!S_ISREG(st.st_mode)) return std::unexpected(make_error(Errc::NotRegular));
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
    return std::unexpected(last_error());
  return fd;
}

}  // namespace

std::error_code make_error(Errc e) {
  // A single static object, because error categories compare by address.
  static const Category category;
  return {static_cast<int>(e), category};
}

Fd& Fd::operator=(Fd&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.release();
  }
  return *this;
}

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

std::error_code Fd::close() {
  if (fd_ < 0) return {};
  // Released before closing, so the destructor never closes the same number again, even after an
  // error; it may belong to another file by then.
  const int fd = release();
  return ::close(fd) == 0 ? std::error_code() : last_error();
}

std::expected<Fd, std::error_code> open_regular_for_reading(const std::string& path) {
  if (has_nul(path)) return std::unexpected(make_error(Errc::NulInName));
  // O_NONBLOCK makes opening a FIFO return at once instead of waiting for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_error());
  return keep_if_regular(Fd(fd));
}

std::expected<Fd, std::error_code> open_regular_for_appending(const std::string& path) {
  if (has_nul(path)) return std::unexpected(make_error(Errc::NulInName));
  const int fd = ::open(path.c_str(),
                        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    // Saved now because the lstat below may overwrite errno.
    const std::error_code e = last_error();
    struct stat st {};
    // A FIFO nobody reads (ENXIO) or a link (ELOOP) say what they are.
    if (::lstat(path.c_str(), &st) == 0) {
      if (S_ISLNK(st.st_mode)) return std::unexpected(make_error(Errc::SymbolicLink));
      if (!S_ISREG(st.st_mode)) return std::unexpected(make_error(Errc::NotRegular));
    }
    return std::unexpected(e);
  }
  return keep_if_regular(Fd(fd));
}

std::error_code rewind(int fd) {
  if (::lseek(fd, 0, SEEK_SET) == 0) return {};
  return std::error_code(errno, std::generic_category());
}

std::error_code write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    // After a short write only the rest is sent: with 4 of 10 bytes written, the next turn writes
    // 6.
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<bool, std::error_code> LineReader::next(std::string& line) {
  line.clear();
  for (;;) {
    const std::size_t nl = block_.find('\n', at_);
    const std::size_t end = nl == std::string::npos ? block_.size() : nl;
    // Tested before appending, so the line never outgrows the limit. Exactly 1048576 bytes still
    // pass, and a trailing '\r' counts.
    if (line.size() + (end - at_) > kMaxRowBytes)
      return std::unexpected(make_error(Errc::RowTooLong));
    line.append(block_, at_, end - at_);
    if (nl != std::string::npos) {
      at_ = nl + 1;
      break;
    }
    // The block held no line break and its rest is already in line, so it can be dropped and
    // refilled.
    block_.clear();
    at_ = 0;
    if (eof_) {
      // A last line without a line break is still returned; the call after it finds nothing and
      // gives false.
      if (line.empty()) return false;
      break;
    }
    block_.resize(std::size_t{1} << 16);
    ssize_t n;
    do {
      n = ::read(fd_, block_.data(), block_.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0) return std::unexpected(last_error());
    block_.resize(static_cast<std::size_t>(n));
    eof_ = n == 0;
  }
  // Done on the finished line, so a '\r' that ends one block with its '\n' starting the next is
  // dropped too.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

std::expected<void, std::error_code> check_replaceable(const std::string& path) {
  if (has_nul(path)) return std::unexpected(make_error(Errc::NulInName));
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    // A missing file is fine: the name is free to be created.
    if (errno == ENOENT) return {};
    return std::unexpected(last_error());
  }
  if (S_ISLNK(st.st_mode)) return std::unexpected(make_error(Errc::SymbolicLink));
  if (!S_ISREG(st.st_mode)) return std::unexpected(make_error(Errc::NotRegular));
  return {};
}

std::expected<Replacement, std::error_code> Replacement::create(const std::string& target) {
  if (has_nul(target)) return std::unexpected(make_error(Errc::NulInName));
  const std::filesystem::path t(target);
  const std::string dir = t.has_parent_path() ? t.parent_path().string() + "/" : std::string();
  std::string stem = "." + t.filename().string();
  // Room for the suffix within the 255 bytes a name may have.
  if (stem.size() > 200) stem.resize(200);
  static std::atomic<std::uint64_t> counter{0};
  const std::uint64_t seed =
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      (static_cast<std::uint64_t>(::getpid()) << 16);
  for (int attempt = 0; attempt < 100; ++attempt) {
    // The counter is shared by all calls in the process, so each attempt gets a new number.
    const std::uint64_t n = seed + 0x9E3779B97F4A7C15ull * ++counter;
    // At most 200 bytes of stem, a dot, 12 hex digits and ".tmp" make 217 bytes.
    std::string path = fmt::format("{}{}.{:012x}.tmp", dir, stem, n & 0xFFFFFFFFFFFFull);
    // O_EXCL refuses a name already in use instead of opening it; only that error leads to another
    // attempt.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      // A file that replaces another keeps its permission bits.
      struct stat old {};
      if (::lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode))
        (void)::fchmod(fd, old.st_mode & 07777);
      return Replacement(target, std::move(path), Fd(fd));
    }
    if (errno != EEXIST) return std::unexpected(last_error());
  }
  return std::unexpected(std::make_error_code(std::errc::file_exists));
}

Replacement::Replacement(Replacement&& o) noexcept
    : target_(std::move(o.target_)), path_(std::move(o.path_)), fd_(std::move(o.fd_)) {
  // A moved-from string may keep its text, and the destructor of o would then unlink the file this
  // object now owns.
  o.path_.clear();
}

Replacement::~Replacement() {
  fd_.close();
  if (!path_.empty()) ::unlink(path_.c_str());
}

std::error_code Replacement::commit() {
  // Closed before the rename so that an error reported by close keeps the target as it was. On
  // either failure path_ stays set and the destructor removes the file.
  if (auto e = fd_.close()) return e;
  if (::rename(path_.c_str(), target_.c_str()) != 0) return last_error();
  path_.clear();
  return {};
}

std::expected<void, std::error_code> replace_file(const std::string& path, std::string_view text) {
  if (auto ok = check_replaceable(path); !ok) return ok;
  auto r = Replacement::create(path);
  if (!r) return std::unexpected(r.error());
  // Returning here destroys r, which unlinks the partly written file.
  if (auto e = write_all(r->fd(), text)) return std::unexpected(e);
  if (auto e = r->commit()) return std::unexpected(e);
  return {};
}

}  // namespace trellune::file_io
