#include "core/simplify/pattern.hpp"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/budget/budget.hpp"
#include "core/kernel/fault.hpp"
#include "core/kernel/post_order.hpp"
#include "core/kernel/visit.hpp"
#include "support/utf8.hpp"

namespace vortanix {
namespace pattern {

namespace {

bool is_lowercase(char32_t c) {
  if (c < 0x80) return c >= U'a' && c <= U'z';
  // The C library's UTF-8 tables carry the Unicode lowercase class; without
  // them only ASCII letters count.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  return utf8 != locale_t{} && iswlower_l(static_cast<wint_t>(c), utf8) != 0;
}

// Searches poll the budget once per this many node matches.
constexpr std::uint32_t kPollEvery = 256;

// Beyond this depth sums and products match operand by operand.
constexpr unsigned kAcDepth = 6;

// The AC-aware matcher. Bindings only ever grow during a match, so a failed
// attempt is undone by truncating the log of names bound since it began.
class AcMatcher {
 public:
  AcMatcher(const ExprPool& pool, bool wildcards) : pool_(pool), wildcards_(wildcards) {}

  // Matches p against n; on failure the bindings are as they were.
  bool match(ExprId p, ExprId n, unsigned depth) {
    if (!poll()) return false;
    return visit(
        pool_, p,
        [&](const view::Symbol& ps) {
          if (is_wildcard(p)) return bind(ps.name, n);
          const auto s = pool_.symbol_view(n);
          return s && s->name == ps.name;
        },
        [&](const view::Pow& pp) {
          const auto np = pool_.as_pow(n);
          if (!np) return false;
          const std::size_t mark = log_.size();
          if (match(pp.base, np->first, depth + 1) && match(pp.exp, np->second, depth + 1))
            return true;
          undo(mark);
          return false;
        },
        [&](const view::Func& pf) {
          const auto nf = pool_.func_view(n);
          if (!nf || nf->head != pf.head || nf->args.size() != pf.args.size()) return false;
          const std::size_t mark = log_.size();
          for (std::size_t i = 0; i < pf.args.size(); ++i) {
            if (!match(pf.args[i], nf->args[i], depth + 1)) {
              undo(mark);
              return false;
            }
          }
          return true;
        },
        [&](const view::Add& a) { return match_sum_or_product(a.terms, n, false, depth); },
        [&](const view::Mul& m) { return match_sum_or_product(m.factors, n, true, depth); },
        // Integers are interned by value, so equal ids are equal values.
        [&](const auto&) { return p == n; });
  }

  void reset() {
    bound_.clear();
    log_.clear();
  }
  Bindings bindings() const {
    Bindings out;
    for (const auto& [name, id] : bound_) out.emplace(std::string(name), id);
    return out;
  }
  const std::optional<BudgetError>& stopped() const { return stop_; }

  // Polls once every kPollEvery calls; false once the budget stopped the search.
  bool poll() {
    if (stop_) return false;
    if (++calls_ % kPollEvery != 0) return true;
    if (auto c = budget::checkpoint(); !c) {
      stop_ = c.error();
      return false;
    }
    return true;
  }

 private:
  bool is_wildcard(ExprId p) const {
    if (!wildcards_) return false;
    const auto s = pool_.symbol_view(p);
    return s && is_wildcard_name(s->name);
  }

  bool match_sum_or_product(std::span<const ExprId> ps, ExprId n, bool is_mul, unsigned depth) {
    const auto ns = is_mul ? pool_.as_mul(n) : pool_.as_add(n);
    if (!ns) return false;
    // Factors that do not commute keep their places.
    const bool in_order = depth >= kAcDepth || (is_mul && !pool_.is_commutative(n));
    return match_operands(ps, *ns, is_mul, in_order, depth >= kAcDepth, depth);
  }

  bool bind(std::string_view name, ExprId n) {
    const auto [it, inserted] = bound_.try_emplace(name, n);
    if (inserted) log_.push_back(name);
    return inserted || it->second == n;
  }
  void undo(std::size_t mark) {
    while (log_.size() > mark) {
      bound_.erase(log_.back());
      log_.pop_back();
    }
  }

