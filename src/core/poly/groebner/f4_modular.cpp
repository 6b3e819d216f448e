// Gröbner bases modulo a word-size prime by matrix reduction: each step
// takes every pending pair of the lowest sugar, collects the multiples of
// basis elements its S-polynomials need (symbolic preprocessing), and
// reduces them together in one sparse matrix whose columns are the
// monomials in decreasing order. The rows are divided with a dense
// accumulator, so one elimination step costs one multiply-add per entry of
// the pivot row and no monomial comparison at all.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/kernel/fault.hpp"
#include "core/poly/groebner/mod_poly.hpp"

namespace vortanix::groebner::packed {

namespace {

using Mono = std::vector<std::uint32_t>;

// The hash of a monomial: a sum of one random word per variable times its
// exponent, so that the hash of a product is the sum of the hashes and a
// multiple of a basis element costs one addition per term.
std::uint64_t weight(std::size_t i) {
  std::uint64_t z = 0x9E3779B97F4A7C15ull * (i + 1);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}
std::uint64_t mono_hash(const std::uint32_t* m, std::size_t n) {
  std::uint64_t h = 0;
  for (std::size_t i = 1; i <= n; ++i)
    if (m[i] != 0) h += weight(i) * m[i];
  return h;
}
std::vector<std::uint64_t> term_hashes(const ModPoly& g, const Ring& r) {
  std::vector<std::uint64_t> out(g.size());
  for (std::size_t t = 0; t < g.size(); ++t) out[t] = mono_hash(g.mono(r, t), r.n);
  return out;
}

// The monomials of one step, each stored once, numbered as they come.
class MonoTable {
 public:
  explicit MonoTable(std::size_t w) : w_(w), slots_(std::size_t{1} << kStartBits, kEmpty) {}
  // Empty again, as new, its buffers kept for the next step.
  void clear() {
    bits_ = kStartBits;
    slots_.assign(std::size_t{1} << kStartBits, kEmpty);
    hashes_.clear();
    store_.clear();
  }
  std::uint32_t size() const { return static_cast<std::uint32_t>(hashes_.size()); }
  const std::uint32_t* at(std::uint32_t id) const { return store_.data() + std::size_t{id} * w_; }
  std::uint64_t hash_of(std::uint32_t id) const { return hashes_[id]; }

  // The id of monomial m, whose hash is h.
  std::uint32_t intern(const std::uint32_t* m, std::uint64_t h) {
    if (2 * (hashes_.size() + 1) > slots_.size()) grow();
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = slot(h);; i = (i + 1) & mask) {
      const std::uint32_t s = slots_[i];
      if (s == kEmpty) {
        store_.insert(store_.end(), m, m + w_);
        return insert(i, h);
      }
      if (hashes_[s] == h && std::equal(m, m + w_, at(s))) return s;
    }
  }

  // The id of the product a · b, whose hash is h, formed only when new.
  std::uint32_t intern_product(const std::uint32_t* a, const std::uint32_t* b, std::uint64_t h) {
    if (2 * (hashes_.size() + 1) > slots_.size()) grow();
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = slot(h);; i = (i + 1) & mask) {
      const std::uint32_t s = slots_[i];
      if (s == kEmpty) {
        store_.resize(store_.size() + w_);
        mono_mul(a, b, store_.data() + store_.size() - w_, w_);
        return insert(i, h);
      }
      if (hashes_[s] != h) continue;
      const std::uint32_t* m = at(s);
      std::size_t k = 0;
      // In 64 bits: a sum past 32 bits matches nothing and reaches mono_mul,
      // which refuses it.
      while (k < w_ && m[k] == std::uint64_t{a[k]} + b[k]) ++k;
      if (k == w_) return s;
    }
  }

 private:
  static constexpr std::uint32_t kEmpty = std::numeric_limits<std::uint32_t>::max();
  static constexpr unsigned kStartBits = 10;
  // The top bits of the mixed hash pick the slot.
  std::size_t slot(std::uint64_t h) const {
    return static_cast<std::size_t>((h * 0x9E3779B97F4A7C15ull) >> (64 - bits_));
  }
  std::uint32_t insert(std::size_t i, std::uint64_t h) {
    if (hashes_.size() >= kEmpty) internal_fault("matrix reduction: too many monomials");
    slots_[i] = size();
    hashes_.push_back(h);
    return slots_[i];
  }
  void grow() {
    budget::poll_size(2 * slots_.size());
    slots_.assign(2 * slots_.size(), kEmpty);
    ++bits_;
    const std::size_t mask = slots_.size() - 1;
    for (std::uint32_t id = 0; id < size(); ++id) {
      std::size_t i = slot(hashes_[id]);
      while (slots_[i] != kEmpty) i = (i + 1) & mask;
      slots_[i] = id;
    }
  }
  std::size_t w_;
  unsigned bits_ = kStartBits;
  std::vector<std::uint32_t> slots_;
  std::vector<std::uint64_t> hashes_;
  std::vector<std::uint32_t> store_;
};

