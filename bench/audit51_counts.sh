#!/usr/bin/env bash
# Counts behind the algebra-layer audit, read from the tree as it stands
# (run from the repository's root: bash bench/audit51_counts.sh). Every
# figure is one grep; the patterns are heuristics, so each section also
# lists the places it counted, to be read rather than trusted.
set -u
cd "$(dirname "$0")/.."

src_code() { find src -name '*.cpp' -o -name '*.hpp' | sort; }
count() { printf '%-72s %s\n' "$1" "$2"; }
section() { printf '\n== %s\n' "$1"; }

section "FLINT outside core/flint"
n=$(grep -rlE '#include\s*<flint/' src | grep -vc '^src/core/flint/')
count "translation units outside core/flint including a FLINT header" "$n"
n=$(grep -rlE 'core/flint/raw(_vec)?\.hpp' src | grep -vc '^src/core/flint/')
count "files outside core/flint including raw.hpp / raw_vec.hpp" "$n"
n=$(grep -rnE '\b(fmpz|fmpq|nmod|fmpz_poly|fmpq_poly|fmpz_mpoly)[a-z_]*_(clear|init)\(' src |
  grep -vc '^src/core/flint/')
count "FLINT init/clear calls (hand-made RAII) outside core/flint" "$n"

section "integrate/: per-call state"
count "thread_local in src/core/integrate" \
  "$(grep -rn 'thread_local' src/core/integrate | grep -vcE '^\S+:[0-9]+:\s*//')"
count "reads of the call through the thread-local (current()/active_call())" \
  "$(grep -rnE '[^_]current\(\)|active_call\(\)' src/core/integrate --include=*.cpp |
    grep -v 'src/core/integrate/driver.cpp' | grep -vcE '^\S+:[0-9]+:\s*//')"
count "CallScope objects outside driver.cpp" \
  "$(grep -rn 'CallScope call' src --include=*.cpp | grep -vc 'src/core/integrate/driver.cpp')"
# A slot is a function pointer named for a hook in a header, or a
# process-wide std::atomic holding a solver, hook or callback.
slots=$( {
  grep -rnE 'hook|Hook' src/core/integrate --include=*.hpp | grep -E '\(\*\w+\)|std::function'
  grep -rnE 'std::atomic<[A-Za-z_:]*(Solver|Hook|Fn|Func|Callback|Handler)>' src/core/integrate
} | grep -vE '^\S+:[0-9]+:\s*//')
count "process-wide hook slots (hook function pointers, std::atomic<...Solver>)" \
  "$(printf '%s' "$slots" | grep -c .)"
printf '%s\n' "$slots" | grep . | sed 's/^/    /'
count "budget::Stop catch sites in integrate/ (catch/catch_stop/catching_stop)" \
  "$(grep -rnE 'catch \(const budget::Stop|catch_stop|catching_stop' src/core/integrate |
    grep -vcE '^\S+:[0-9]+:\s*//')"
count "tick/checkpoint -> decline sites in integrate/" \
  "$(grep -rnE '!budget::tick\(\)|!budget::checkpoint\(\)' src/core/integrate | grep -vcE '^\S+:[0-9]+:\s*//')"
count "stop-as-text helpers used (budget_stop/stop_of/rethrow_stop)" \
  "$(grep -rnE 'budget_stop\(|stop_of\(|rethrow_stop\(' src/core/integrate --include=*.cpp | wc -l)"
for f in risch/exp_case risch/log_case heuristics/late_routes risch/case_helpers; do
  count "simp( calls in $f.cpp" "$(grep -c 'simp(' src/core/integrate/$f.cpp)"
done
count "zero tests is_int(..., pool, 0) in risch/exp_case + log_case" \
  "$(cat src/core/integrate/risch/exp_case.cpp src/core/integrate/risch/log_case.cpp |
    grep -cE 'is_int\([^()]*(\([^()]*\))?[^()]*, pool, 0\)')"

section "kernel views"
count "case NodeKind:: labels outside src/core/kernel" \
  "$(grep -rE 'case\s+(vortanix::)?NodeKind::' src --include=*.cpp --include=*.hpp |
    grep -vc '^src/core/kernel/')"
