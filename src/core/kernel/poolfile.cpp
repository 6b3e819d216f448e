#include "core/kernel/poolfile.hpp"
#include "support/overload.hpp"
#include "support/utf8.hpp"

// g++ 12 reports moves of the error variant through std::unexpected as reads of
// uninitialised payloads (a known false positive of its variant inlining).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include <fmt/format.h>

#include "core/kernel/errors.hpp"
#include "core/kernel/fault.hpp"
#include "core/kernel/pool.hpp"
#include "core/kernel/walk_poll.hpp"

namespace vortanix {

// ------------------------------------------------------------------ errors

namespace {

constexpr ErrorRow kPoolFile[] = {
    {"E-IO-001", ""},
    {"E-IO-002",
     "file is not an vortanix pool; check the path or regenerate it with ExprPool.save_to(path)"},
    {"E-IO-003",
     "the file was written by a newer build or is damaged; load it with that build, or "
     "regenerate it from source and save it with ExprPool.save_to(path)"},
    {"E-IO-004",
     "file was truncated (likely a crash while it was saved); rerun from source and save it "
     "again with ExprPool.save_to(path)"},
    {"E-IO-005", ""},
    {"E-IO-006", ""},
    {"E-IO-007", ""},
    {"E-IO-008", ""},
    {"E-IO-009", ""},
    {"E-IO-010",
     "the file was altered or damaged after it was saved; restore it from a copy or "
     "regenerate from source"},
};

}  // namespace

std::span<const ErrorRow> ErrorTraits<PoolFileError>::rows() {
  return table_of<PoolFileError>(kPoolFile);
}

const ErrorRow& PoolFileError::row() const { return error_row(kPoolFile, v_.index()); }

std::string_view PoolFileError::code() const { return row().code; }

std::optional<std::string_view> PoolFileError::remediation() const {
  return row().remediation_or_none();
}

std::string PoolFileError::message() const {
  using namespace poolfile_error;
  return std::visit(
      support::Overload{
          [](const Io& e) { return fmt::format("io error: {}", e.what); },
          [](const BadMagic&) { return std::string("not an vortanix pool file (bad magic)"); },
          [](const UnsupportedVersion& e) {
            return fmt::format(
                "unsupported pool file version {}; this build reads versions 1 to {}", e.version,
                poolfile::kVersion);
          },
          [](const Truncated&) { return std::string("pool file truncated or incomplete"); },
          [](const InvalidUtf8&) { return std::string("pool file contains invalid UTF-8"); },
          [](const UnknownDomainTag& e) {
            return fmt::format("pool file has unknown domain tag {}", e.tag);
          },
          [](const UnknownNodeTag& e) {
            return fmt::format("pool file has unknown node tag {}", e.tag);
          },
          [](const UnknownPredicateKind& e) {
            return fmt::format("pool file has unknown predicate kind {}", e.code);
          },
          [](const InvalidNumeric& e) {
            return fmt::format("pool file has invalid numeric: {}", e.text);
          },
          [](const ChecksumMismatch& e) {
            return fmt::format("pool file checksum mismatch (stored {:08x}, computed {:08x})",
                               e.stored, e.computed);
          },
      },
      v_);
}

namespace poolfile {
namespace {

using poolfile_error::Io;

PoolFileError io_error(int err) { return PoolFileError(Io{std::strerror(err)}); }

// The system calls stop at the first NUL byte: a path holding one would name
// another file than the caller's.
bool has_nul(const std::string& path) { return path.find('\0') != std::string::npos; }

// File codes of the predicate kinds: the six relations are stored in another
// order than PredicateKind declares them.
constexpr std::array<PredicateKind, 11> kPredicateByCode{
    PredicateKind::Eq,  PredicateKind::Ne, PredicateKind::Lt,  PredicateKind::Le,
    PredicateKind::Gt,  PredicateKind::Ge, PredicateKind::And, PredicateKind::Or,
    PredicateKind::Not, PredicateKind::True, PredicateKind::False};

std::uint8_t predicate_code(PredicateKind k) {
  for (std::size_t i = 0; i < kPredicateByCode.size(); ++i)
    if (kPredicateByCode[i] == k) return static_cast<std::uint8_t>(i);
  internal_fault("pool file: unknown predicate kind");
}

// Radix-16 text of an MPFR value with the digits MPFR chooses for its precision.
std::string float_hex_text(mpfr_srcptr x) {
  const bool neg = mpfr_signbit(x) != 0;
  if (mpfr_nan_p(x)) return neg ? "-@NaN@" : "@NaN@";
  if (mpfr_inf_p(x)) return neg ? "-@inf@" : "@inf@";
  if (mpfr_zero_p(x)) return neg ? "-0" : "0";
  mpfr_exp_t e = 0;
  char* raw = mpfr_get_str(nullptr, &e, 16, 0, x, MPFR_RNDN);
  if (raw == nullptr) internal_fault("pool file: float digits unavailable");
  std::string digits = raw[0] == '-' ? std::string(raw + 1) : std::string(raw);
  mpfr_free_str(raw);
  const auto m = static_cast<mpfr_exp_t>(digits.size());
  std::string out = neg ? "-" : "";
  if (e > 0 && e <= m) {
    out += digits.substr(0, static_cast<std::size_t>(e));
    if (e < m) out += "." + digits.substr(static_cast<std::size_t>(e));
  } else {
    out += digits[0];
    if (m > 1) out += "." + digits.substr(1);
    out += fmt::format("@{}", static_cast<long long>(e) - 1);
  }
  return out;
}

// CRC-32 with the reflected IEEE polynomial, table-driven, one byte a step.
constexpr std::array<std::uint32_t, 256> kCrcTable = [] {
  std::array<std::uint32_t, 256> t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[i] = c;
  }
  return t;
}();

// Running CRC-32: update() over the bytes in order, value() at the end.
class Crc32 {
 public:
  void update(const unsigned char* p, std::size_t n) {
    std::uint32_t c = state_;
    for (std::size_t i = 0; i < n; ++i) c = kCrcTable[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    state_ = c;
  }
  // As stored in the header: zero there means "no checksum".
  std::uint32_t stored_value() const {
    const std::uint32_t v = ~state_;
    return v == 0 ? 0xFFFFFFFFu : v;
  }

 private:
  std::uint32_t state_ = 0xFFFFFFFFu;
};

constexpr off_t kChecksumOffset = 8;

// ------------------------------------------------------------------ writing

// Buffered writer over a file descriptor; remembers the first error.
class Writer {
 public:
  explicit Writer(int fd) : fd_(fd) {}
  void bytes(const void* p, std::size_t n) {
    const auto* c = static_cast<const unsigned char*>(p);
    crc_.update(c, n);
    while (n > 0) {
      if (len_ == buf_.size()) flush();
      const std::size_t k = std::min(n, buf_.size() - len_);
      std::memcpy(buf_.data() + len_, c, k);
      len_ += k;
      c += k;
      n -= k;
    }
  }
  void u8(std::uint8_t v) { bytes(&v, 1); }
  void u32(std::uint32_t v) {
    const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                static_cast<unsigned char>(v >> 16),
                                static_cast<unsigned char>(v >> 24)};
    bytes(b, 4);
  }
  void u64(std::uint64_t v) {
    u32(static_cast<std::uint32_t>(v));
    u32(static_cast<std::uint32_t>(v >> 32));
  }
  void text(std::string_view s) {
    if (s.size() > 0xFFFFFFFFu) internal_fault("pool file: text longer than 4 GiB");
    u32(static_cast<std::uint32_t>(s.size()));
    bytes(s.data(), s.size());
  }
  void ids(std::span<const ExprId> v) {
    if (v.size() > 0xFFFFFFFFu) internal_fault("pool file: id list too long");
    u32(static_cast<std::uint32_t>(v.size()));
    for (ExprId id : v) u32(id);
  }
  void flush() {
    std::size_t off = 0;
    while (off < len_ && err_ == 0) {
      const ssize_t w = ::write(fd_, buf_.data() + off, len_ - off);
      if (w < 0) {
        if (errno == EINTR) continue;
        err_ = errno;
      } else {
        off += static_cast<std::size_t>(w);
      }
    }
    len_ = 0;
  }
  int error() const { return err_; }
  std::uint32_t checksum() const { return crc_.stored_value(); }

