#pragma once
// Saving a whole pool to one file and reading it back into a fresh pool in
// which every node keeps its id. The file is a flat dump of the node store in
// id order ("VTXP", version 5, little-endian records).
//
// The header's 32-bit field after the version holds a CRC-32 (the IEEE
// polynomial, as zlib computes it) of the header and the records, taken with
// that field as zero; a CRC of zero is stored as 0xFFFFFFFF. Files written
// without a checksum hold zero there and are read unchecked, as before.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/kernel/errors.hpp"

namespace vortanix {

class ExprPool;

namespace poolfile_error {
struct Io {
  std::string what;  // the operating system's description of the failure
};
struct BadMagic {};
struct UnsupportedVersion {
  std::uint32_t version = 0;
};
struct Truncated {};
struct InvalidUtf8 {};
struct UnknownDomainTag {
  std::uint8_t tag = 0;
};
struct UnknownNodeTag {
  std::uint8_t tag = 0;
};
struct UnknownPredicateKind {
  std::uint8_t code = 0;
};
struct InvalidNumeric {
  // "integer: ", "numer: ", "denom: " or "float: " + the file's text (its
  // first 80 bytes and its length when longer)
  std::string text;
};
// The file's checksum does not match the header and records read: the file
// was altered or damaged after it was written.
struct ChecksumMismatch {
  std::uint32_t stored = 0;
  std::uint32_t computed = 0;
};
}  // namespace poolfile_error

// The failure of a pool-file write or read. The alternatives are in code
// order: alternative k reports as "E-IO-0{k+1:02}".
class PoolFileError {
 public:
  using Variant = std::variant<poolfile_error::Io, poolfile_error::BadMagic,
                               poolfile_error::UnsupportedVersion, poolfile_error::Truncated,
                               poolfile_error::InvalidUtf8, poolfile_error::UnknownDomainTag,
                               poolfile_error::UnknownNodeTag,
                               poolfile_error::UnknownPredicateKind,
                               poolfile_error::InvalidNumeric, poolfile_error::ChecksumMismatch>;

  PoolFileError(Variant v) : v_(std::move(v)) {}  // NOLINT: implicit from a variant

  const Variant& variant() const { return v_; }
  std::size_t index() const { return v_.index(); }
  std::string_view code() const;
  std::string message() const;
  // Only bad magic, unsupported version, truncation and a checksum mismatch
  // carry a remediation.
  std::optional<std::string_view> remediation() const;

 private:
  const ErrorRow& row() const;
  Variant v_;
};

VX_ERROR_TRAITS(PoolFileError, "pool file", IoError);

namespace poolfile {

inline constexpr std::uint32_t kVersion = 5;

// Writes every node `pool` has handed out to `path` through a temporary file
// (created exclusively beside the target, fsynced, then renamed over it). An
// existing target must be a regular file or a link to one. On failure the
// target is untouched and the temporary file is removed. Always the Io variant.
std::expected<void, PoolFileError> checkpoint(const ExprPool& pool, const std::string& path);

// Reads a pool file into a new pool. A null pointer means no file exists at
// `path`; any other failure of the lookup, open or read is a PoolFileError.
std::expected<std::unique_ptr<ExprPool>, PoolFileError> restore(const std::string& path);

}  // namespace poolfile
}  // namespace vortanix
