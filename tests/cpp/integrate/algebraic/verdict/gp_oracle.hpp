#pragma once
// PARI/GP as an independent oracle: one script in, its printed lines out.
// Absent when gp is not installed or does not answer in time.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

namespace vortanix::test {

inline std::optional<std::string> gp_run(const std::string& script) {
  char path[] = "/tmp/vx_gp_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return std::nullopt;
  close(fd);
  std::ofstream(path) << script << "\n";
  const std::string cmd =
      std::string("timeout 30 gp -q -f --default parisize=64M < ") + path + " 2>/dev/null";
  FILE* pipe = popen(cmd.c_str(), "r");
  std::string out;
  if (pipe) {
    char buf[4096];
    std::size_t got;
    while ((got = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, got);
  }
  const int rc = pipe ? pclose(pipe) : -1;
  unlink(path);
  if (rc != 0 || out.empty()) return std::nullopt;
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

}  // namespace vortanix::test