  // Pattern operands P against subject operands S. With as many of each, the
  // first assignment in lexicographic order of the permutations wins; with
  // fewer pattern operands, the first k-1 are placed on unused operands in
  // stored order and the last (a wildcard) takes the rest. Both searches are
  // one depth-first walk over prefixes: each prefix's bindings are fixed by
  // its choices, so a failing prefix rules out every permutation extending it
  // and the first success found is the first in that order. `in_order`
  // restricts pattern operand i to subject operand i.
  bool match_operands(std::span<const ExprId> ps, std::span<const ExprId> ns, bool is_mul,
                      bool in_order, bool same_count, unsigned depth) {
    const std::size_t k = ps.size();
    const std::size_t m = ns.size();
    if (k == 0) return m == 0;
    if (m == 0 || k > m || (same_count && k != m)) return false;
    const bool absorb = k < m;
    std::string_view rest_name;
    if (absorb) {
      if (!is_wildcard(ps[k - 1])) return false;
      rest_name = pool_.symbol_view(ps[k - 1])->name;
    }
    const std::size_t places = absorb ? k - 1 : k;
    const std::size_t mark0 = log_.size();
    std::vector<std::uint8_t> used(m, 0);
    std::vector<std::size_t> choice(places);
    std::vector<std::size_t> marks(places);
    std::size_t i = 0;
    std::size_t from = 0;  // the first candidate still to try at position i
    for (;;) {
      bool advanced = false;
      if (i == places) {
        if (!absorb) return true;
        std::vector<ExprId> rest;
        rest.reserve(m - places);
        for (std::size_t j = 0; j < m; ++j)
          if (used[j] == 0) rest.push_back(ns[j]);
        const ExprId whole = is_mul ? pool_.mul(std::move(rest)) : pool_.add(std::move(rest));
        if (bind(rest_name, whole)) return true;
      } else {
        const std::size_t lo = in_order ? std::max(from, i) : from;
        const std::size_t hi = in_order ? std::min(i + 1, m) : m;
        for (std::size_t j = lo; j < hi; ++j) {
          if (used[j] != 0) continue;
          const std::size_t mark = log_.size();
          if (match(ps[i], ns[j], depth + 1)) {
            used[j] = 1;
            choice[i] = j;
            marks[i] = mark;
            ++i;
            from = 0;
            advanced = true;
            break;
          }
          if (stop_) break;
        }
      }
      if (advanced) continue;
      if (i == 0 || stop_) {
        undo(mark0);
        return false;
      }
      --i;
      undo(marks[i]);
      used[choice[i]] = 0;
      from = choice[i] + 1;
    }
  }

