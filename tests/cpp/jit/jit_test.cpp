// Compiled kernels: the back-end choice, native code against the interpreter
// bit for bit, the runtime functions' edge values, the interpreter's own
// rules, batches and the cache.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "core/jit/batch.hpp"
#include "core/jit/kernel.hpp"
#include "core/jit/native.hpp"
#include "core/jit/sampler.hpp"

namespace vortanix::jit {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const CompileOptions kNative{CompileMode::Native, std::nullopt};
const CompileOptions kInterp{CompileMode::Interpreter, std::nullopt};

bool same_bits(double a, double b) {
  return std::isnan(a) ? std::isnan(b) : std::memcmp(&a, &b, sizeof a) == 0;
}

// A chain sin(...sin(x) + 1...) + k of exactly `nodes` distinct nodes.
ExprId chain(const ExprPool& pool, ExprId x, int nodes) {
  ExprId e = x;
  int count = 1;
  for (int k = 1; count + 3 <= nodes; ++k, count += 3)
    e = pool.add({pool.func("sin", {e}), pool.integer(1000 + k)});
  while (count < nodes) {
    e = pool.func("cos", {e});
    ++count;
  }
  return e;
}

TEST(JitChoice, AutoGoesNativeAbove64NodesOrForLargeBatches) {
  const ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  for (int nodes : {63, 64, 65, 66}) {
    const ExprId e = chain(pool, x, nodes);
    ASSERT_EQ(node_count(e, pool), static_cast<std::size_t>(nodes));
    const auto k = compile_expr(e, std::vector{x}, pool);
    ASSERT_TRUE(k);
    EXPECT_EQ((*k)->is_native(), nodes > 64) << nodes;
  }
  const ExprId one = pool.integer(7);
  for (std::uint64_t batch : {16u, 17u}) {
    const auto k = compile(one, {}, pool, {CompileMode::Auto, batch});
    EXPECT_EQ((*k)->is_native(), batch > 16);
  }
  // What sits inside a Piecewise counts as nothing.
  const ExprId pw = pool.piecewise({{pool.pred_lt(x, pool.integer(0)), chain(pool, x, 200)}}, x);
  EXPECT_EQ(node_count(pw, pool), 1u);
}

// A random expression over x, y from the operations native code supports.
ExprId random_expr(const ExprPool& pool, std::mt19937_64& rng, ExprId x, ExprId y, int depth) {
  std::uniform_int_distribution<int> pick(0, depth <= 0 ? 2 : 9);
  switch (pick(rng)) {
    case 0:
      return x;
    case 1:
      return y;
    case 2:
      return pool.rational(static_cast<int>(rng() % 19) - 9, 1 + static_cast<int>(rng() % 7));
    case 3:
    case 4:
      return pool.add(
          {random_expr(pool, rng, x, y, depth - 1), random_expr(pool, rng, x, y, depth - 1)});
    case 5:
    case 6:
      return pool.mul(
          {random_expr(pool, rng, x, y, depth - 1), random_expr(pool, rng, x, y, depth - 1)});
    case 7:
      return pool.pow(
          random_expr(pool, rng, x, y, depth - 1),
          pool.rational(static_cast<int>(rng() % 7) - 3, 1 + static_cast<int>(rng() % 2)));
    default: {
      static const char* const names[] = {
          "sin",  "cos",  "exp",  "log",   "sqrt",  "tan",   "abs",   "sinh", "cosh",  "tanh",
          "asin", "acos", "atan", "asinh", "acosh", "atanh", "floor", "ceil", "round", "sign"};
      return pool.func(names[rng() % 20], {random_expr(pool, rng, x, y, depth - 1)});
    }
  }
}

// Native code, the interpreter and the double sampler make the same calls in
// the same order, so they agree to the bit, NaNs included; and the single
// point and bulk entries agree at every point.
TEST(JitNative, AgreesWithInterpreterAndSamplerBitForBit) {
  const ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId y = pool.symbol("y", Domain::Real);
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> coord(-3.0, 3.0);
  const std::vector<ExprId> inputs{x, y};
  int native_count = 0;
  std::size_t finite = 0;
  for (int t = 0; t < 200; ++t) {
    const ExprId e = random_expr(pool, rng, x, y, 6);
    const auto nk = compile(e, inputs, pool, kNative);
    const auto ik = compile(e, inputs, pool, kInterp);
    ASSERT_TRUE(nk && ik);
    native_count += (*nk)->is_native();
    ASSERT_FALSE((*ik)->is_native());
    constexpr std::size_t n = 500;
    std::vector<double> xs(n), ys(n), bulk(n), par(n);
    for (std::size_t i = 0; i < n; ++i) xs[i] = coord(rng), ys[i] = coord(rng);
    const std::vector<std::span<const double>> cols{xs, ys};
    call_batch(**nk, cols, bulk);
    call_batch_par(**nk, cols, par);
    for (std::size_t i = 0; i < n; ++i) {
      const double point[] = {xs[i], ys[i]};
      const double a = call_point(**nk, point);
      const double b = call_point(**ik, point);
      const auto s = sampler::eval_at(e, {{x, xs[i]}, {y, ys[i]}}, pool);
      ASSERT_TRUE(same_bits(a, b)) << t << " " << a << " " << b;
      ASSERT_TRUE(same_bits(a, s.value_or(kNaN))) << t;
      ASSERT_TRUE(same_bits(a, bulk[i]) && same_bits(a, par[i])) << t;
      finite += std::isfinite(a);
    }
  }
  EXPECT_EQ(native_count, 200);         // every node kind generated here lowers
  EXPECT_GT(finite, 200u * 500u / 3u);  // the comparison is mostly of numbers, not NaNs
}

// Large kernels are lowered as a sequence of chunk functions with values
// carried between them: a wide sum whose partial value crosses chunks, a
// deep chain, and a DAG whose shared subterms are read many chunks after
// they are computed give the interpreter's bits at every point, from the
// single-point entry, the batch and the parallel batch; a refusal deep
// inside still falls back to the interpreter.
TEST(JitNative, ChunkedKernelsAgreeWithInterpreterBitForBit) {
  const ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId y = pool.symbol("y", Domain::Real);
  std::mt19937_64 rng(11);
  std::vector<ExprId> wide;
  for (int j = 0; j < 6000; ++j)
    wide.push_back(pool.mul({pool.integer(j + 1), pool.pow(x, pool.integer(j % 7)),
                             pool.pow(y, pool.integer(j % 5))}));
  // Pieces finite on the sample box, so the sums compare numbers: bounded
  // functions of random trees, an inverse and a call-path power.
  const auto bounded = [&](ExprId e) {
    switch (rng() % 5) {
      case 0:
        return pool.func("sin", {e});
      case 1:
        return pool.func("atan", {e});
      case 2:
        return pool.func("tanh", {e});
      case 3:
        return pool.pow(pool.add({pool.integer(1), pool.pow(e, pool.integer(2))}),
                        pool.integer(-3));
      default:
        return pool.pow(pool.add({pool.integer(2), pool.func("cos", {e})}), pool.rational(3, 2));
    }
  };
  const auto tree = [&](auto&& self, int depth) -> ExprId {
    switch (depth <= 0 ? rng() % 3 : rng() % 7) {
      case 0:
        return x;
      case 1:
        return y;
      case 2:
        return pool.rational(static_cast<int>(rng() % 19) - 9, 1 + static_cast<int>(rng() % 7));
      case 3:
        return pool.add({self(self, depth - 1), self(self, depth - 1)});
      case 4:
        return pool.mul({self(self, depth - 1), self(self, depth - 1)});
      case 5:
        return pool.pow(self(self, depth - 1), pool.integer(static_cast<int>(rng() % 9)));
      default:
        return pool.func(rng() % 2 ? "exp" : "cos", {pool.func("sin", {self(self, depth - 1)})});
    }
  };
  std::vector<ExprId> shared;
  for (int j = 0; j < 1200; ++j) {
    ExprId e = bounded(tree(tree, 3));
    if (!shared.empty() && rng() % 2 == 0)
      e = pool.add({e, bounded(pool.mul({shared[rng() % shared.size()],
                                         shared[rng() % shared.size()]}))});
    shared.push_back(e);
  }
  const ExprId cases[] = {pool.add(wide), chain(pool, x, 4000), pool.add(shared),
                          pool.mul({pool.func("sin", {pool.add(shared)}), pool.add(wide)})};
  std::uniform_real_distribution<double> coord(-1.5, 1.5);
  const std::vector<ExprId> inputs{x, y};
  for (const ExprId e : cases) {
    ASSERT_GT(node_count(e, pool), 3000u);
    const auto nk = compile(e, inputs, pool, kNative);
    const auto ik = compile(e, inputs, pool, kInterp);
    ASSERT_TRUE(nk && ik);
    ASSERT_TRUE((*nk)->is_native());
    constexpr std::size_t n = 300;
    std::vector<double> xs(n), ys(n), bulk(n), par(n);
    for (std::size_t i = 0; i < n; ++i) xs[i] = coord(rng), ys[i] = coord(rng);
    xs[0] = 0.0, ys[0] = -0.0;
    const std::vector<std::span<const double>> cols{xs, ys};
    call_batch(**nk, cols, bulk);
    call_batch_par(**nk, cols, par);
    std::size_t finite = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const double point[] = {xs[i], ys[i]};
      const double a = call_point(**nk, point);
      const double b = call_point(**ik, point);
      ASSERT_TRUE(same_bits(a, b)) << i << " " << a << " " << b;
      ASSERT_TRUE(same_bits(a, bulk[i]) && same_bits(a, par[i])) << i;
      finite += std::isfinite(a);
    }
    EXPECT_GT(finite, n / 2) << node_count(e, pool);
  }
  const ExprId z = pool.symbol("z", Domain::Real);
  const auto unbound = native::compile(pool.add({pool.add(wide), z}), inputs, pool);
  ASSERT_FALSE(unbound);
  EXPECT_EQ(unbound.error().detail, "unbound symbol 'z'");
  const ExprId deep_erf = pool.add({pool.add(wide), pool.func("erf", {pool.add(shared)})});
  ASSERT_FALSE(native::compile(deep_erf, inputs, pool));
  const auto k = compile(deep_erf, inputs, pool, kNative);
  ASSERT_TRUE(k);
  EXPECT_FALSE((*k)->is_native());
}

