// The one discrete logarithm, on words and on big integers, against brute
// force, and its polls where each caller asks for them.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/flint/word.hpp"
#include "core/modular/discrete_log.hpp"
#include "core/modular/factor_integer.hpp"
#include "core/modular/word.hpp"

namespace vortanix {
namespace {

std::uint64_t g_polls = 0;
void count_poll() { ++g_polls; }

std::vector<std::pair<std::uint64_t, std::uint32_t>> factors_u64(std::uint64_t n) {
  std::vector<std::pair<std::uint64_t, std::uint32_t>> out;
  for (const flint::WordPrimePower& f : flint::word_factor(n)) out.emplace_back(f.prime, f.exponent);
  return out;
}

// The smallest e ≥ 0 with g^e = h, by walking the powers.
std::optional<std::uint64_t> brute_log(std::uint64_t g, std::uint64_t h, std::uint64_t p) {
  std::uint64_t acc = 1;
  for (std::uint64_t e = 0; e < p; ++e, acc = modular::mul_mod(acc, g, p))
    if (acc == h) return e;
  return std::nullopt;
}

TEST(OneDiscreteLog, WordAndBigFormsAgreeWithBruteForceForEveryBase) {
  // Bases of every order, residues in and outside the subgroup.
  for (const std::uint64_t p : {2ull, 3ull, 7ull, 13ull, 97ull, 257ull, 1009ull}) {
    const auto f = factors_u64(p - 1);
    const auto big_f = number_theory::factor_staged(BigInt(static_cast<unsigned long>(p - 1)));
    for (std::uint64_t g = 1; g < p; g += (p > 100 ? 11 : 1)) {
      const modular::WordDiscreteLog log(g, p, f, {.poll = count_poll});
      for (std::uint64_t h = 1; h < p; h += (p > 100 ? 7 : 1)) {
        const auto want = brute_log(g, h, p);
        EXPECT_EQ(log(h), want) << g << "^e = " << h << " mod " << p;
        const auto big = modular::discrete_log(BigInt(static_cast<unsigned long>(g)),
                                               BigInt(static_cast<unsigned long>(h)),
                                               BigInt(static_cast<unsigned long>(p)), big_f,
                                               {.poll = count_poll});
        ASSERT_EQ(big.has_value(), want.has_value());
        if (want) {
          EXPECT_EQ(*big, BigInt(static_cast<unsigned long>(*want)));
        }
      }
    }
  }
}

TEST(OneDiscreteLog, PollsFollowTheCallersSchedule) {
  // p − 1 = 2·q with q prime: one search of about √q baby and giant steps.
  const std::uint64_t p = 3409450907, q = 1704725453, g = 5;
  const auto f = factors_u64(p - 1);
  const std::uint64_t h = modular::pow_mod(g, 1234567891, p);
  const std::uint64_t m = 41288 + 1;  // ⌊√q⌋ + table_extra
  g_polls = 0;
  const modular::WordDiscreteLog quiet(g, p, f, {.poll = count_poll});
  EXPECT_EQ(quiet(h), 1234567891u);
  EXPECT_EQ(g_polls, 0u);
  const modular::WordDiscreteLog every(g, p, f,
                                       {.poll = count_poll, .baby_every = 1024, .giant_every = 1024});
  const auto e = every(h);
  ASSERT_TRUE(e);
  EXPECT_EQ(modular::pow_mod(g, *e, p), h);
  // Baby polls at 0, 1024, … for each of the two subgroups' tables (q and 2),
  // giant polls at 0, 1024, … up to the step that found the digit.
  const std::uint64_t baby = (m + 1023) / 1024 + 1;
  EXPECT_GE(g_polls, baby + 2);
  EXPECT_LE(g_polls, baby + 1 + (q / m + 1 + 1023) / 1024);
}

}  // namespace
}  // namespace vortanix
