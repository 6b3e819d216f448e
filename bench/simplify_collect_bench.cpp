// Times the default simplification of one wide sum of terms c·x^a·y^b, read
// from a file of "c a b" lines (written by simplify_collect_bench.py, which
// times the peer on the same terms). Each run builds the sum in a fresh pool
// (not timed), so no run reuses the nodes of an earlier one.
//
//   simplify_collect_bench TERMS_FILE [RUNS [RESULT_FILE [TRACE_FILE]]]
//
// Prints "seconds <best> terms_in <n> terms_out <m> steps <s>";
// RESULT_FILE receives the collected terms as "c a b" lines in the result's
// term order; TRACE_FILE the steps, the result's term ids and the pool's size,
// so that two builds can be checked to produce the very same nodes.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "core/kernel/pool.hpp"
#include "core/simplify/simplify.hpp"

using namespace vortanix;
using Clock = std::chrono::steady_clock;

namespace {

struct Term {
  long c;
  unsigned a, b;
};

std::vector<Term> read_terms(const char* path) {
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path);
    std::exit(2);
  }
  std::vector<Term> terms;
  Term t{};
  while (in >> t.c >> t.a >> t.b) terms.push_back(t);
  return terms;
}

// The term as the peer holds it: no factor 1, no power 0, x^1 as x.
ExprId build_term(const ExprPool& pool, ExprId x, ExprId y, const Term& t) {
  std::vector<ExprId> fs;
  if (t.c != 1) fs.push_back(pool.integer_i64(t.c));
  for (auto [v, e] : {std::pair{x, t.a}, std::pair{y, t.b}}) {
    if (e == 1) fs.push_back(v);
    if (e > 1) fs.push_back(pool.pow(v, pool.integer_i64(e)));
  }
  if (fs.empty()) return pool.integer(1);
  return fs.size() == 1 ? fs[0] : pool.mul(std::move(fs));
}

// The exponent of `v` in one factor (0 when the factor is not a power of v).
unsigned exponent_of(const ExprPool& pool, ExprId f, ExprId v) {
  if (f == v) return 1;
  if (const auto p = pool.as_pow(f); p && p->first == v)
    return static_cast<unsigned>(pool.integer_view(p->second)->to_i64());
  return 0;
}

// A collected term back as (c, a, b).
std::tuple<long, unsigned, unsigned> decode(const ExprPool& pool, ExprId x, ExprId y, ExprId t) {
  long c = 1;
  unsigned a = 0, b = 0;
  const auto fs = pool.as_mul(t);
  const std::vector<ExprId> factors = fs ? std::vector<ExprId>(fs->begin(), fs->end())
                                         : std::vector<ExprId>{t};
  for (const ExprId f : factors) {
    if (const BigInt* n = pool.integer_view(f)) {
      c *= n->to_i64();
      continue;
    }
    const unsigned ea = exponent_of(pool, f, x), eb = exponent_of(pool, f, y);
    if (ea + eb == 0) {
      std::fprintf(stderr, "unexpected factor in the result\n");
      std::exit(3);
    }
    a += ea;
    b += eb;
  }
  return {c, a, b};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s TERMS_FILE [RUNS [RESULT_FILE]]\n", argv[0]);
    return 2;
  }
  const std::vector<Term> terms = read_terms(argv[1]);
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
  double best = 1e300;
  std::vector<std::tuple<long, unsigned, unsigned>> out;
  std::size_t steps = 0;
  std::string trace;
  for (int r = 0; r < runs; ++r) {
    ExprPool pool;
    const ExprId x = pool.symbol("x", Domain::Real), y = pool.symbol("y", Domain::Real);
    std::vector<ExprId> ids;
    ids.reserve(terms.size());
    for (const Term& t : terms) ids.push_back(build_term(pool, x, y, t));
    const ExprId sum = pool.add(std::move(ids));
    const auto t0 = Clock::now();
    const Derivation d = simplify::simplify(sum, pool);
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    if (r > 0) continue;
    steps = d.steps.size();
    out.clear();
    for (const RewriteStep& s : d.steps)
      trace += s.rule + " " + std::to_string(s.before) + " " + std::to_string(s.after) + "\n";
    const auto ts = pool.as_add(d.value);
    trace += "value " + std::to_string(d.value) + " pool " + std::to_string(pool.len()) + "\n";
    for (const ExprId t : ts ? *ts : std::span<const ExprId>(&d.value, 1))
      trace += std::to_string(t) + "\n";
    if (ts) {
      for (const ExprId t : *ts) out.push_back(decode(pool, x, y, t));
    } else if (!pool.integer_view(d.value) || !pool.integer_view(d.value)->is_zero()) {
      out.push_back(decode(pool, x, y, d.value));
    }
  }
  if (argc > 3) {
    std::FILE* f = std::fopen(argv[3], "w");
    if (f == nullptr) return 2;
    for (const auto& [c, a, b] : out) std::fprintf(f, "%ld %u %u\n", c, a, b);
    std::fclose(f);
  }
  if (argc > 4) {
    std::FILE* f = std::fopen(argv[4], "w");
    if (f == nullptr) return 2;
    std::fputs(trace.c_str(), f);
    std::fclose(f);
  }
  std::printf("seconds %.6f terms_in %zu terms_out %zu steps %zu\n", best, terms.size(), out.size(),
              steps);
  return 0;
}