 private:
  int fd_;
  std::array<unsigned char, 8192> buf_{};
  std::size_t len_ = 0;
  int err_ = 0;
  Crc32 crc_;
};

// The checksum goes into the header once every record is written.
int write_checksum(int fd, std::uint32_t v) {
  const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                              static_cast<unsigned char>(v >> 16),
                              static_cast<unsigned char>(v >> 24)};
  for (;;) {
    const ssize_t w = ::pwrite(fd, b, sizeof b, kChecksumOffset);
    if (w == static_cast<ssize_t>(sizeof b)) return 0;
    if (w < 0 && errno == EINTR) continue;
    return w < 0 ? errno : EIO;
  }
}

void write_record(Writer& w, const ExprData& d) {
  w.u8(static_cast<std::uint8_t>(d.index()));
  std::visit(support::Overload{
                 [&](const node::Symbol& s) {
                   w.u8(static_cast<std::uint8_t>(s.domain));
                   w.u8(s.commutative ? 1 : 0);
                   w.text(s.name);
                 },
                 [&](const node::Integer& n) { w.text(n.value.to_string()); },
                 [&](const node::Rational& q) {
                   w.text(q.value.num().to_string());
                   w.text(q.value.den().to_string());
                 },
                 [&](const node::Float& f) {
                   w.u32(f.value.prec());
                   w.text(float_hex_text(f.value.inner()));
                 },
                 [&](const node::Add& a) { w.ids(a.terms); },
                 [&](const node::Mul& m) { w.ids(m.factors); },
                 [&](const node::Pow& p) {
                   w.u32(p.base);
                   w.u32(p.exp);
                 },
                 [&](const node::Func& f) {
                   w.text(f.head.name());
                   w.ids(f.args);
                 },
                 [&](const node::Piecewise& p) {
                   w.u32(static_cast<std::uint32_t>(p.branches.size()));
                   for (const auto& [c, v] : p.branches) {
                     w.u32(c);
                     w.u32(v);
                   }
                   w.u32(p.default_value);
                 },
                 [&](const node::Predicate& p) {
                   w.u8(predicate_code(p.kind));
                   w.ids(p.args);
                 },
                 [&](const node::Forall& q) {
                   w.u32(q.var);
                   w.u32(q.body);
                 },
                 [&](const node::Exists& q) {
                   w.u32(q.var);
                   w.u32(q.body);
                 },
                 [&](const node::BigO& o) { w.u32(o.arg); },
                 [&](const node::RootSum& r) {
                   w.u32(r.poly);
                   w.u32(r.var);
                   w.u32(r.body);
                 },
             },
             d);
}

// Closes a descriptor and removes the temporary file unless released.
class TempFile {
 public:
  TempFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  // Closes the descriptor; errno-style code or 0.
  int close() {
    const int rc = ::close(std::exchange(fd_, -1));
    return rc == 0 ? 0 : errno;
  }
  void keep() { path_.clear(); }