TEST(JitNative, RuntimeFunctionsEdgeValues) {
  ASSERT_EQ(native::runtime_functions().size(), 21u);
  EXPECT_EQ(native::runtime_functions()[7].symbol, "vortanix_pow");
  EXPECT_FALSE(std::signbit(vortanix_sign(-0.0)));
  EXPECT_EQ(vortanix_sign(-0.0), 0.0);
  EXPECT_EQ(vortanix_sign(kNaN), 0.0);
  EXPECT_FALSE(std::signbit(vortanix_sign(kNaN)));
  EXPECT_EQ(vortanix_sign(-2.5), -1.0);
  EXPECT_EQ(vortanix_sign(1e-300), 1.0);
  EXPECT_EQ(vortanix_round(0.5), 1.0);
  EXPECT_EQ(vortanix_round(-0.5), -1.0);
  EXPECT_EQ(vortanix_round(-2.5), -3.0);
  EXPECT_FALSE(std::signbit(vortanix_abs(-0.0)));
  EXPECT_TRUE(std::isnan(vortanix_abs(kNaN)));
  EXPECT_EQ(vortanix_atanh(1.0), std::numeric_limits<double>::infinity());
  EXPECT_EQ(vortanix_atanh(-1.0), -std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::signbit(vortanix_sqrt(-0.0)));
  EXPECT_TRUE(std::isnan(vortanix_sqrt(-1.0)));
  EXPECT_EQ(vortanix_pow(-3.0, 2.0), 9.0);
  EXPECT_TRUE(std::isnan(vortanix_pow(-1.0, 0.5)));
  // The exact forms keep pow's values at zeros, infinities and overflow.
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(std::signbit(vortanix_pow(-0.0, 0.5)));
  EXPECT_EQ(vortanix_pow(-inf, 0.5), inf);
  EXPECT_EQ(vortanix_pow(-0.0, -3.0), -inf);
  EXPECT_EQ(vortanix_pow(-1e300, 3.0), -inf);
  EXPECT_EQ(vortanix_pow(1e-300, 4.0), 0.0);
  EXPECT_EQ(vortanix_pow(kNaN, 0.0), 1.0);
  EXPECT_EQ(vortanix_pow(-2.0, -3.0), -0.125);
  for (const double v : {-7.25, 0.3, 1.0 + 0x1p-30, 3e100}) {
    for (const int n : {3, 4, 5, -2, -5, 64, -64}) {
      EXPECT_EQ(vortanix_powi(v, n), vortanix_pow(v, n));
      const double p = std::pow(v, n);  // within 0.52 ulp: at most one ulp apart
      if (std::isfinite(p) && std::fabs(p) > 0x1p-960) {
        EXPECT_LE(std::fabs(vortanix_powi(v, n) - p),
                  std::nextafter(std::fabs(p), inf) - std::fabs(p))
            << v << "^" << n;
      }
    }
  }
}