  const ExprPool& pool_;
  bool wildcards_;
  std::unordered_map<std::string_view, ExprId> bound_;
  std::vector<std::string_view> log_;
  std::uint32_t calls_ = 0;
  std::optional<BudgetError> stop_;
};

void check_pattern_depth(const ExprPool& pool, ExprId pattern) {
  if (pool.depth(pattern) > kMaxDepth)
    internal_fault("pattern deeper than the depth limit reached the matcher");
}

}  // namespace

bool is_wildcard_name(std::string_view name) {
  if (name.empty()) return false;
  std::size_t len = 0;
  return is_lowercase(support::utf8_decode(name, 0, len));
}

std::expected<MatchList, BudgetError> match_pattern(ExprId pattern, ExprId expr,
                                                    const ExprPool& pool, bool wildcards) {
  check_pattern_depth(pool, pattern);
  AcMatcher m(pool, wildcards);
  MatchList out;
  std::vector<ExprId> stack{expr};
  std::uint64_t visits = 0;
  while (!stack.empty()) {
    const ExprId n = stack.back();
    stack.pop_back();
    // A shared sub-expression is visited once per occurrence, so the count of
    // visits (and matches) can outgrow the expression: bound it as a size.
    if (++visits % kPollEvery == 0) {
      if (auto c = budget::check_size(out.size()); !c) return std::unexpected(c.error());
    }
    m.reset();
    if (m.match(pattern, n, 0)) out.push_back(m.bindings());
    if (m.stopped()) return std::unexpected(*m.stopped());
    const IdList ops = pool.operands(n);
    for (std::size_t i = ops.size(); i-- > 0;) stack.push_back(ops[i]);
  }
  return out;
}

std::expected<MatchList, BudgetError> match_pattern_wild(ExprId pattern, ExprId expr,
                                                         const ExprPool& pool) {
  return match_pattern(pattern, expr, pool, true);
}

std::expected<std::optional<Bindings>, BudgetError> match_at(ExprId pattern, ExprId node,
                                                             const ExprPool& pool,
                                                             bool wildcards) {
  check_pattern_depth(pool, pattern);
  AcMatcher m(pool, wildcards);
  const bool ok = m.match(pattern, node, 0);
  if (m.stopped()) return std::unexpected(*m.stopped());
  if (!ok) return std::optional<Bindings>{};
  return std::optional<Bindings>{m.bindings()};
}

std::optional<Bindings> match_positional(ExprId pattern, ExprId node, const ExprPool& pool) {
  // Every (pattern, subject) pair must agree and a wildcard binds one node
  // whatever the order the pairs are checked in, so an explicit stack serves
  // any depth and a pair met again through sharing is checked once.
  std::unordered_map<std::string_view, ExprId> bound;
  std::unordered_set<std::uint64_t> seen;
  std::vector<std::pair<ExprId, ExprId>> stack{{pattern, node}};
  auto push_pairs = [&](std::span<const ExprId> ps, std::span<const ExprId> ns) {
    if (ps.size() != ns.size()) return false;
    for (std::size_t i = ps.size(); i-- > 0;) stack.emplace_back(ps[i], ns[i]);
    return true;
  };
  while (!stack.empty()) {
    const auto [p, n] = stack.back();
    stack.pop_back();
    if (!seen.insert((std::uint64_t{p} << 32) | n).second) continue;
    const bool ok = visit(
        pool, p,
        [&](const view::Symbol& ps) {
          if (is_wildcard_name(ps.name)) {
            const auto [it, inserted] = bound.try_emplace(ps.name, n);
            return inserted || it->second == n;
          }
          const auto s = pool.symbol_view(n);
          return s && s->name == ps.name;
        },
        [&](const view::Pow& pp) {
          const auto np = pool.as_pow(n);
          if (!np) return false;
          stack.emplace_back(pp.exp, np->second);
          stack.emplace_back(pp.base, np->first);
          return true;
        },
        [&](const view::Func& pf) {
          const auto nf = pool.func_view(n);
          return nf && nf->head == pf.head && push_pairs(pf.args, nf->args);
        },
        [&](const view::Add& a) {
          const auto ns = pool.as_add(n);
          return ns && push_pairs(a.terms, *ns);
        },
        [&](const view::Mul& m) {
          const auto ns = pool.as_mul(n);
          return ns && push_pairs(m.factors, *ns);
        },
        [&](const auto&) { return p == n; });
    if (!ok) return std::nullopt;
  }
  Bindings out;
  for (const auto& [name, id] : bound) out.emplace(std::string(name), id);
  return out;
}

ExprId instantiate(ExprId tmpl, const Bindings& bindings, const ExprPool& pool) {
  // Post-order over the template as a graph: a shared part is filled once.
  // Only sums, products, powers and calls are entered; any other node but a
  // bound wildcard stays as it is.
  walk::Memo<ExprId> done;
  std::vector<ExprId> args;
  auto fill = [&](std::span<const ExprId> ops) -> std::vector<ExprId>& {
    args.clear();
    for (const ExprId c : ops) args.push_back(done.at(c));
    return args;
  };
  return walk::post_order(
      tmpl, done, [] {},
      [&](ExprId t, std::vector<ExprId>& kids) {
        auto push = [&](std::span<const ExprId> ops) {
          kids.insert(kids.end(), ops.begin(), ops.end());
        };
        visit(
            pool, t, [&](const view::Add& a) { push(a.terms); },
            [&](const view::Mul& m) { push(m.factors); },
            [&](const view::Pow& p) {
              kids.push_back(p.base);
              kids.push_back(p.exp);
            },
            [&](const view::Func& f) { push(f.args); }, [](const auto&) {});
      },
      [&](ExprId t) {
        return visit(
            pool, t,
            [&](const view::Symbol& s) {
              if (is_wildcard_name(s.name)) {
                if (const auto it = bindings.find(s.name); it != bindings.end()) return it->second;
              }
              return t;
            },
            [&](const view::Add& a) { return pool.add(fill(a.terms)); },
            [&](const view::Mul& m) { return pool.mul(fill(m.factors)); },
            [&](const view::Pow& p) { return pool.pow(done.at(p.base), done.at(p.exp)); },
            [&](const view::Func& f) { return pool.func(f.head, fill(f.args)); },
            [&](const auto&) { return t; });
      });
}

}  // namespace pattern

RewriteRule::RewriteRule(const ExprPool& pool, ExprId lhs, ExprId rhs, std::string name)
    : pool_(&pool), lhs_(lhs), rhs_(rhs), name_(std::move(name)) {}

std::optional<RuleFiring> RewriteRule::apply(ExprId id, const ExprPool& pool) const {
  if (!belongs_to(pool)) return std::nullopt;  // the ids would name other nodes
  const auto bindings = pattern::match_positional(lhs_, id, pool);
  if (!bindings) return std::nullopt;
  const ExprId out = pattern::instantiate(rhs_, *bindings, pool);
  if (out == id) return std::nullopt;
  return fired(name_, id, out);
}

}  // namespace vortanix