 private:
  int fd_;
  std::string path_;
};

// The directory that holds the target ("." for a bare file name).
std::string directory_of(const std::string& path) {
  std::string dir = std::filesystem::path(path).parent_path().string();
  return dir.empty() ? "." : dir;
}

// The rename would replace whatever sits at the target, so only a regular
// file (directly or through a symbolic link, which the rename replaces) may be
// there: a FIFO, a device or a socket is refused rather than destroyed.
std::expected<void, PoolFileError> check_target(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // Absent, or a dangling link: the rename creates the file.
    if (errno == ENOENT) return {};
    return std::unexpected(io_error(errno));
  }
  if (S_ISREG(st.st_mode)) return {};
  if (S_ISDIR(st.st_mode)) return std::unexpected(io_error(EISDIR));
  return std::unexpected(PoolFileError(Io{"the target exists and is not a regular file"}));
}

// The temporary file gets a short name of its own in the target's directory,
// so that any valid target name can be saved to. It is created exclusively,
// so that an existing file or a link planted at that name is never followed
// or truncated; a name that is taken is drawn again.
std::expected<TempFile, PoolFileError> create_temp(const std::string& path) {
  const std::string dir = directory_of(path);
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW;
  std::random_device rd;
  for (int attempt = 0; attempt < 64; ++attempt) {
    const std::string name = fmt::format("{}/.vxpool-{:08x}", dir, rd());
    const int fd = ::open(name.c_str(), kFlags, 0666);
    if (fd >= 0) return std::expected<TempFile, PoolFileError>(std::in_place, fd, name);
    if (errno != EEXIST) return std::unexpected(io_error(errno));
  }
  return std::unexpected(io_error(EEXIST));
}