TEST(JitNative, GeneratedCodeCallsTheRuntimeFunctions) {
  const ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  struct Case {
    const char* name;
    double at;
    double want;
  };
  const Case cases[] = {{"sign", -0.0, 0.0},      {"round", -0.5, -1.0}, {"abs", -0.0, 0.0},
                        {"atanh", 1.0, INFINITY}, {"floor", -1.5, -2.0}, {"ceil", -1.5, -1.0}};
  for (const Case& c : cases) {
    const auto k = compile(pool.func(c.name, {x}), std::vector{x}, pool, kNative);
    ASSERT_TRUE((*k)->is_native()) << c.name;
    const double got = call_point(**k, std::vector{c.at});
    EXPECT_TRUE(same_bits(got, c.want)) << c.name << " " << got;
  }
  const auto sq = compile(pool.pow(x, pool.integer(2)), std::vector{x}, pool, kNative);
  EXPECT_EQ(call_point(**sq, std::vector{-3.0}), 9.0);
  const auto half = compile(pool.pow(x, pool.rational(1, 2)), std::vector{x}, pool, kNative);
  EXPECT_TRUE(std::isnan(call_point(**half, std::vector{-1.0})));
}

TEST(JitNative, RefusalsNameTheNode) {
  const ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId z = pool.symbol("z", Domain::Real);
  const auto erf = native::compile(pool.func("erf", {x}), std::vector{x}, pool);
  ASSERT_FALSE(erf);
  EXPECT_EQ(erf.error().message(), "unsupported expression node: function 'erf'");
  const auto unbound = native::compile(pool.add({x, z}), std::vector{x}, pool);
  ASSERT_FALSE(unbound);
  EXPECT_EQ(unbound.error().detail, "unbound symbol 'z'");
  EXPECT_EQ(unbound.error().kind, JitError::Kind::UnsupportedNode);
  const auto atan2 = native::compile(pool.func("atan2", {x, z}), std::vector{x, z}, pool);
  ASSERT_FALSE(atan2);
  EXPECT_EQ(atan2.error().kind, JitError::Kind::UnsupportedNode);
  EXPECT_NE(atan2.error().detail.find("atan2"), std::string::npos);
  // Under forced Native mode a refusal still gives a kernel: the interpreter.
  const auto k = compile(pool.func("undefined_f", {x}), std::vector{x}, pool, kNative);
  ASSERT_TRUE(k);
  EXPECT_FALSE((*k)->is_native());
  EXPECT_TRUE(std::isnan(call_point(**k, std::vector{1.0})));
}

