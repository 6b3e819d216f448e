// GiNaC's side of bench/speed_table.py: one operation per call, a warm-up run and then
// REPS timed runs, each printed as "T <seconds>", and a "RESULT ..." line that the
// script checks against vortanix's answer.
//   speed_table_ginac build N REPS       sum of x^i*y^(N-i), i = 0..N
//   speed_table_ginac expand N REPS      expand((x+y+z+w+1)^N)
//   speed_table_ginac diff K REPS        K successive d/dx of the differentiation input
//   speed_table_ginac detsym N REPS      det of the NxN matrix of distinct symbols
//   speed_table_ginac detrat N REPS      det of the NxN rational matrix read from stdin
//   speed_table_ginac compile N REPS [C] compile_ex of C shifted copies, then N points of
//                                        linspace(-1.5, 4, N)
#include <ginac/ginac.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

using namespace GiNaC;

namespace {

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

template <class F>
void timed(int reps, F&& f) {
  f();  // warm-up
  for (int r = 0; r < reps; ++r) {
    const double t0 = now();
    f();
    std::printf("T %.9f\n", now() - t0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const std::string mode = argv[1];
  const long n = std::atol(argv[2]);
  const int reps = std::atoi(argv[3]);
  symbol x("x"), y("y"), z("z"), w("w");
  if (mode == "build") {
    ex e;
    timed(reps, [&] {
      exvector v;
      v.reserve(static_cast<std::size_t>(n + 1));
      for (long i = 0; i <= n; ++i) v.push_back(pow(x, i) * pow(y, n - i));
      e = dynallocate<add>(v);
    });
    std::printf("RESULT terms=%zu\n", e.nops());
  } else if (mode == "expand") {
    ex e;
    timed(reps, [&] { e = expand(pow(x + y + z + w + 1, n)); });
    std::printf("RESULT terms=%zu\n", e.nops());
  } else if (mode == "diff") {
    ex f;
    timed(reps, [&] {
      f = pow(sin(x), 10) * pow(cos(x), 7) * exp(x * y) * log(1 + pow(x, 2)) + sqrt(1 + x * y);
      for (long i = 0; i < n; ++i) f = f.diff(x);
    });
    const ex v = evalf(f.subs(lst{x == numeric(3, 10), y == numeric(7, 10)}));
    std::printf("RESULT value=%.17g\n", ex_to<numeric>(v).to_double());
  } else if (mode == "detsym" || mode == "detrat") {
    matrix m(static_cast<unsigned>(n), static_cast<unsigned>(n));
    for (long i = 0; i < n; ++i)
      for (long j = 0; j < n; ++j) {
        if (mode == "detsym") {
          m(i, j) = symbol("a" + std::to_string(i) + "_" + std::to_string(j));
        } else {
          long p = 0, q = 1;
          char slash = 0;
          std::cin >> p >> slash >> q;
          m(i, j) = numeric(p, q);
        }
      }
    ex d;
    timed(reps, [&] { d = m.determinant(); });
    if (mode == "detsym") {
      std::printf("RESULT terms=%zu\n", expand(d).nops());
    } else {
      std::cout << "RESULT det=" << d << std::endl;
    }
  } else if (mode == "compile") {
    // argv[4]: the number of shifted copies x, x+1, ... summed (default 1)
    const long copies = argc > 4 ? std::atol(argv[4]) : 1;
    ex e = 0;
    for (long k = 0; k < copies; ++k) {
      const ex v = x + k;
      e += sin(v) * exp(-pow(v, 2) / 3) + sqrt(1 + pow(v, 2)) * cos(3 * v) - log(2 + v) +
           pow(v, 3) / (1 + pow(v, 4));
    }
    FUNCP_1P fp;
    compile_ex(e, x, fp);  // writes C, runs the compiler, loads it: not timed
    std::vector<double> out(static_cast<std::size_t>(n));
    timed(reps, [&] {
      for (long k = 0; k < n; ++k) out[static_cast<std::size_t>(k)] = fp(-1.5 + 5.5 * k / (n - 1));
    });
    double s = 0;
    for (double v : out) s += v;
    std::printf("RESULT sum=%.17g\n", s);
  } else {
    return 2;
  }
  return 0;
}
