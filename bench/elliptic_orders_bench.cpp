// Point orders and torsion verdicts on 100 elliptic curves y² = x³ + a·x + b
// with small coefficients, against PARI/GP in the same run: our
// elliptic::point_order against ellorder, and FIND-ORDER on the divisor
// (P) − ∞ (genus, model, place map, group law) against ellinit + ellorder +
// elltors. PARI times its own loops (gettime), so its start-up is not
// counted; both sides repeat the work 100 times for the clock's resolution.
#include <gmp.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/integrate/algebraic/curve/elliptic.hpp"
#include "core/integrate/algebraic/curve/find_order.hpp"

using namespace vortanix;
using Clock = std::chrono::steady_clock;

namespace {
BigRat q(long n) { return BigRat(BigInt(n)); }
double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}
constexpr int kRounds = 100;

// One point (x, y) on y² = x³ + a·x + b; y is the non-negative root.
struct Case {
  long a, b, x, y;
};
// Integral points with |x| ≤ 6 on nonsingular curves with |a|, |b| ≤ 6.
std::vector<Case> cases() {
  // The limit of 100 counts points, not curves, and is tested in all three loops so that the
  // search stops at once. A curve appears once for each x that fits: a = -6, b = -5 gives both
  // (-1, 0) and (3, 2).
  std::vector<Case> r;
  for (long a = -6; a <= 6 && r.size() < 100; ++a)
    for (long b = -6; b <= 6 && r.size() < 100; ++b) {
      // A zero here means a repeated root, so the cubic is no elliptic curve; a = -3, b = 2 gives
      // -108 + 108.
      if (4 * a * a * a + 27 * b * b == 0) continue;
      for (long x = -6; x <= 6 && r.size() < 100; ++x) {
        const long v = x * x * x + a * x + b;
        if (v < 0) continue;
        BigInt s(v);
        // Zero counts as a perfect square, so points with y = 0, which have order 2, are kept.
        // After this test the integer square root below is exact.
        if (!mpz_perfect_square_p(s.raw())) continue;
        mpz_sqrt(s.raw(), s.raw());
        r.push_back({a, b, x, static_cast<long>(s.to_i64())});
      }
    }
  return r;
}

// The script is passed to the shell inside single quotes, so it must not contain one itself. If gp
// cannot be run, its error text is dropped and the result is empty, which main tests for.
std::vector<std::string> gp(const std::string& script) {
  FILE* f = popen(("echo '" + script + "' | gp -q -f 2>/dev/null").c_str(), "r");
  std::vector<std::string> lines;
  char buf[65536];
  while (f && std::fgets(buf, sizeof buf, f)) lines.emplace_back(buf);
  if (f) pclose(f);
  return lines;
}
// Reads a printed PARI vector: "[6, 0, 2]" gives 6, 0, 2. stol skips the blank after a comma and
// stops at the next comma or bracket; it throws if no number is there.
std::vector<long> numbers(const std::string& vec) {
  std::vector<long> r;
  for (std::size_t pos = vec.find('[') + 1; pos < vec.size();) {
    r.push_back(std::stol(vec.substr(pos)));
    pos = vec.find(',', pos);
    if (pos == std::string::npos) break;
    ++pos;
  }
  return r;
}
}  // namespace

int main() {
  const auto cs = cases();
  // 0 stands for infinite order, as in PARI's ellorder, so the results can be compared directly.
  std::vector<long> orders(cs.size()), verdicts(cs.size());
  auto t0 = Clock::now();
  for (int round = 0; round < kRounds; ++round)
    for (std::size_t i = 0; i < cs.size(); ++i)
      orders[i] =
          elliptic::point_order(q(cs[i].a), elliptic::Coords{q(cs[i].x), q(cs[i].y)}).value_or(0);
  const double ours_order = ms_since(t0) / kRounds;
  t0 = Clock::now();
  for (int round = 0; round < kRounds; ++round)
    for (std::size_t i = 0; i < cs.size(); ++i) {
      const Case& c = cs[i];
      // The coefficients +1 at P and −1 at infinity make a divisor of degree zero, as torsion
      // requires.
      const std::vector<Place> d{{q(c.y), q(c.x), q(1), 0, 1, false},
                                 {q(0), q(0), q(-1), 0, 2, true}};
      const auto v = find_order::torsion_order(2, {q(c.b), q(c.a), q(0), q(1)}, d);
      // Every outcome other than torsion is stored as 0.
      verdicts[i] = v.outcome == find_order::TorsionVerdict::kTorsion ? v.order : 0;
    }
  const double ours_torsion = ms_since(t0) / kRounds;

  // Writes the rows of a PARI matrix, beginning "-6,-5,-1,0;-6,-5,3,2".
  std::string list;
  for (std::size_t i = 0; i < cs.size(); ++i)
    list += (i ? ";" : "") + std::to_string(cs[i].a) + "," + std::to_string(cs[i].b) + "," +
            std::to_string(cs[i].x) + "," + std::to_string(cs[i].y);
  // The script prints four lines, read below by position: two times, the orders, the torsion group
  // sizes. Its loop count and divisor of 100 must match kRounds. Only the second timed loop
  // includes ellinit, to match the work of torsion_order.
  const std::string script =
      "M=[" + list +
      "];E=vector(#M~,i,ellinit([M[i,1],M[i,2]]));"
      "gettime();for(j=1,100,r=vector(#M~,i,ellorder(E[i],[M[i,3],M[i,4]])));print(gettime()/100.);"
      "gettime();for(j=1,100,s=vector(#M~,i,my(F=ellinit([M[i,1],M[i,2]]));"
      "[ellorder(F,[M[i,3],M[i,4]]),elltors(F)[1]]));print(gettime()/100.);"
      "print(r);print(vector(#s,i,s[i][2]))";
  const auto out = gp(script);
  if (out.size() < 4) {
    std::printf("PARI/GP is not available; ours: orders %.3f ms, torsion verdicts %.3f ms\n",
                ours_order, ours_torsion);
    return 0;
  }
  const double pari_order = std::stod(out[0]), pari_torsion = std::stod(out[1]);
  const auto pari_orders = numbers(out[2]), groups = numbers(out[3]);
  std::size_t agree = 0, verdicts_agree = 0, divides = 0, finite = 0;
  for (std::size_t i = 0; i < cs.size() && i < pari_orders.size(); ++i) {
    agree += orders[i] == pari_orders[i];
    verdicts_agree += verdicts[i] == pari_orders[i];
    finite += orders[i] != 0;
    // Infinite order is counted as passing, which also avoids a remainder by zero. A finite order
    // must divide the group's size, as 3 divides 6.
    divides += orders[i] == 0 || groups[i] % orders[i] == 0;
  }
  std::printf("%zu curves, %zu points of finite order\n", cs.size(), finite);
  std::printf("point orders: ours %.3f ms, PARI ellorder %.3f ms (ratio %.2f), %zu/%zu agree\n",
              ours_order, pari_order, pari_order > 0 ? ours_order / pari_order : 0.0, agree,
              cs.size());
  std::printf(
      "torsion of (P) - inf: ours FIND-ORDER %.3f ms, PARI ellinit+ellorder+elltors %.3f ms "
      "(ratio %.2f), %zu/%zu verdicts agree, order divides #E(Q)_tors on %zu/%zu\n",
      ours_torsion, pari_torsion, pari_torsion > 0 ? ours_torsion / pari_torsion : 0.0,
      verdicts_agree, cs.size(), divides, cs.size());
  return 0;
}