TEST(JitInterpreter, PiecewiseAndRelations) {
  const ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId u = pool.symbol("u", Domain::Real);
  const ExprId neg = pool.mul({pool.integer(-1), x});
  const ExprId lt = pool.pred_lt(x, pool.integer(0));
  const ExprId pw = pool.piecewise({{lt, neg}}, x);
  const auto k = compile_expr(pw, std::vector{x}, pool);
  EXPECT_EQ(call_point(**k, std::vector{-2.0}), 2.0);
  EXPECT_EQ(call_point(**k, std::vector{3.0}), 3.0);
  // A bare relation has no value here (the sampler would give 1.0).
  const auto rel = compile_expr(lt, std::vector{x}, pool);
  EXPECT_TRUE(std::isnan(call_point(**rel, std::vector{-1.0})));
  // An unknown first condition leaves the whole Piecewise without a value,
  // even when a later one holds.
  const ExprId pw2 =
      pool.piecewise({{pool.pred_lt(u, x), x}, {pool.pred_true(), pool.integer(5)}}, x);
  const auto k2 = compile_expr(pw2, std::vector{x}, pool);
  EXPECT_TRUE(std::isnan(call_point(**k2, std::vector{1.0})));
  // A later duplicate input overrides an earlier one.
  const auto dup = compile_expr(x, std::vector{x, x}, pool);
  EXPECT_EQ(call_point(**dup, std::vector{1.0, 2.0}), 2.0);
  EXPECT_TRUE(dup.value()->interpreter()->has_tape());
  const double two_points[] = {1.0, 3.0, 2.0, 4.0};  // x twice, two points
  double out[2];
  dup.value()->interpreter()->call_many(two_points, 2, out, 2);
  EXPECT_EQ(out[0], 2.0);
  EXPECT_EQ(out[1], 4.0);
  // Branches are left to the node-by-node evaluator.
  EXPECT_FALSE(k.value()->interpreter()->has_tape());
  EXPECT_FALSE(rel.value()->interpreter()->has_tape());
}

