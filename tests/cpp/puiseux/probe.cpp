// A line-oriented driver of the Puiseux entries for the oracle scripts
// (Singular, PARI/GP): one request per input line, one JSON line out.
//   origin N  x,y,c ...          expand_at_origin
//   expand N  m  x,y,c ...       expand (m: comma-separated rationals)
//   factor m  f                  factor_in_field (f: elements separated by ';')
//   norm m  f                    norm_poly
//   steps S  <request>           the request under a budget of S steps
// Rationals are written n or n/d.
#include <chrono>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/poly/puiseux/puiseux.hpp"

using namespace vortanix;
using namespace vortanix::puiseux;

namespace {

// The text must be a well-formed n or n/d, because each parsed part is dereferenced at once.
BigRat rat(const std::string& s) {
  const auto slash = s.find('/');
  if (slash == std::string::npos) return BigRat(*BigInt::parse(s));
  return BigRat(*BigInt::parse(s.substr(0, slash)), *BigInt::parse(s.substr(slash + 1)));
}
// Empty text gives no pieces, and a separator at the very end adds none.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  std::istringstream in(s);
  while (std::getline(in, cur, sep)) out.push_back(cur);
  return out;
}
RatPoly rat_list(const std::string& s) {
  RatPoly p;
  // A lone "-" writes the empty list, that is zero. The fields of a request are separated by
  // blanks, so an empty one could not be read as a field.
  if (s == "-") return p;
  for (const auto& c : split(s, ',')) p.push_back(rat(c));
  return p;
}
// Numbers are quoted, so large integers and fractions pass through JSON unchanged.
std::string json(const RatPoly& p) {
  std::string s = "[";
  for (std::size_t i = 0; i < p.size(); ++i) s += (i ? ",\"" : "\"") + p[i].to_string() + "\"";
  return s + "]";
}
std::string json(const KPoly& p) {
  std::string s = "[";
  for (std::size_t i = 0; i < p.coeffs.size(); ++i) s += (i ? "," : "") + json(p.coeffs[i]);
  return s + "]";
}
// A branch is exact when it carries no order, and only that fact is printed, not the order itself.
// A branch without a modulus gets null.
std::string json(const PuiseuxExpansion& e) {
  std::string s = "{\"ram\":" + std::to_string(e.ramification) +
                  ",\"degree\":" + std::to_string(e.degree) +
                  ",\"exact\":" + (e.order ? "false" : "true") +
                  ",\"modulus\":" + (e.modulus ? json(*e.modulus) : "null") + ",\"terms\":[";
  for (std::size_t i = 0; i < e.terms.size(); ++i)
    s += (i ? ",[\"" : "[\"") + e.terms[i].exp.to_string() + "\"," + json(e.terms[i].coeff) + "]";
  return s + "]}";
}
// Consumes the rest of the line, so the leading fields of the request must have been read from the
// stream first.
std::vector<BivariateTerm> terms_from(std::istringstream& in) {
  std::vector<BivariateTerm> f;
  std::string tok;
  while (in >> tok) {
    const auto p = split(tok, ',');
    f.push_back({static_cast<std::uint32_t>(std::stoul(p[0])),
                 static_cast<std::uint32_t>(std::stoul(p[1])), rat(p[2])});
  }
  return f;
}
std::string stopped(const BudgetError& e) {
  return "{\"error\":\"" + std::string(e.code()) + "\"}";
}

std::string handle(const std::string& line) {
  std::istringstream in(line);
  std::string cmd;
  in >> cmd;
  if (cmd == "steps") {
    std::uint64_t s = 0;
    in >> s;
    std::string rest;
    std::getline(in, rest);
    // The guard lives until the inner call has returned, so its step limit covers the whole nested
    // request and ends with it. For "steps 500 norm ..." the rest begins with a blank, which the
    // inner read skips.
    const budget::Guard guard(Budget{.max_steps = s});
    return handle(rest);
  }
  if (cmd == "origin") {
    std::uint32_t n = 0;
    in >> n;
    const auto r = expand_at_origin(terms_from(in), n);
    if (!r) return stopped(r.error());
    std::string s = "{\"expansions\":[";
    for (std::size_t i = 0; i < r->size(); ++i) s += (i ? "," : "") + json((*r)[i]);
    return s + "]}";
  }
  if (cmd == "expand") {
    std::uint32_t n = 0;
    std::string m;
    in >> n >> m;
    const auto r = expand(terms_from(in), rat_list(m), n);
    if (!r) return stopped(r.error());
    std::string s = "{\"missed\":" + std::to_string(r->missed) + ",\"expansions\":[";
    for (std::size_t i = 0; i < r->expansions.size(); ++i) {
      // Works on a copy, so that the modulus of the branch can be put in the place where json
      // looks for it.
      PuiseuxExpansion e = r->expansions[i].expansion;
      e.modulus = r->expansions[i].branch_modulus;
      s += (i ? "," : "") + json(e);
    }
    return s + "]}";
  }
  std::string m, f;
  in >> m >> f;
  const NumberField k(rat_list(m));
  KPoly g;
  // Elements may be given unreduced: with m = -2,0,1 the element 0,0,1 is t^2 and becomes 2.
  for (const auto& c : split(f, ';')) g.coeffs.push_back(k.reduce(rat_list(c)));
  if (cmd == "factor") {
    const auto r = factor_in_field(k, g);
    if (!r) return stopped(r.error());
    std::string s = "{\"roots\":[";
    for (std::size_t i = 0; i < r->roots.size(); ++i) s += (i ? "," : "") + json(r->roots[i]);
    s += "],\"factors\":[";
    for (std::size_t i = 0; i < r->factors.size(); ++i)
      s += (i ? "," : "") + json(r->factors[i].factor);
    return s + "]}";
  }
  if (cmd == "norm") {
    const auto r = norm_poly(k, g);
    if (!r) return stopped(r.error());
    return "{\"norm\":" + json(*r) + "}";
  }
  return "{\"error\":\"unknown request\"}";
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    // A blank line gets no reply, so replies match the non-empty input lines in order.
    if (line.empty()) continue;
    // The request's own time, for the benchmarks: the line with "usec" added.
    const auto start = std::chrono::steady_clock::now();
    std::string out = handle(line);
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    // Inserted just before the last character, which relies on handle returning a non-empty object
    // that ends in "}": {"norm":[...]} becomes {"norm":[...],"usec":12}.
    out.insert(out.size() - 1, ",\"usec\":" + std::to_string(us));
    // std::endl flushes after each reply, so a script that waits for one answer before sending the
    // next request is not left hanging.
    std::cout << out << std::endl;
  }
  return 0;
}