// A set of words other than ~0 by open addressing: the pairs of a step
// sharing a multiple, one table for the step rather than a node per entry.
class WordSet {
 public:
  // Whether w was new.
  bool insert(std::uint64_t w) {
    if (2 * (size_ + 1) > slots_.size()) grow();
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = slot(w, mask);; i = (i + 1) & mask) {
      if (slots_[i] == w) return false;
      if (slots_[i] == kEmpty) {
        slots_[i] = w;
        ++size_;
        return true;
      }
    }
  }

 private:
  static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};
  static std::size_t slot(std::uint64_t w, std::size_t mask) {
    return static_cast<std::size_t>((w * 0x9E3779B97F4A7C15ull) >> 32) & mask;
  }
  void grow() {
    std::vector<std::uint64_t> old = std::move(slots_);
    slots_.assign(old.empty() ? 64 : 2 * old.size(), kEmpty);
    const std::size_t mask = slots_.size() - 1;
    for (std::uint64_t w : old) {
      if (w == kEmpty) continue;
      std::size_t i = slot(w, mask);
      while (slots_[i] != kEmpty) i = (i + 1) & mask;
      slots_[i] = w;
    }
  }
  std::vector<std::uint64_t> slots_;
  std::size_t size_ = 0;
};

// A row of the matrix: a multiple of basis element `poly` (its coefficients
// read in place), or a new pivot with coefficients of its own.
struct Row {
  std::uint32_t poly;
  std::vector<std::uint32_t> cols;
  std::vector<std::uint64_t> own;
};
constexpr std::uint32_t kOwn = std::numeric_limits<std::uint32_t>::max();
constexpr std::int32_t kNone = -1;

class Step {
 public:
  // `table` is emptied and serves as the step's monomial table.
  Step(const Ring& r, const std::vector<ModPoly>& basis, const std::vector<std::uint64_t>& masks,
       const std::vector<std::vector<std::uint64_t>>& hashes, std::uint64_t p, MonoTable& table)
      : r_(r),
        basis_(basis),
        masks_(masks),
        hashes_(hashes),
        p_(p),
        table_(table),
        shift_(r.words()) {
    table_.clear();
  }

  // The two multiples of a pair whose S-polynomial they give: the first
  // becomes the pivot of the lcm's column unless another row holds it.
  void add_pair(const Pair& pr) {
    const std::uint64_t h = mono_hash(pr.lcm.data(), r_.n);
    const std::uint32_t lcm = intern(pr.lcm.data(), h);
    for (std::size_t g : {pr.first, pr.second}) {
      if (!seen_.insert((std::uint64_t{lcm} << 32) | g)) continue;
      mono_div(pr.lcm.data(), basis_[g].lm(), shift_.data(), r_.words());
      add_multiple(static_cast<std::uint32_t>(g), shift_, h - hashes_[g][0], lcm);
    }
  }

  // Basis element g itself as the pivot of its leading monomial.
  void add_element(std::uint32_t g) {
    const std::uint32_t lead = intern(basis_[g].lm(), hashes_[g][0]);
    if (pivot_[lead] != kNone) internal_fault("matrix reduction: two elements with one lead");
    if (element_row_.size() <= g) element_row_.resize(g + 1, kNone);
    element_row_[g] = static_cast<std::int32_t>(rows_.size());
    add_multiple(g, Mono(r_.words(), 0), 0, lead);
  }

  // Every monomial of the rows that a leading monomial of the basis divides
  // gets a pivot row, a multiple of the shortest such element.
  void preprocess() {
    const std::size_t n = r_.n;
    Mono shift(r_.words());
    for (std::uint32_t id = 0; id < table_.size(); ++id) {
      if ((id & 255) == 0) poll_mod();
      if (pivot_[id] != kNone) continue;
      const std::uint32_t* m = table_.at(id);
      const std::uint64_t mm = exp_mask(m, n);
      std::size_t best = basis_.size();
      for (std::size_t g = 0; g < basis_.size(); ++g) {
        if ((masks_[g] & ~mm) != 0 || !Ring::divides(basis_[g].lm(), m, n)) continue;
        if (best == basis_.size() || basis_[g].size() < basis_[best].size()) best = g;
      }
      if (best == basis_.size()) continue;
      mono_div(m, basis_[best].lm(), shift.data(), r_.words());
      add_multiple(static_cast<std::uint32_t>(best), shift, table_.hash_of(id) - hashes_[best][0],
                   id);
    }
  }