// A random expression with what only the interpreter runs as well: functions
// that decline at some points (gamma's poles, lambert_w below -1/e), several
// arguments, unknown heads, variable and integer exponents, shared subterms.
ExprId random_wide(const ExprPool& pool, std::mt19937_64& rng, std::span<const ExprId> leaves,
                   int depth) {
  std::uniform_int_distribution<int> pick(0, depth <= 0 ? 2 : 11);
  const auto sub = [&] { return random_wide(pool, rng, leaves, depth - 1); };
  switch (pick(rng)) {
    case 0:
    case 1:
      return leaves[rng() % leaves.size()];
    case 2: {
      static const double kConsts[] = {0.0, -0.0, 0.5, -2.0, 1e308};
      if (rng() % 3 == 0) return pool.float_(kConsts[rng() % 5], 53);
      return pool.rational(static_cast<int>(rng() % 9) - 4, 1 + static_cast<int>(rng() % 3));
    }
    case 3:
      return pool.add({sub(), sub(), sub()});
    case 4:
      return pool.add({sub(), sub()});
    case 5:
      return pool.mul({sub(), sub()});
    case 6: {
      static const int kExps[][2] = {{2, 1}, {1, 2}, {-1, 1}, {3, 1}, {-4, 1}, {65, 1}, {0, 1},
                                     {5, 3}, {-1, 2}, {7, 1}};
      const auto& q = kExps[rng() % 10];
      return pool.pow(sub(), pool.rational(q[0], q[1]));
    }
    case 7:
      return pool.pow(sub(), sub());
    case 8: {
      static const char* const two[] = {"atan2", "min", "max", "no_such_fn"};
      return pool.func(two[rng() % 4], {sub(), sub()});
    }
    default: {
      static const char* const one[] = {"sin",   "exp",       "log",  "sqrt",    "gamma",
                                        "erf",   "lambert_w", "atanh", "digamma", "abs",
                                        "floor", "undefined_g"};
      return pool.func(one[rng() % 12], {sub()});
    }
  }
}