count "  ... in files" \
  "$(grep -rlE 'case\s+(vortanix::)?NodeKind::' src --include=*.cpp --include=*.hpp |
    grep -vc '^src/core/kernel/')"
count "files with an explicit-stack walk over ExprId outside kernel, trellune" \
  "$(grep -rlE '\b(stack|stk|todo|work|pending|frames|worklist|to_visit)\.(pop_back|back)\(\)|std::stack<' \
      src --include=*.cpp --include=*.hpp | grep -v '^src/core/kernel/\|^src/trellune/' |
    xargs grep -l 'ExprId' | wc -l)"

section "point 2: algorithms"
count "Yun loops (template yun( definitions)" \
  "$(grep -rnE '^std::optional<std::vector<typename R::Poly>> yun\(' src | wc -l)"
count "callers of dense::yun / yun_squarefree" \
  "$(grep -rnE 'dense::yun\(|yun\(QRing|yun_squarefree\(' src --include=*.cpp | wc -l)"
count "squarefree tests deg gcd(p, p') written out (integrate/)" \
  "$(grep -rnE 'gcd\([^;]*deriv' src/core/integrate --include=*.cpp | wc -l)"
count "Hermite reductions over a field (hermite::reduce definitions)" \
  "$(grep -rnE '^std::optional<Reduction<typename R::Poly>> reduce\(' src | wc -l)"
echo "hand-written Euclid / xgcd / division loops over polynomials outside poly/dense, core/flint:"
grep -rnE -B3 'a = std::move\(b\);' src --include=*.cpp | grep -E 'while' |
  grep -v 'src/core/poly/dense/\|src/core/flint/' | sed 's/^/    /'
grep -rnE 'r0 = std::move\(r1\)' src --include=*.cpp |
  grep -v 'src/core/poly/dense/\|src/core/flint/\|diophantine' | sed 's/^/    /'
grep -rnE 'while \(\s*[a-z_]+\.size\(\) >= [a-z_]+\.size\(\)' src --include=*.cpp |
  grep -v 'src/core/poly/dense/\|src/core/flint/' | sed 's/^/    /'
count "monic gcds over Q by clearing denominators + FLINT's Z[x] gcd" \
  "$(grep -nE '^(QList gcd|RatUniPoly RatUniPoly::gcd)\(' src/core/poly/dense/*.cpp | wc -l)"
count "rational reconstruction loops (reconstruct_rational*) in modular/" \
  "$(grep -cE '^bool reconstruct_rational' src/core/modular/modular.cpp)"
count "rational reconstruction loops outside modular/ and core/flint" \
  "$(grep -rnE 'while \(r1 > |sqrt_half\(' src --include=*.cpp | grep -vc '^src/core/\(modular\|flint\)/')"
rat_mod=$(grep -rnE 'mpz_fdiv_ui\((mpq_denref|[a-z_]*(->|\.)?den)' src --include=*.cpp --include=*.hpp |
  grep -vE '^src/core/(modular|flint)/')
count "denominators reduced mod p by hand outside core/modular, core/flint" \
  "$(printf '%s' "$rat_mod" | grep -c .)"
printf '%s\n' "$rat_mod" | grep . | cut -d: -f1,2 | sed 's/^/    /'
lcm_hand=$(grep -rnE 'tdiv\((support::)?BigInt::gcd\(|/ std::gcd\(' src --include=*.cpp --include=*.hpp |
  grep -v '^src/core/flint/')
count "lcms written out (a / gcd(a, b) * b) outside core/flint" "$(printf '%s' "$lcm_hand" | grep -c .)"
printf '%s\n' "$lcm_hand" | grep . | cut -d: -f1,2 | sed 's/^/    /'
count "CRT entry points used (modular::crt_step/crt_combine, flint::crt_word_step)" \
  "$(grep -rnoE 'modular::crt_step|crt_combine\(|flint::crt_word_step' src --include=*.cpp | wc -l)"
count "files with __int128 outside core/flint and core/modular" \
  "$(grep -rl '__int128' src | grep -vcE '^src/core/(flint|modular)/')"