  // Sorts the columns by the term order and reduces the rows that are not
  // pivots, each by all pivots so far; a row that survives becomes a pivot
  // itself. Returns the new elements, monic, in the order they were found.
  // With only pivot rows (distinct leading monomials): every pivot's tail
  // reduced by the others, the rows of smallest leading monomial first, so
  // each row is divided by rows that are reduced already. Returns the rows
  // of the first `count` basis elements, monic as the basis is.
  template <MonomialOrder O>
  std::vector<ModPoly> back_substitute(std::size_t count) {
    const std::vector<std::uint32_t> order = sort_columns<O>();
    const std::uint32_t ncols = table_.size();
    std::vector<std::int32_t> pivot(ncols, kNone);
    for (std::size_t k = 0; k < rows_.size(); ++k)
      pivot[rows_[k].cols[0]] = static_cast<std::int32_t>(k);
    const Reciprocal mod(p_);
    std::vector<std::uint64_t> acc(ncols, 0);
    std::uint32_t ops = 0;
    for (std::uint32_t lead = ncols; lead-- > 0;) {
      if (pivot[lead] == kNone) continue;
      poll_mod();
      Row& row = rows_[static_cast<std::size_t>(pivot[lead])];
      const std::uint64_t* coefs = basis_[row.poly].coefs.data();
      for (std::size_t k = 1; k < row.cols.size(); ++k) acc[row.cols[k]] = coefs[k];
      Row out{kOwn, {lead}, {1}};
      // The pivots right of the lead are rewritten already: own coefficients.
      eliminate<true>(acc, lead + 1, row.cols.back(), pivot, mod, out, ops);
      out.poly = row.poly;
      row = std::move(out);
    }
    std::vector<ModPoly> result(count);
    for (std::size_t g = 0; g < count; ++g)
      result[g] = mod_poly_of(rows_[static_cast<std::size_t>(element_row_.at(g))], order);
    return result;
  }

  template <MonomialOrder O>
  std::vector<ModPoly> reduce() {
    const std::vector<std::uint32_t> order = sort_columns<O>();
    const std::uint32_t ncols = table_.size();
    std::vector<std::int32_t> pivot(ncols, kNone);
    for (std::size_t k = 0; k < rows_.size(); ++k)
      pivot[rows_[k].cols[0]] = static_cast<std::int32_t>(k);
    std::sort(todo_.begin(), todo_.end(),
              [](const Row& a, const Row& b) { return a.cols[0] < b.cols[0]; });

    const Reciprocal mod(p_);
    std::vector<std::uint64_t> acc(ncols, 0);
    std::vector<ModPoly> found;
    std::uint32_t ops = 0;
    for (const Row& row : todo_) {
      poll_mod();
      const std::uint64_t* coefs = basis_[row.poly].coefs.data();
      for (std::size_t k = 0; k < row.cols.size(); ++k) acc[row.cols[k]] = coefs[k];
      Row out{kOwn, {}, {}};
      eliminate<false>(acc, row.cols[0], row.cols.back(), pivot, mod, out, ops);
      if (out.cols.empty()) continue;
      const std::uint64_t inv = inv_mod(out.own[0], p_);
      for (auto& c : out.own) c = mod(c * inv);
      found.push_back(mod_poly_of(out, order));
      pivot[out.cols[0]] = static_cast<std::int32_t>(rows_.size());
      rows_.push_back(std::move(out));
    }
    return found;
  }

