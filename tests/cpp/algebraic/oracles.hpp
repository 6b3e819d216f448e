#pragma once
// PARI/GP and SymPy as oracles: one process runs a whole script and its
// output lines come back; nothing when the program is absent, fails or
// times out.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/bignum.hpp"

namespace vortanix::test_oracle {

inline std::optional<std::vector<std::string>> run_lines(const std::string& program,
                                                         const std::string& script) {
  char path[] = "/tmp/vx_oracle_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return std::nullopt;
  close(fd);
  std::ofstream(path) << script << "\n";
  const std::string cmd = "timeout 120 " + program + " " + path + " 2>/dev/null";
  FILE* f = popen(cmd.c_str(), "r");
  std::vector<std::string> out;
  int rc = -1;
  if (f) {
    char buf[4096];
    std::string line;
    while (fgets(buf, sizeof buf, f)) {
      line += buf;
      if (!line.empty() && line.back() == '\n') {
        line.pop_back();
        out.push_back(line);
        line.clear();
      }
    }
    if (!line.empty()) out.push_back(line);
    rc = pclose(f);
  }
  std::remove(path);
  if (rc != 0 || out.empty()) return std::nullopt;
  return out;
}

inline std::optional<std::vector<std::string>> gp_lines(const std::string& script) {
  return run_lines("gp -q -f -D parisizemax=256M", script + "\nquit");
}
// The interpreter running the tests' Python suite has SymPy installed.
inline std::optional<std::vector<std::string>> sympy_lines(const std::string& script) {
  return run_lines("python3", "from sympy import *\n" + script);
}

inline bool gp_available() {
  auto l = gp_lines("print(1)");
  return l && l->size() == 1 && (*l)[0] == "1";
}

}  // namespace vortanix::test_oracle

namespace support {
// Readable rationals in test failures.
inline void PrintTo(const BigRat& r, std::ostream* os) { *os << r.to_string(); }
}  // namespace support

namespace vortanix {
inline std::string show_list(const std::vector<BigRat>& p) {
  std::string s = "[";
  for (std::size_t i = 0; i < p.size(); ++i) s += (i ? ", " : "") + p[i].to_string();
  return s + "]";
}
}  // namespace vortanix
