/*
 * Turns a run of bytes into a 64-bit keyed hash. write() mixes whole 8-byte words into four state
 * words and parks up to seven leftover bytes in tail_, so the way the input is split across calls
 * does not change the result. finish() runs the closing rounds on a copy, so a hasher can be asked
 * for its value and then fed further.
 */
#pragma once
// Keyed SipHash over a byte stream, streamed so that a node hashes without
// first being serialised. C compression rounds per 8-byte word, D finishing
// rounds: SipHash13 keys the pool index, SipHash24 is the reference variant.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace vortanix {

template <int C, int D>
class SipHasher {
 public:
  SipHasher(std::uint64_t k0, std::uint64_t k1)
      : v0_(k0 ^ 0x736f6d6570736575ull),
        v1_(k1 ^ 0x646f72616e646f6dull),
        v2_(k0 ^ 0x6c7967656e657261ull),
        v3_(k1 ^ 0x7465646279746573ull) {}

  void write(const void* data, std::size_t len) {
    const auto* p = static_cast<const unsigned char*>(data);
    total_ += len;
    if (tail_len_ != 0) {
      while (len != 0 && tail_len_ < 8) {
        tail_ |= std::uint64_t{*p++} << (8 * tail_len_++);
        --len;
      }
      if (tail_len_ < 8) return;
      compress(tail_);
      tail_ = 0;
      tail_len_ = 0;
    }
    for (; len >= 8; len -= 8, p += 8) {
      std::uint64_t m;
      std::memcpy(&m, p, 8);  // little-endian hosts only (x86-64, aarch64)
      compress(m);
    }
    // tail_len_ is 0 here and at most seven bytes are left, so the shift stays at 48 or less.
    for (; len != 0; --len) tail_ |= std::uint64_t{*p++} << (8 * tail_len_++);
  }
  void write_u8(std::uint8_t v) { write(&v, 1); }
  void write_u32(std::uint32_t v) { write(&v, 4); }
  void write_u64(std::uint64_t v) { write(&v, 8); }
  // Adds no length or terminator: "ab" then "c" hashes like "a" then "bc", so a caller that needs
  // them apart writes a separator.
  void write_str(std::string_view s) { write(s.data(), s.size()); }

  std::uint64_t finish() const {
    SipHasher h = *this;
    // The tail fills at most the low seven bytes, which leaves the top one for the length modulo
    // 256: 300 bytes put 44 there.
    const std::uint64_t b = (std::uint64_t{h.total_} << 56) | h.tail_;
    h.compress(b);
    h.v2_ ^= 0xff;
    for (int i = 0; i < D; ++i) h.round();
    return h.v0_ ^ h.v1_ ^ h.v2_ ^ h.v3_;
  }

 private:
  // b must lie in 1 to 63, since a shift by 64 is undefined.
  static std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }
  void round() {
    v0_ += v1_;
    v1_ = rotl(v1_, 13);
    v1_ ^= v0_;
    v0_ = rotl(v0_, 32);
    v2_ += v3_;
    v3_ = rotl(v3_, 16);
    v3_ ^= v2_;
    v0_ += v3_;
    v3_ = rotl(v3_, 21);
    v3_ ^= v0_;
    v2_ += v1_;
    v1_ = rotl(v1_, 17);
    v1_ ^= v2_;
    v2_ = rotl(v2_, 32);
  }
  void compress(std::uint64_t m) {
    v3_ ^= m;
    for (int i = 0; i < C; ++i) round();
    v0_ ^= m;
  }

  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;
  unsigned tail_len_ = 0;
  std::uint64_t total_ = 0;
};

using SipHasher13 = SipHasher<1, 3>;
using SipHasher24 = SipHasher<2, 4>;

inline std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, const void* data,
                               std::size_t len) {
  SipHasher13 h(k0, k1);
  h.write(data, len);
  return h.finish();
}
inline std::uint64_t siphash24(std::uint64_t k0, std::uint64_t k1, const void* data,
                               std::size_t len) {
  SipHasher24 h(k0, k1);
  h.write(data, len);
  return h.finish();
}

}  // namespace vortanix
