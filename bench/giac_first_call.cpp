// Times giac's integrate on one integrand through its C++ library, for
// bench/integrate_mix.py: the first evaluation in a fresh process, then the
// mean of warm ones. giac's own time(e) repeats e until the total is
// measurable (20,000 times for a 5 µs integral) and reports the mean, so it
// cannot give a first call.
//
//   g++ -O2 -o giac_first_call bench/giac_first_call.cpp -lgiac -lgmp
//   ./giac_first_call 'log(x)' 20   ->   FIRST <s> WARM <s> ANSWER <text>
#include <giac/config.h>
#include <giac/giac.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s INTEGRAND WARM_CALLS\n", argv[0]);
    return 2;
  }
  giac::context ctx;
  giac::protecteval(giac::gen(std::string("threads:=1"), &ctx), 1, &ctx);
  const std::string call = std::string("integrate(") + argv[1] + ",x)";
  const int warm = std::atoi(argv[2]);
  // Parsing stays outside the timed region, as building the expression does
  // for the other systems.
  const giac::gen first_call(call, &ctx);
  using clock = std::chrono::steady_clock;
  auto t0 = clock::now();
  const giac::gen answer = giac::protecteval(first_call, 1, &ctx);
  const double first = std::chrono::duration<double>(clock::now() - t0).count();
  double total = 0;
  for (int k = 0; k < warm; ++k) {
    const giac::gen again(call, &ctx);
    t0 = clock::now();
    giac::protecteval(again, 1, &ctx);
    total += std::chrono::duration<double>(clock::now() - t0).count();
  }
  std::printf("FIRST %.9g WARM %.9g ANSWER %s\n", first, warm > 0 ? total / warm : 0.0,
              answer.print(&ctx).c_str());
  return 0;
}
