// Jacobian torsion: (1) point orders on 100 elliptic curves y² = x³ + a·x + b
// with small coefficients through Cantor arithmetic over Q, against PARI/GP's
// ellorder on the same points in the same run; (2) the torsion search on 20
// genus-2 divisors, total time and the time of stepping to the order modulo
// each prime 3 … 199.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/integrate/algebraic/curve/jacobian.hpp"
#include "core/integrate/algebraic/curve/torsion.hpp"

using namespace vortanix;
using namespace vortanix::jacobian_torsion;
using Clock = std::chrono::steady_clock;

namespace {
BigRat q(long n) { return BigRat(BigInt(n)); }
double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

struct EPoint {
  long a, b, x, y;
};
// Curves through an integral point (x, y) with small a: b = y² − x³ − a·x.
std::vector<EPoint> curves() {
  std::vector<EPoint> r;
  for (long a = -5; a <= 4 && r.size() < 100; ++a)
    for (long x = -2; x <= 2 && r.size() < 100; ++x)
      for (long y = 0; y <= 1 && r.size() < 100; ++y) {
        const long b = y * y - x * x * x - a * x;
        if (4 * a * a * a + 27 * b * b != 0) r.push_back({a, b, x, y});
      }
  for (long b = 1; r.size() < 100; ++b) r.push_back({0, b * b, 0, b});
  return r;
}

std::uint64_t order_q(const EPoint& e) {
  const HyperellipticCurve c{{q(e.b), q(e.a), q(0), q(1)}, 1};
  const MumfordDivisor d{{q(-e.x), q(1)}, e.y == 0 ? QList{} : QList{q(e.y)}};
  MumfordDivisor k = d;
  for (std::uint64_t n = 1; n <= 12; ++n) {
    if (is_zero_divisor(k)) return n;
    k = cantor_add(c, k, d);
  }
  return 0;  // no torsion point over Q has a larger order (Mazur)
}

void elliptic() {
  const auto cs = curves();
  const auto t0 = Clock::now();
  std::vector<std::uint64_t> ours;
  for (const auto& e : cs) ours.push_back(order_q(e));
  const double our_ms = ms_since(t0);
  // PARI times its own loop (gettime, ms; 100 rounds for the clock's
  // resolution) so that start-up is not counted.
  std::string list;
  for (std::size_t i = 0; i < cs.size(); ++i)
    list += (i ? ";" : "") + std::to_string(cs[i].a) + "," + std::to_string(cs[i].b) + "," +
            std::to_string(cs[i].x) + "," + std::to_string(cs[i].y);
  const std::string script =
      "M=[" + list +
      "];gettime();for(j=1,100,r=vector(#M~,i,ellorder(ellinit([M[i,1],M[i,2]]),"
      "[M[i,3],M[i,4]])));t=gettime();print(t/100.);print(r)";
  FILE* f = popen(("echo '" + script + "' | gp -q -f 2>/dev/null").c_str(), "r");
  char buf[8192] = {0};
  std::string out;
  while (f && std::fgets(buf, sizeof buf, f)) out += buf;
  if (f) pclose(f);
  std::size_t agree = 0;
  double pari_ms = -1;
  if (!out.empty()) {
    pari_ms = std::stod(out);
    const std::string vec = out.substr(out.find('[') + 1);
    std::size_t pos = 0;
    for (std::uint64_t o : ours) {
      const std::uint64_t v = std::stoull(vec.substr(pos));
      agree += v == o;
      pos = vec.find(',', pos);
      if (pos == std::string::npos) break;
      ++pos;
    }
  }
  std::printf(
      "elliptic point orders, %zu curves: ours %.2f ms, PARI %.2f ms (ratio %.2f), %zu/%zu "
      "orders agree\n",
      cs.size(), our_ms, pari_ms, pari_ms > 0 ? our_ms / pari_ms : 0.0, agree, cs.size());
}

void genus2() {
  // y² = x⁵ + b·x + 1 through (0, 1), b = 0 … 19: torsion for b = 0.
  double total = 0;
  std::vector<double> per_prime(200, 0.0);
  for (long b = 0; b < 20; ++b) {
    const QList p{q(1), q(b), q(0), q(0), q(0), q(1)};
    const auto t0 = Clock::now();
    const TorsionVerdict v = find_order(2, p, {{q(0), q(1), q(1), false}}, {});
    total += ms_since(t0);
    for (std::uint64_t pr = 3; pr < 200; pr += 2) {
      bool prime = true;
      for (std::uint64_t d = 3; d * d <= pr; d += 2) prime = prime && pr % d != 0;
      auto fm = poly_mod(p, pr);
      if (!prime || !fm) continue;
      const HyperellipticCurveModP c{*fm, pr, 2};
      const MumfordDivisorModP d = point_divisor_mod(pr, 0, 1);
      const auto t1 = Clock::now();
      MumfordDivisorModP k = d;
      for (std::uint64_t n = 1; n < 60000 && !is_zero_divisor(k); ++n) k = cantor_add_mod(c, k, d);
      per_prime[pr] += ms_since(t1);
    }
    std::printf("  b=%ld verdict %u order %u\n", b, unsigned(v.outcome), v.order);
  }
  std::printf("torsion search on 20 genus-2 divisors: %.2f ms in total\n", total);
  std::printf("stepping to the order modulo p (20 divisors, ms):");
  for (std::uint64_t pr = 3; pr < 200; ++pr)
    if (per_prime[pr] > 0)
      std::printf(" %llu:%.2f", static_cast<unsigned long long>(pr), per_prime[pr]);
  std::printf("\n");
}
}  // namespace

int main() {
  elliptic();
  genus2();
}
