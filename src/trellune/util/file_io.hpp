#pragma once
// Files the engine reads and writes on a program's behalf. Only regular files
// are read or appended to: a device never ends and a FIFO blocks. Whole files
// (the drawings and documents of an e-graph) are written beside their name
// and renamed over it, so a reader never sees half a file and a symbolic link
// planted at the name is replaced, not written through.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <system_error>

namespace trellune::file_io {

enum class Errc : int {
  NotRegular = 1,  // a directory, device, FIFO or socket
  SymbolicLink,    // the last component of an output name is a link
  RowTooLong,      // a line of an input file beyond kMaxRowBytes
  NulInName,       // the system would cut the name at the NUL
};
std::error_code make_error(Errc e);

// The longest line an input file may hold; a longer one is refused so that
// reading a row costs a bounded amount of memory.
inline constexpr std::size_t kMaxRowBytes = std::size_t{1} << 20;

// An owned file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.release()) {}
  Fd& operator=(Fd&& o) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes now; the error of close(2), if any.
  std::error_code close();

 private:
  int fd_ = -1;
};

// Opens an existing regular file for reading (following links); anything
// else is refused without waiting for a writer.
std::expected<Fd, std::error_code> open_regular_for_reading(const std::string& path);
// Opens a regular file for appending, creating it when missing. A link at
// the last component and any file that is not regular are refused, without
// waiting for a reader of a FIFO.
std::expected<Fd, std::error_code> open_regular_for_appending(const std::string& path);
// Moves a regular file's offset back to its start.
std::error_code rewind(int fd);
// Writes everything, retrying short writes.
std::error_code write_all(int fd, std::string_view text);

// Reads a file one line at a time (the line break and a '\r' before it
// dropped), never holding more than one line and one block.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  // The next line into `line`; false at the end of the file.
  std::expected<bool, std::error_code> next(std::string& line);

 private:
  int fd_;
  std::string block_;
  std::size_t at_ = 0;
  bool eof_ = false;
};

// Refuses a name that exists and is not a regular file (a link to one too).
std::expected<void, std::error_code> check_replaceable(const std::string& path);

// A new file in the directory of `target`, renamed over it by commit() and
// removed if never committed. Created with mode 0666 less the umask, as a
// plain creation would be.
class Replacement {
 public:
  static std::expected<Replacement, std::error_code> create(const std::string& target);
  Replacement(Replacement&& o) noexcept;
  Replacement& operator=(Replacement&&) = delete;
  Replacement(const Replacement&) = delete;
  ~Replacement();
  const std::string& path() const { return path_; }
  int fd() const { return fd_.get(); }
  // Closes the file (a later writer may still write it by name) and renames
  // it over the target.
  std::error_code commit();

 private:
  Replacement(std::string target, std::string path, Fd fd)
      : target_(std::move(target)), path_(std::move(path)), fd_(std::move(fd)) {}
  std::string target_;
  std::string path_;  // empty once committed or moved from
  Fd fd_;
};

// check_replaceable, then the text through a Replacement.
std::expected<void, std::error_code> replace_file(const std::string& path, std::string_view text);

}  // namespace trellune::file_io