 private:
  // Renumbers the columns by decreasing monomial; returns the monomial id of
  // each column.
  template <MonomialOrder O>
  std::vector<std::uint32_t> sort_columns() {
    const std::uint32_t ncols = table_.size();
    std::vector<std::uint32_t> order(ncols);
    for (std::uint32_t i = 0; i < ncols; ++i) order[i] = i;
    const std::size_t n = r_.n;
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
      return cmp_in<O>(table_.at(a), table_.at(b), n) > 0;
    });
    std::vector<std::uint32_t> rank(ncols);
    for (std::uint32_t i = 0; i < ncols; ++i) rank[order[i]] = i;
    // Multiplication by a monomial keeps the order of terms, so the ranks of
    // a row's columns stay increasing.
    for (Row& row : rows_)
      for (std::uint32_t& c : row.cols) c = rank[c];
    for (Row& row : todo_)
      for (std::uint32_t& c : row.cols) c = rank[c];
    return order;
  }

  // Clears the accumulator over columns first … last (the last growing with
  // the pivots' tails): a nonzero entry with no pivot moves to `out`, one
  // with a pivot is cancelled by a multiple of the pivot's tail (pivots are
  // monic). Entries stay below p², each reduced once when reached.
  // `kOwnPivots`: every pivot met holds its own coefficients (the back
  // substitution's rewritten rows); else a pivot that is a basis multiple
  // reads the element's.
  template <bool kOwnPivots>
  void eliminate(std::vector<std::uint64_t>& acc, std::uint32_t first, std::uint32_t last,
                 const std::vector<std::int32_t>& pivot, const Reciprocal& mod, Row& out,
                 std::uint32_t& ops) {
    const std::uint64_t p = p_, p2 = p_ * p_;
    for (std::uint32_t c = first; c <= last; ++c) {
      if (acc[c] == 0) continue;
      const std::uint64_t v = mod(acc[c]);
      acc[c] = 0;
      if (v == 0) continue;
      if (pivot[c] == kNone) {
        out.cols.push_back(c);
        out.own.push_back(v);
        continue;
      }
      const Row& pr = rows_[static_cast<std::size_t>(pivot[c])];
      const std::uint64_t* pc = kOwnPivots || pr.poly == kOwn ? pr.own.data()
                                                              : basis_[pr.poly].coefs.data();
      const std::uint64_t f = p - v;
      const std::size_t len = pr.cols.size();
      for (std::size_t k = 1; k < len; ++k) {
        std::uint64_t& a = acc[pr.cols[k]];
        a += f * pc[k];
        if (a >= p2) a -= p2;
      }
      last = std::max(last, pr.cols[len - 1]);
      if ((ops += static_cast<std::uint32_t>(len)) > (1u << 16)) {
        ops = 0;
        poll_mod();
      }
    }
  }

  // A row's polynomial: its own coefficients, the monomials of its columns.
  ModPoly mod_poly_of(const Row& row, const std::vector<std::uint32_t>& order) const {
    const std::size_t w = r_.words();
    ModPoly g;
    g.coefs = row.own;
    g.exps.reserve(row.cols.size() * w);
    for (std::uint32_t c : row.cols) {
      const std::uint32_t* m = table_.at(order[c]);
      g.exps.insert(g.exps.end(), m, m + w);
    }
    return g;
  }

  std::uint32_t intern(const std::uint32_t* m, std::uint64_t h) {
    const std::uint32_t id = table_.intern(m, h);
    if (pivot_.size() < table_.size()) pivot_.resize(table_.size(), kNone);
    return id;
  }
  // shift · basis[g] (the shift's hash given), the pivot of column `lead`
  // when that has none yet.
  void add_multiple(std::uint32_t g, const Mono& shift, std::uint64_t shift_hash,
                    std::uint32_t lead) {
    const ModPoly& b = basis_[g];
    const std::uint64_t* hs = hashes_[g].data();
    entries_ += b.size();
    budget::poll_size(entries_);
    Row row{g, {}, {}};
    row.cols.resize(b.size());
    for (std::size_t t = 0; t < b.size(); ++t)
      row.cols[t] = table_.intern_product(b.mono(r_, t), shift.data(), hs[t] + shift_hash);
    if (pivot_.size() < table_.size()) pivot_.resize(table_.size(), kNone);
    if (pivot_[lead] == kNone) {
      pivot_[lead] = static_cast<std::int32_t>(rows_.size());
      rows_.push_back(std::move(row));
    } else {
      todo_.push_back(std::move(row));
    }
  }

  const Ring& r_;
  const std::vector<ModPoly>& basis_;
  const std::vector<std::uint64_t>& masks_;
  const std::vector<std::vector<std::uint64_t>>& hashes_;  // per basis term
  std::uint64_t p_;
  MonoTable& table_;
  Mono shift_;                       // the shift of a pair's multiple
  std::vector<std::int32_t> pivot_;  // per monomial id, during the build
  std::vector<Row> rows_;            // pivots
  std::vector<Row> todo_;            // rows to reduce
  std::vector<std::int32_t> element_row_;  // add_element's rows
  WordSet seen_;  // (lcm, element) of the pairs' multiples
  std::uint64_t entries_ = 0;
};

