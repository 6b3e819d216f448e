#!/usr/bin/env python3
"""Forms the kernel refuses at compile time, fed to the compiler one by one.

    compile_fail_test.py CXX SRC_DIR

Each refused snippet must fail to compile, and the compiler must name the
snippet's marked line (so it fails for that line, not for a typo elsewhere);
the accepted snippets, compiled together with the same flags, must compile.
"""

import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

PRELUDE = """\
#include <optional>
#include <span>
#include "core/kernel/errors.hpp"
#include "core/kernel/pool.hpp"
#include "core/kernel/visit.hpp"
using namespace vortanix;
namespace probe {
struct A {};
struct B {};
struct C {};
struct Stop {};
struct E : VariantError<A, B, C, Stop> {
  using VariantError::VariantError;
};
enum class K : unsigned char { P, Q, R };
struct KE : KindTextError<K> {
  using Kind = K;
};
constexpr ErrorRow kThree[] = {{"E-1", ""}, {"E-2", ""}, {"E-3", ""}};
constexpr ErrorRow kTwo[] = {{"E-1", ""}, {"E-2", ""}};
}  // namespace probe
"""

MARK = "// <-"

# (what, code inside `void f(const ExprPool& pool, ExprId id)` or at namespace
# scope when it starts with "constexpr"); refused snippets mark their line.
ACCEPTED = [
    ("a range-for over the view of a call", "for (ExprId t : *pool.as_add(id)) (void)t;"),
    ("a const reference to the span of a call", "const auto& s = *pool.as_add(id); (void)s;"),
    ("a member of the span through a call", "std::size_t n = pool.as_add(id)->size(); (void)n;"),
    ("an optional span kept", "std::optional<std::span<const ExprId>> o = pool.as_mul(id); (void)o;"),
    ("a pointer into a named view",
     "if (const auto v = pool.as_mul(id)) { const std::span<const ExprId>* p = v.operator->(); (void)p; }"),
    ("a span of a named id list",
     "const IdList kids = pool.children(id); std::span<const ExprId> k = kids; (void)k;"),
    ("a span of a named non-const id list",
     "IdList list = pool.children(id); std::span<const ExprId> l(list); (void)l;"),
    ("a range-for over a temporary id list", "for (ExprId t : pool.children(id)) (void)t;"),
    ("visit with a default arm",
     "int r = visit(pool, id, [](const view::Add&) { return 1; }, [](const auto&) { return 0; }); (void)r;"),
    ("a table with its trailing unlisted alternative",
     "constexpr auto t1 = table_of<probe::E, probe::Stop>(probe::kThree);"),
    ("a table with its leading unlisted alternative",
     "constexpr auto t2 = table_of<probe::E, probe::A>(probe::kThree);"),
    ("a table of a kind enum", "constexpr auto t3 = table_of<probe::KE>(probe::kThree);"),
]

REFUSED = [
    ("a non-const reference to the span of a call",
     "std::span<const ExprId>& s = *pool.as_add(id); (void)s;"),
    ("the address of the span of a call", "const std::span<const ExprId>* s = &*pool.as_add(id); (void)s;"),
    ("a pointer into a temporary view",
     "const std::span<const ExprId>* s = pool.as_add(id).operator->(); (void)s;"),
    ("a span of a temporary id list", "std::span<const ExprId> s = pool.children(id); (void)s;"),
    ("a span built from a temporary id list",
     "const auto s = std::span<const ExprId>(pool.operands(id)); (void)s;"),
    ("a range-for over the span of a temporary id list",
     "for (ExprId t : pool.mul_factors(id).span()) (void)t;"),
    ("visit without an arm for every kind", "(void)visit(pool, id, [](const view::Add&) { return 1; });"),
    ("visit with two arms for one kind",
     "(void)visit(pool, id, [](const view::Add&) { return 1; }, [](view::Add) { return 2; },"
     " [](const auto&) { return 0; });"),
    ("a table missing an alternative's row", "constexpr auto t = table_of<probe::E>(probe::kThree);"),
    ("a table with a row too few", "constexpr auto t = table_of<probe::E, probe::Stop>(probe::kTwo);"),
    ("a kind table with a row too few", "constexpr auto t = table_of<probe::KE>(probe::kTwo);"),
    ("an unlisted alternative in the middle", "constexpr auto t = table_of<probe::E, probe::B>(probe::kThree);"),
    ("an unlisted type that is no alternative", "constexpr auto t = table_of<probe::E, int>(probe::kThree);"),
]


def source(snippets):
    """The file of the snippets and the line of each."""
    lines = PRELUDE.splitlines()
    at_scope, in_body = [], []
    for code in snippets:
        (at_scope if code.startswith("constexpr") else in_body).append(code)
    where = {}
    for code in at_scope:
        lines.append(f"{code} {MARK}")
        where[code] = len(lines)
    lines.append("void f(const ExprPool& pool, ExprId id) {")
    for code in in_body:
        lines.append(f"  {code} {MARK}")
        where[code] = len(lines)
    lines.append("  (void)pool;\n  (void)id;\n}")
    return "\n".join(lines) + "\n", where


def compile_file(cxx, src, text, path):
    path.write_text(text)
    cmd = [cxx, "-std=c++23", "-fsyntax-only", "-Wall", "-Wextra", "-I", str(src), str(path)]
    return subprocess.run(cmd, capture_output=True, text=True)


def main(argv):
    cxx, src = argv[1], Path(argv[2])
    failed = 0
    with tempfile.TemporaryDirectory() as tmp:
        text, _ = source([code for _, code in ACCEPTED])
        done = compile_file(cxx, src, text, Path(tmp) / "accepted.cpp")
        if done.returncode != 0:
            print(f"FAIL the accepted forms do not compile:\n{done.stderr}")
            return 1

        def refuse(case):
            n, (what, code) = case
            text, where = source([code])
            path = Path(tmp) / f"refused{n}.cpp"
            done = compile_file(cxx, src, text, path)
            if done.returncode == 0:
                return f"FAIL {what}: compiles"
            if f"{path.name}:{where[code]}:" not in done.stderr:
                return f"FAIL {what}: refused, but not at its line\n{done.stderr}"
            return None

        with ThreadPoolExecutor(max_workers=4) as workers:
            for problem in workers.map(refuse, enumerate(REFUSED)):
                if problem:
                    failed += 1
                    print(problem)
    print(f"{len(REFUSED) - failed}/{len(REFUSED)} refused forms fail to compile")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