count "own mul/add/inv mod definitions outside core/flint, core/modular" \
  "$(grep -rnE '^\s*(inline\s+)?(static\s+)?(constexpr\s+)?(std::)?u(int)?64(_t)?\s+[a-z_]*(mul|add|sub|inv|pow)_mod\w*\(' \
      src --include=*.cpp --include=*.hpp | grep -vE '^src/core/(flint|modular)/' |
    grep -vc 'modular::')"
count "GMP primality calls (mpz_probab_prime_p) outside support/" \
  "$(grep -rn 'mpz_probab_prime_p' src | grep -vc '^src/support/')"
echo "row eliminations written out (a[r][j] -= f * a[p][j]) outside poly/dense, core/flint, matrix/, lattice/:"
grep -rnE '\] -= [a-z_]+ \* [a-z_]+\[[a-z_]+\]\[' src --include=*.cpp |
  grep -v 'src/core/poly/dense/\|src/core/flint/\|src/core/matrix/\|src/core/lattice/\|lp.cpp' |
  awk -F: '!seen[$1]++ {print "    " $1 ":" $2}'


section "layering"
count "KNOWN_CYCLE_EDGES entries in scripts/check-layering" \
  "$(python3 - <<'EOF'
import re, pathlib
t = pathlib.Path('scripts/check-layering').read_text()
m = re.search(r'KNOWN_CYCLE_EDGES[^=]*=\s*\{(.*?)\}', t, re.S)
print(len(re.findall(r'\(\s*"', m.group(1))) if m else 'not found')
EOF
)"
count "files of src/ including core/modular/adapters (outside it)" \
  "$(grep -rl 'core/modular/adapters' src | grep -vc '^src/core/modular/adapters/')"

section "point 6"
count "VX_ERROR_TRAITS uses" "$(grep -rn 'VX_ERROR_TRAITS(' src | grep -vc 'define VX_ERROR_TRAITS')"
count "hand-written ErrorTraits specialisations" \
  "$(grep -rnE '^\s*struct ErrorTraits<' src | grep -vc 'kernel/errors.hpp')"
count "one-line simp() helpers (simplify(e, pool).value) defined per file" \
  "$(grep -rnE 'ExprId simp\(' src --include=*.cpp --include=*.hpp | grep -vc ';$')"
count "private std::thread runners in poly/groebner" \
  "$(grep -rn 'std::thread(' src/core/poly/groebner | wc -l)"
count "heuristics/rewrite/ family files" "$(ls src/core/integrate/heuristics/rewrite/*.cpp | grep -vc common.cpp)"
count "holonomic/telescope/zeilberger*.cpp files" "$(ls src/core/holonomic/telescope/zeilberger*.cpp | wc -l)"
count "poly/groebner/modular*.cpp files" "$(ls src/core/poly/groebner/modular*.cpp | wc -l)"

section "point 1: where each named type is defined (read the line: alias, thin type or own class)"
for n in UniPoly RatUniPoly MultiPoly RationalFunction GbPoly ModPoly ParamPoly ParamRatFn DensePolyFp \
    QList RatFn KPoly QuotientRing AlgElem TExpr Frac BiPoly IntPoly IntPoly2 QFrac QFracPoly QFrac2 \
    QFrac2Poly QFrac3 MdPoly MdFrac Poly3 RatPoly UPoly DPoly Dense FP FQ ZP RatFnPoly; do
  grep -rnE "^\s*(class|struct|using)\s+$n\b[^;]*([{=:]|$)" src --include=*.hpp --include=*.cpp |
    grep -v '^\S*:[0-9]*:\s*//' | sed "s/^/    [$n] /"
done
count "QPoly (fmpq) types left in integrate/, holonomic/, real/, solver/, calculus/" \
  "$(grep -rnE '^\s*(class|struct|using)\s+QPoly\b' src | wc -l)"
count "own division and gcd loops of QFrac2Poly (qzeil/field.cpp)" \
  "$(grep -cE '^(std::optional<std::pair<QFrac2Poly, QFrac2Poly>> QFrac2Poly::divrem|QFrac2Poly QFrac2Poly::gcd)\(' \
    src/core/holonomic/qzeil/field.cpp)"