std::vector<ModPoly> reduce_step(Step& step, const Ring& r) {
  switch (r.order) {
    case MonomialOrder::Lex:
      return step.reduce<MonomialOrder::Lex>();
    case MonomialOrder::GrLex:
      return step.reduce<MonomialOrder::GrLex>();
    case MonomialOrder::GRevLex:
      break;
  }
  return step.reduce<MonomialOrder::GRevLex>();
}

// The reduced basis of a Gröbner basis: the elements whose leading
// monomial no other one divides (the last of equal ones), their tails
// reduced by each other in one matrix.
std::vector<ModPoly> reduced_basis(std::vector<ModPoly> basis, const Ring& r, std::uint64_t p) {
  const std::size_t w = r.words();
  std::vector<bool> redundant(basis.size(), false);
  for (std::size_t i = 0; i < basis.size(); ++i)
    for (std::size_t j = 0; j < basis.size() && !redundant[i]; ++j) {
      if (j == i || !Ring::divides(basis[j].lm(), basis[i].lm(), r.n)) continue;
      redundant[i] = j > i || !std::equal(basis[j].lm(), basis[j].lm() + w, basis[i].lm());
    }
  std::vector<ModPoly> minimal;
  for (std::size_t i = 0; i < basis.size(); ++i)
    if (!redundant[i]) minimal.push_back(std::move(basis[i]));
  std::vector<std::uint64_t> masks;
  std::vector<std::vector<std::uint64_t>> hashes;
  for (const ModPoly& g : minimal) {
    masks.push_back(exp_mask(g.lm(), r.n));
    hashes.push_back(term_hashes(g, r));
  }
  MonoTable table(r.words());
  Step step(r, minimal, masks, hashes, p, table);
  for (std::size_t g = 0; g < minimal.size(); ++g) step.add_element(static_cast<std::uint32_t>(g));
  step.preprocess();
  switch (r.order) {
    case MonomialOrder::Lex:
      return step.back_substitute<MonomialOrder::Lex>(minimal.size());
    case MonomialOrder::GrLex:
      return step.back_substitute<MonomialOrder::GrLex>(minimal.size());
    case MonomialOrder::GRevLex:
      break;
  }
  return step.back_substitute<MonomialOrder::GRevLex>(minimal.size());
}

}  // namespace

std::optional<std::vector<ModPoly>> f4_mod(const std::vector<Poly>& inputs, const Ring& r,
                                           std::uint64_t p) {
  auto start = inputs_mod(inputs, r, p);
  if (!start) return std::nullopt;
  const std::size_t w = r.words();
  std::vector<ModPoly> basis;
  std::vector<Mono> lms;
  std::vector<std::uint32_t> sugars;
  std::vector<std::uint64_t> masks;
  std::vector<std::vector<std::uint64_t>> hashes;
  std::vector<Pair> pending;
  PairScratch pair_scratch;
  auto append = [&](ModPoly m, std::uint32_t sugar) {
    const std::size_t row = basis.size();
    lms.emplace_back(m.lm(), m.lm() + w);
    sugars.push_back(sugar);
    masks.push_back(exp_mask(m.lm(), r.n));
    hashes.push_back(term_hashes(m, r));
    basis.push_back(std::move(m));
    update_pairs(lms, sugars, pending, row, r.n, pair_scratch);
  };
  std::size_t k = 0;
  for (const Poly& q : inputs) {
    if (q.empty()) continue;
    append(std::move((*start)[k++]), q.sugar(r));
  }
  MonoTable table(w);  // of every step in turn
  while (!pending.empty()) {
    poll_mod();
    std::uint32_t sugar = std::numeric_limits<std::uint32_t>::max();
    for (const Pair& pr : pending) sugar = std::min(sugar, pr.sugar);
    Step step(r, basis, masks, hashes, p, table);
    auto chosen = std::partition(pending.begin(), pending.end(),
                                 [&](const Pair& pr) { return pr.sugar != sugar; });
    for (auto it = chosen; it != pending.end(); ++it) step.add_pair(*it);
    pending.erase(chosen, pending.end());
    step.preprocess();
    std::vector<ModPoly> found = reduce_step(step, r);
    // The sugar of a new element is its degree, as in the Buchberger runs.
    for (ModPoly& g : found) {
      std::uint32_t d = 0;
      for (std::size_t i = 0; i < g.size(); ++i) d = std::max(d, g.mono(r, i)[0]);
      append(std::move(g), d);
    }
  }
  basis = reduced_basis(std::move(basis), r, p);
  std::sort(basis.begin(), basis.end(),
            [&](const ModPoly& a, const ModPoly& b) { return r.cmp(a.lm(), b.lm()) > 0; });
  return basis;
}

}  // namespace vortanix::groebner::packed