// The interpreter's flat tape gives the node-by-node evaluator's value at
// every point, bit for bit, and no value exactly where it has none: one point
// at a time, in blocks (a batch of 150 is two full blocks and a short one)
// and in parallel.
TEST(JitInterpreter, TapeAgreesWithTheNodeWalkBitForBit) {
  const ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId y = pool.symbol("y", Domain::Real);
  const ExprId u = pool.symbol("u", Domain::Real);  // never an input
  const ExprId sx = pool.func("sin", {x});
  const std::vector<ExprId> leaves{x, y, x, y, sx, pool.add({x, y})};
  std::vector<ExprId> leaves_unbound = leaves;
  leaves_unbound.push_back(u);
  const std::vector<ExprId> inputs{x, y};
  std::mt19937_64 rng(67);
  std::uniform_real_distribution<double> coord(-4.0, 4.0);
  const double inf = std::numeric_limits<double>::infinity();
  const double edges[] = {0.0, -0.0, 1.0, -1.0, -3.0, inf, -inf, kNaN, 1e-310, 1e300};
  constexpr std::size_t n = 150;
  int taped = 0;
  std::size_t valued = 0, declined = 0;
  for (int t = 0; t < 400; ++t) {
    const ExprId e = random_wide(pool, rng, t % 10 == 9 ? leaves_unbound : leaves, 5);
    const auto k = compile(e, inputs, pool, kInterp);
    ASSERT_TRUE(k);
    const InterpreterKernel& ik = *(*k)->interpreter();
    taped += ik.has_tape();
    std::vector<double> flat(2 * n), bulk(n), par(n);
    for (std::size_t i = 0; i < n; ++i) {
      const bool edge = i % 3 == 0;
      flat[i] = edge ? edges[i % 10] : coord(rng);
      flat[n + i] = edge ? edges[(i / 10) % 10] : coord(rng);
    }
    call_batch_flat(**k, flat, bulk, n);
    call_batch_par(**k,
                   std::vector<std::span<const double>>{std::span(flat).first(n),
                                                        std::span(flat).subspan(n)},
                   par);
    for (std::size_t i = 0; i < n; ++i) {
      const double point[] = {flat[i], flat[n + i]};
      const double want = ik.call_nodes(point);
      ASSERT_TRUE(same_bits(want, ik.call(point))) << t << " at " << i;
      ASSERT_TRUE(same_bits(want, bulk[i]) && same_bits(want, par[i])) << t << " at " << i;
      // The exact NaN the walk gives for no value, not only some NaN.
      ASSERT_EQ(std::memcmp(&want, &bulk[i], sizeof want), 0) << t << " at " << i;
      valued += std::isfinite(want);
      declined += std::isnan(want);
    }
    // A point shorter than the inputs leaves y unbound: the walk decides.
    const double short_point[] = {flat[1]};
    ASSERT_TRUE(same_bits(ik.call_nodes(short_point), ik.call(short_point))) << t;
  }
  EXPECT_EQ(taped, 400);  // no Piecewise here: every kernel has a tape
  EXPECT_GT(valued, 400u * n / 4);
  EXPECT_GT(declined, 400u * n / 10);
}

TEST(JitBatch, LayoutsEmptyBatchesAndKernelsWithoutInputs) {
  const ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId y = pool.symbol("y", Domain::Real);
  const ExprId e = pool.add({x, pool.mul({pool.integer(100), y})});
  for (const CompileOptions& o : {kNative, kInterp}) {
    const auto k = compile(e, std::vector{x, y}, pool, o);
    const std::vector<double> xs{1, 2, 3}, ys{10, 20, 30};
    std::vector<double> out(3);
    call_batch(**k, std::vector<std::span<const double>>{xs, ys}, out);
    EXPECT_EQ(out, (std::vector<double>{1001, 2002, 3003}));
    const std::vector<double> flat{1, 2, 3, 10, 20, 30};
    std::vector<double> out2(3);
    call_batch_flat(**k, flat, out2, 3);
    EXPECT_EQ(out2, out);
    std::vector<double> none;
    call_batch(**k, std::vector<std::span<const double>>{none, none}, none);
    call_batch_par(**k, std::vector<std::span<const double>>{none, none}, none);
  }
  // Many blocks, the last one short: every point of the parallel batch is
  // the exact formula, for one input and for two.
  constexpr std::size_t n = 10'007;
  std::vector<double> bx(n), by(n), par(n);
  for (std::size_t i = 0; i < n; ++i)
    bx[i] = static_cast<double>(i), by[i] = 0.5 * static_cast<double>(i);
  for (const CompileOptions& o : {kNative, kInterp}) {
    const auto k2 = compile(e, std::vector{x, y}, pool, o);
    call_batch_par(**k2, std::vector<std::span<const double>>{bx, by}, par);
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(par[i], bx[i] + 100 * by[i]) << i;
    const auto k1 = compile(pool.mul({pool.integer(3), x}), std::vector{x}, pool, o);
    call_batch_par(**k1, std::vector<std::span<const double>>{bx}, par);
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(par[i], 3 * bx[i]) << i;
  }
  // Without inputs both batches write the constant at every point, so no
  // earlier content of the output survives.
  for (const CompileOptions& o : {kNative, kInterp}) {
    const auto k = compile(pool.rational(7, 2), {}, pool, o);
    std::vector<double> seq(4, -1.0), par(4, -1.0);
    call_batch(**k, {}, seq);
    call_batch_par(**k, {}, par);
    EXPECT_EQ(seq, std::vector<double>(4, 3.5));
    EXPECT_EQ(par, seq);
  }
  // An interpreter over an unbound symbol gives NaN everywhere.
  const auto k = compile(pool.add({x, y}), std::vector{x}, pool, kNative);
  ASSERT_FALSE((*k)->is_native());
  std::vector<double> xs{1, 2}, out(2);
  call_batch(**k, std::vector<std::span<const double>>{xs}, out);
  EXPECT_TRUE(std::isnan(out[0]) && std::isnan(out[1]));
}