// How long a save waits for a node that another thread is writing right now.
// Nothing can fail between claiming an id and finishing its slot, so only a
// writer that is stopped for this long makes a save fail.
constexpr unsigned kInFlightWaitMs = 1000;

}  // namespace

// Every node handed out before the save began is written: those still being
// appended by other threads are waited for, so the file never stops short of a
// node a caller already holds.
std::expected<void, PoolFileError> checkpoint(const ExprPool& pool, const std::string& path) {
  if (has_nul(path)) return std::unexpected(io_error(EINVAL));
  if (auto ok = check_target(path); !ok) return std::unexpected(ok.error());
  auto temp = create_temp(path);
  if (!temp) return std::unexpected(temp.error());

  const std::uint64_t n = detail::claimed_ids(pool);
  Writer w(temp->fd());
  w.bytes("VTXP", 4);
  w.u32(kVersion);
  w.u32(0);  // the checksum's place, counted as zero
  w.u64(n);
  for (std::uint64_t id = 0; id < n && w.error() == 0; ++id) {
    walk::tick();
    const ExprData* node = detail::await_node(pool, static_cast<ExprId>(id), kInFlightWaitMs);
    if (node == nullptr)
      return std::unexpected(PoolFileError(
          Io{fmt::format("node {} of the pool was never finished; nothing was saved", id)}));
    write_record(w, *node);
  }
  w.flush();
  if (w.error() != 0) return std::unexpected(io_error(w.error()));
  if (const int err = write_checksum(temp->fd(), w.checksum()); err != 0)
    return std::unexpected(io_error(err));
  if (::fsync(temp->fd()) != 0) return std::unexpected(io_error(errno));
  if (const int err = temp->close(); err != 0) return std::unexpected(io_error(err));
  if (::rename(temp->path().c_str(), path.c_str()) != 0) return std::unexpected(io_error(errno));
  temp->keep();

  // Make the rename itself durable; the data is already safe under its name,
  // so a directory that cannot be synced does not fail the save.
  if (const int dfd = ::open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      dfd >= 0) {
    (void)::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

// ------------------------------------------------------------------ reading

namespace {

using poolfile_error::InvalidNumeric;
using poolfile_error::Truncated;

// A record's text echoed in an error: long enough to recognise, never the
// whole of a huge record.
constexpr std::size_t kEchoBytes = 80;
std::string echoed(std::string_view text) {
  const std::string_view head = support::utf8_prefix(text, kEchoBytes);
  if (head.size() == text.size()) return std::string(text);
  return fmt::format("{}... ({} bytes)", head, text.size());
}

// Every failure to read the bytes a record needs is reported as truncation.
struct ReadFailure {
  PoolFileError error;
};

[[noreturn]] void fail(PoolFileError e) { throw ReadFailure{std::move(e)}; }
[[noreturn]] void truncated() { fail(PoolFileError(Truncated{})); }

// Buffered reader that knows how many bytes the file still holds, so that no
// length field from the file can make it allocate more than the file contains.
class Reader {
 public:
  Reader(int fd, std::uint64_t size) : fd_(fd), left_(size) {}

  std::uint64_t bytes_left() const { return left_ + (len_ - pos_); }

  void bytes(void* out, std::size_t n) {
    auto* c = static_cast<unsigned char*>(out);
    while (n > 0) {
      if (pos_ == len_) fill();
      const std::size_t k = std::min(n, len_ - pos_);
      std::memcpy(c, buf_.data() + pos_, k);
      crc_.update(c, k);
      pos_ += k;
      c += k;
      n -= k;
    }
  }
  std::uint8_t u8() {
    std::uint8_t v;
    bytes(&v, 1);
    return v;
  }
  std::uint32_t u32() {
    unsigned char b[4];
    bytes(b, 4);
    return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 |
           std::uint32_t{b[3]} << 24;
  }
  std::uint64_t u64() {
    const std::uint64_t lo = u32();
    return lo | std::uint64_t{u32()} << 32;
  }
  // A count of items of `item_size` bytes each that must still fit in the file.
  std::uint32_t count(std::size_t item_size) {
    const std::uint32_t n = u32();
    if (std::uint64_t{n} * item_size > bytes_left()) truncated();
    return n;
  }
  std::string text() {
    const std::uint32_t n = count(1);
    std::string s(n, '\0');
    bytes(s.data(), n);
    return s;
  }
  // The header's checksum field, which the checksum counts as zero.
  std::uint32_t checksum_field() {
    const Crc32 before = crc_;
    const std::uint32_t v = u32();
    crc_ = before;
    const unsigned char zero[4] = {};
    crc_.update(zero, sizeof zero);
    return v;
  }
  // The checksum, as stored, of every byte read so far.
  std::uint32_t checksum() const { return crc_.stored_value(); }

 private:
  void fill() {
    if (left_ == 0) truncated();
    for (;;) {
      const ssize_t r = ::read(fd_, buf_.data(), std::min<std::uint64_t>(buf_.size(), left_));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) truncated();
      len_ = static_cast<std::size_t>(r);
      pos_ = 0;
      left_ -= static_cast<std::uint64_t>(r);
      return;
    }
  }

  int fd_;
  std::uint64_t left_;  // bytes of the file not yet pulled into the buffer
  std::array<unsigned char, 8192> buf_{};
  std::size_t len_ = 0;
  std::size_t pos_ = 0;
  Crc32 crc_;
};

std::string utf8_text(Reader& r) {
  std::string s = r.text();
  if (!support::utf8_valid(s)) fail(PoolFileError(poolfile_error::InvalidUtf8{}));
  return s;
}

// The largest precision a float node can hold.
constexpr std::uint32_t kMaxFilePrec = 2147483647;
// Total float precision a load may allocate: generous for real pools, and
// proportional to the size of the file, so that a few bytes of file cannot ask
// for gigabytes.
constexpr std::uint64_t kFloatBitsSlack = std::uint64_t{1} << 27;

class RecordReader {
 public:
  RecordReader(Reader& r, std::uint32_t version, std::uint64_t file_size)
      : r_(r), version_(version), float_bits_left_(kFloatBitsSlack + 64 * file_size) {}

  // The node of record `position`; every id it names must be an earlier record.
  ExprData read(ExprId position) {
    position_ = position;
    const std::uint8_t tag = r_.u8();
    if (tag > 13 || (tag >= 10 && tag <= 11 && version_ < 2) || (tag == 12 && version_ < 3) ||
        (tag == 13 && version_ < 5))
      fail(PoolFileError(poolfile_error::UnknownNodeTag{tag}));
    switch (static_cast<NodeKind>(tag)) {
      case NodeKind::Symbol: return symbol();
      case NodeKind::Integer: return node::Integer{integer_text("integer: ", utf8_text(r_))};
      case NodeKind::Rational: return rational();
      case NodeKind::Float: return float_();
      case NodeKind::Add: return node::Add{ids()};
      case NodeKind::Mul: return node::Mul{ids()};
      case NodeKind::Pow: {
        const ExprId b = id();
        return node::Pow{b, id()};
      }
      case NodeKind::Func: {
        const FunctionId head(utf8_text(r_));
        return node::Func{head, ids()};
      }
      case NodeKind::Piecewise: return piecewise();
      case NodeKind::Predicate: return predicate();
      case NodeKind::Forall: {
        const ExprId v = id();
        return node::Forall{v, id()};
      }
      case NodeKind::Exists: {
        const ExprId v = id();
        return node::Exists{v, id()};
      }
      case NodeKind::BigO: return node::BigO{id()};
      case NodeKind::RootSum: {
        const ExprId p = id();
        const ExprId v = id();
        return node::RootSum{p, v, id()};
      }
    }
    internal_fault("pool file: unreachable node tag");
  }

 private:
  // A child must be an earlier record: a forward or self reference means the
  // file does not hold the node it names.
  ExprId id() {
    const std::uint32_t v = r_.u32();
    if (v >= position_) truncated();
    return v;
  }
  std::vector<ExprId> ids() {
    const std::uint32_t n = r_.count(4);
    std::vector<ExprId> out;
    out.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) out.push_back(id());
    return out;
  }

  node::Symbol symbol() {
    const std::uint8_t domain = r_.u8();
    if (domain > 5) fail(PoolFileError(poolfile_error::UnknownDomainTag{domain}));
    bool commutative = true;
    if (version_ >= 4) commutative = r_.u8() != 0;
    return node::Symbol{utf8_text(r_), static_cast<Domain>(domain), commutative};
  }

  static BigInt integer_text(std::string_view label, const std::string& text) {
    // The sign is optional and may be either; the writer only ever puts "-".
    std::string_view digits = text;
    if (digits.starts_with('+') && !digits.substr(1).starts_with('-')) digits.remove_prefix(1);
    std::optional<BigInt> v = BigInt::parse(digits, 10);
    if (!v) fail(PoolFileError(InvalidNumeric{fmt::format("{}{}", label, echoed(text))}));
    return std::move(*v);
  }

  node::Rational rational() {
    const std::string num = utf8_text(r_);
    const std::string den = utf8_text(r_);
    BigInt n = integer_text("numer: ", num);
    BigInt d = integer_text("denom: ", den);
    // A zero denominator names no number.
    if (d.is_zero()) fail(PoolFileError(InvalidNumeric{fmt::format("denom: {}", echoed(den))}));
    return node::Rational{BigRat(n, d)};
  }

  node::Float float_() {
    const std::uint32_t prec = r_.u32();
    const std::string text = utf8_text(r_);
    if (prec == 0 || prec > kMaxFilePrec || prec > float_bits_left_)
      fail(PoolFileError(InvalidNumeric{fmt::format("float: precision {}", prec)}));
    float_bits_left_ -= prec;
    std::optional<BigFloat> v = parse_hex_float(text, prec);
    if (!v) fail(PoolFileError(InvalidNumeric{fmt::format("float: {}", echoed(text))}));
    return node::Float{std::move(*v)};
  }

  static std::optional<BigFloat> parse_hex_float(const std::string& text, std::uint32_t prec) {
    if (text.empty()) return std::nullopt;
    const bool neg = text[0] == '-';
    const std::string body = neg ? text.substr(1) : text;
    // MPFR reads up to the first NUL byte, so one inside would hide the rest.
    if (body.empty() || body[0] == '-' || body[0] == '+' ||
        std::isspace(static_cast<unsigned char>(body[0])) || body.find('\0') != std::string::npos)
      return std::nullopt;
    mpfr_t x;
    mpfr_init2(x, static_cast<mpfr_prec_t>(prec));
    const int bad = mpfr_set_str(x, body.c_str(), 16, MPFR_RNDN);
    std::optional<BigFloat> out;
    if (bad == 0) {
      // The sign is applied here so that -0 and -NaN keep it.
      if (neg) mpfr_setsign(x, x, 1, MPFR_RNDN);
      out.emplace(x, prec);
    }
    mpfr_clear(x);
    return out;
  }

  node::Piecewise piecewise() {
    const std::uint32_t k = r_.count(8);
    std::vector<node::Branch> branches;
    branches.reserve(k);
    for (std::uint32_t i = 0; i < k; ++i) {
      const ExprId c = id();
      branches.emplace_back(c, id());
    }
    return node::Piecewise{std::move(branches), id()};
  }

  node::Predicate predicate() {
    const std::uint8_t code = r_.u8();
    if (code >= kPredicateByCode.size())
      fail(PoolFileError(poolfile_error::UnknownPredicateKind{code}));
    return node::Predicate{kPredicateByCode[code], ids()};
  }

  Reader& r_;
  std::uint32_t version_;
  std::uint64_t float_bits_left_;
  ExprId position_ = 0;
};

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

std::unique_ptr<ExprPool> read_pool(Reader& r, std::uint64_t file_size) {
  char magic[4];
  r.bytes(magic, 4);
  if (std::memcmp(magic, "VTXP", 4) != 0) fail(PoolFileError(poolfile_error::BadMagic{}));
  const std::uint32_t version = r.u32();
  if (version < 1 || version > kVersion)
    fail(PoolFileError(poolfile_error::UnsupportedVersion{version}));
  const std::uint32_t stored = r.checksum_field();
  auto pool = std::make_unique<ExprPool>();
  const std::uint64_t n = r.u64();
  // Each record holds at least its tag byte, and ids are 32 bits.
  if (n > r.bytes_left() || n > (std::uint64_t{1} << 32)) truncated();
  RecordReader records(r, version, file_size);
  for (std::uint64_t pos = 0; pos < n; ++pos) {
    walk::tick();
    const auto expected = static_cast<ExprId>(pos);
    // A repeated record would be merged with the earlier node and shift every
    // later id: the file does not describe a pool.
    if (pool->intern(records.read(expected)) != expected) truncated();
  }
  // Zero: written without a checksum, read as such files always were.
  if (stored != 0 && stored != r.checksum())
    fail(PoolFileError(poolfile_error::ChecksumMismatch{stored, r.checksum()}));
  return pool;
}

}  // namespace

std::expected<std::unique_ptr<ExprPool>, PoolFileError> restore(const std::string& path) {
  if (has_nul(path)) return std::unexpected(io_error(EINVAL));
  // Opening is the lookup: only a path that does not exist is "no file"; any
  // other failure (permissions, loops, overlong names) is an I/O error.
  // Non-blocking, so that a FIFO planted at the path cannot stall the open.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::unique_ptr<ExprPool>();
    return std::unexpected(io_error(errno));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(io_error(errno));
  if (S_ISDIR(st.st_mode)) return std::unexpected(io_error(EISDIR));
  if (!S_ISREG(st.st_mode)) return std::unexpected(io_error(EINVAL));
  const auto size = static_cast<std::uint64_t>(st.st_size);
  Reader r(fd.get(), size);
  try {
    return read_pool(r, size);
  } catch (ReadFailure& f) {
    return std::unexpected(std::move(f.error));
  }
}

}  // namespace poolfile
}  // namespace vortanix