TEST(JitConversion, HugeRationalsRoundInOneStep) {
  const ExprPool pool;
  // (10^400 + 1) / 10^400: both parts overflow a double, the value is ~1.
  const BigInt big = *BigInt::parse("1" + std::string(400, '0'));
  BigInt num = *BigInt::parse("1" + std::string(399, '0') + "1");
  const ExprId q = pool.rational_big(std::move(num), big);
  EXPECT_EQ(sampler::number_to_double(pool, q), 1.0);
  EXPECT_EQ(sampler::eval_at(q, {}, pool), 1.0);
  const auto k = compile(q, {}, pool, kNative);
  ASSERT_TRUE((*k)->is_native());
  EXPECT_EQ(call_point(**k, {}), 1.0);
  // 1/10^400 underflows to 0; 10^400/3 overflows to infinity.
  EXPECT_EQ(sampler::number_to_double(pool, pool.rational_big(BigInt(1), big)), 0.0);
  EXPECT_EQ(sampler::number_to_double(pool, pool.rational_big(big, BigInt(3))), INFINITY);
  // Ordinary rationals keep the quotient of the two doubles.
  EXPECT_EQ(sampler::number_to_double(pool, pool.rational(1, 3)), 1.0 / 3.0);
}

TEST(JitCache, CountsHitsAndKeysOnPoolIdsAndOptions) {
  const ExprPool a;
  const ExprPool b;
  const ExprId xa = a.symbol("x", Domain::Real);
  const ExprId xb = b.symbol("x", Domain::Real);
  const ExprId sa = a.func("sin", {xa});
  const ExprId cb = b.func("cos", {xb});
  ASSERT_EQ(sa, cb);  // same ids, different expressions
  CompileCache cache;
  const auto k1 = cache.compile(sa, std::vector{xa}, a);
  const auto k2 = cache.compile(sa, std::vector{xa}, a);
  EXPECT_EQ(cache.compiles(), 1u);
  EXPECT_EQ(cache.hits(), 1u);
  EXPECT_EQ(k1->get(), k2->get());
  const auto k3 = cache.compile(cb, std::vector{xb}, b);
  EXPECT_EQ(cache.compiles(), 2u);
  EXPECT_EQ(call_point(**k3, std::vector{0.0}), 1.0);
  EXPECT_EQ(call_point(**k1, std::vector{0.0}), 0.0);
  const ExprId y = a.symbol("y", Domain::Real);
  const ExprId xy = a.add({xa, y});
  (void)cache.compile(xy, std::vector{xa, y}, a);
  (void)cache.compile(xy, std::vector{y, xa}, a);
  EXPECT_EQ(cache.len(), 4u);
  EXPECT_TRUE(cache.contains(xy, std::vector{y, xa}, a));
  EXPECT_FALSE(cache.contains(xy, std::vector{y, xa}, b));
  EXPECT_FALSE(cache.contains(xy, std::vector{y, xa}, a, kNative));
  EXPECT_TRUE(cache.remove(xy, std::vector{y, xa}, a));
  EXPECT_EQ(cache.len(), 3u);
  cache.clear();
  EXPECT_EQ(cache.len(), 0u);
  EXPECT_EQ(cache.compiles(), 4u);
  EXPECT_EQ(call_point(**k1, std::vector{0.5}), std::sin(0.5));
}

}  // namespace
}  // namespace vortanix::jit

namespace vortanix::jit {
namespace {

// sin(x) + sum over the roots t of t^3 + t + 1 (or t^3 + x t + 1) of
// log(x - t) + t^2 x.
ExprId root_sum_case(const ExprPool& pool, ExprId x, bool poly_in_x) {
  const ExprId t = pool.symbol("t", Domain::Complex);
  const ExprId poly =
      pool.add({pool.pow(t, pool.integer(3)), poly_in_x ? pool.mul({x, t}) : t, pool.integer(1)});
  const ExprId body = pool.add({pool.func("log", {pool.add({x, pool.mul({pool.integer(-1), t})})}),
                                pool.mul({pool.pow(t, pool.integer(2)), x})});
  return pool.add({pool.func("sin", {x}), pool.root_sum(poly, t, body)});
}

// A tape gives, at every point, exactly what the recursive walk gives: the
// same bits, and no value where the walk has none (an unbound symbol, an
// unknown function, a domain error), also for shared subterms and -0.0.
TEST(SamplerTape, AgreesWithTheWalkBitForBit) {
  const ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real), y = pool.symbol("y", Domain::Real);
  const ExprId s = pool.func("sin", {x});
  const ExprId cases[] = {
      pool.add({pool.mul({pool.integer(3), x}), pool.rational(1, 7), pool.float_(0.1, 53)}),
      pool.mul({pool.integer(-1), x}),  // -0.0 at x = 0
      pool.add({pool.mul({pool.integer(-1), x}), pool.mul({pool.integer(-1), x})}),
      pool.pow(pool.add({x, pool.integer(1)}), pool.rational(1, 2)),
      pool.mul({pool.func("exp", {s}), pool.func("cos", {s}), pool.pow(s, pool.integer(-2))}),
      pool.func("log", {pool.add({x, pool.integer(-1)})}),
      pool.add({x, y}),              // y unbound
      pool.func("no_such_fn", {x}),  // no implementation
      pool.func("atan2", {x, pool.integer(2)}),
      chain(pool, x, 90),
      root_sum_case(pool, x, false),
      root_sum_case(pool, x, true),  // its polynomial is not one in t alone
  };
  const double points[] = {0.0, -0.0, 0.5, -1.5, 1.0, 2.75, 1e300};
  for (ExprId e : cases) {
    const auto tape = sampler::Tape::build(e, pool);
    ASSERT_TRUE(tape.has_value()) << e;
    for (double p : points) {
      const sampler::Bindings at{{x, p}};
      const auto walk = sampler::eval_at(e, at, pool);
      const auto taped = tape->eval(at);
      ASSERT_EQ(walk.has_value(), taped.has_value()) << e << " at " << p;
      if (walk) {
        EXPECT_TRUE(same_bits(*walk, *taped)) << e << " at " << p;
      }
    }
  }
}

// Piecewise values and relations are left to the walk, which the point
// evaluator then uses.
TEST(SamplerTape, LeavesBranchesToTheWalk) {
  const ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId neg = pool.mul({pool.integer(-1), x});
  const ExprId pw = pool.piecewise({{pool.pred_lt(x, pool.integer(0)), neg}}, x);
  const ExprId e = pool.add({pool.func("sin", {x}), pw});
  EXPECT_FALSE(sampler::Tape::build(e, pool).has_value());
  const sampler::PointEvaluator at(e, pool);
  for (double p : {-2.0, 0.0, 3.0})
    EXPECT_EQ(at({{x, p}}), sampler::eval_at(e, {{x, p}}, pool)) << p;
}

}  // namespace
}  // namespace vortanix::jit
