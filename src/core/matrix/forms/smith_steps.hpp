#pragma once
// The Smith elimination shared by the integer and the Q[x] forms, over a ring
// adapter R (see smith.cpp and smith_poly.cpp). Private to those two sources.
//
// The form is defined level by level: eliminate row and column 0, recurse on
// the trailing block, then repair the divisibility of the diagonal. Each level
// only acts on its trailing block, from the left on U and from the right on V,
// so the same transforms come out of one pass that runs every level's
// elimination first and then every level's repair, last level first, on the
// full matrices: no copies of trailing blocks and no block products.
#include <cstddef>
#include <utility>
#include <vector>

namespace vortanix::smith_detail {

template <class T>
using Rows = std::vector<std::vector<T>>;

// Rows i and j become a·rowᵢ + b·rowⱼ and c·rowᵢ + d·rowⱼ, from column `from`.
template <class R, class T>
void combine_rows(Rows<T>& m, std::size_t i, std::size_t j, const T& a, const T& b, const T& c,
                  const T& d, std::size_t from = 0) {
  const std::size_t width = m.empty() ? 0 : m[0].size();
  for (std::size_t k = from; k < width; ++k) {
    T x = R::lin(a, m[i][k], b, m[j][k]);
    T y = R::lin(c, m[i][k], d, m[j][k]);
    m[i][k] = std::move(x);
    m[j][k] = std::move(y);
  }
}

// In every row from `from`, entries i and j become a·eᵢ + b·eⱼ and c·eᵢ + d·eⱼ.
template <class R, class T>
void combine_columns(Rows<T>& m, std::size_t i, std::size_t j, const T& a, const T& b, const T& c,
                     const T& d, std::size_t from = 0) {
  for (std::size_t k = from; k < m.size(); ++k) {
    auto& row = m[k];
    T x = R::lin(a, row[i], b, row[j]);
    T y = R::lin(c, row[i], d, row[j]);
    row[i] = std::move(x);
    row[j] = std::move(y);
  }
}

template <class T>
Rows<T> filled_diagonal(const T& fill, const T& diag, std::size_t n) {
  Rows<T> out(n, std::vector<T>(n, fill));
  for (std::size_t i = 0; i < n; ++i) out[i][i] = diag;
  return out;
}

template <class R, class T>
Rows<T> square_product(const Rows<T>& a, std::size_t n, const Rows<T>& b) {
  Rows<T> out(n, std::vector<T>(n, R::zero()));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t k = 0; k < a[i].size(); ++k) {
      if (R::is_zero(a[i][k])) continue;
      for (std::size_t j = 0; j < n; ++j) out[i][j] = R::lin(R::one(), out[i][j], a[i][k], b[k][j]);
    }
  return out;
}

template <class T>
struct Reduced {
  std::vector<T> d;
  Rows<T> u;
  Rows<T> v;
  Rows<T> u_inverse;  // kept only on request
};

template <class R, class T>
class SmithRun {
 public:
  SmithRun(Rows<T> a, std::size_t r, std::size_t c, bool keep_inverse)
      : a_(std::move(a)),
        r_(r),
        c_(c),
        u_(filled_diagonal(R::zero(), R::one(), r)),
        v_(filled_diagonal(R::zero(), R::one(), c)),
        keep_inverse_(keep_inverse) {
    if (keep_inverse_) u_inverse_ = u_;
  }

  Reduced<T> run() && {
    const std::size_t m = r_ < c_ ? r_ : c_;
    for (std::size_t l = 0; l < m; ++l) {
      place_pivot(l);
      eliminate(l);
      normalise(l);
    }
    std::vector<T> d;
    for (std::size_t l = m; l-- > 0;) assemble(l, d);
    return {std::move(d), std::move(u_), std::move(v_), std::move(u_inverse_)};
  }

 private:
  T& at(std::size_t i, std::size_t j) { return a_[i][j]; }

  void swap_rows(std::size_t l, std::size_t i) {
    std::swap(a_[l], a_[i]);
    std::swap(u_[l], u_[i]);
    if (keep_inverse_)
      for (auto& row : u_inverse_) std::swap(row[l], row[i]);
  }

  // U = E·U with E = [[a, b], [c, d]] on rows i, j; U⁻¹ = U⁻¹·E⁻¹ on its
  // columns. det E is a unit of the ring.
  void left_step(std::size_t i, std::size_t j, const T& a, const T& b, const T& c, const T& d) {
    combine_rows<R>(u_, i, j, a, b, c, d);
    if (!keep_inverse_) return;
    const T inv = R::unit_inverse(R::lin(a, d, R::neg(b), c));
    combine_columns<R>(u_inverse_, i, j, R::mul(inv, d), R::neg(R::mul(inv, c)),
                       R::neg(R::mul(inv, b)), R::mul(inv, a));
  }
  void swap_columns(std::size_t l, std::size_t j) {
    for (auto& row : a_) std::swap(row[l], row[j]);
    for (auto& row : v_) std::swap(row[l], row[j]);
  }
  // Rows of the working matrix above l are zero from column l on, and columns
  // left of l are zero from row l down: steps there change nothing.
  void row_step(std::size_t l, std::size_t i, const T& a, const T& b, const T& c, const T& d) {
    R::poll();
    combine_rows<R>(a_, l, i, a, b, c, d, l);
    left_step(l, i, a, b, c, d);
  }
  void column_step(std::size_t l, std::size_t j, const T& a, const T& b, const T& c, const T& d) {
    R::poll();
    combine_columns<R>(a_, l, j, a, b, c, d, l);
    combine_columns<R>(v_, l, j, a, b, c, d);
  }

  void place_pivot(std::size_t l) {
    for (std::size_t i = l; i < r_; ++i)
      if (!R::is_zero(at(i, l))) {
        if (i > l) swap_rows(l, i);
        return;
      }
    for (std::size_t j = l; j < c_; ++j)
      if (!R::is_zero(at(l, j))) {
        if (j > l) swap_columns(l, j);
        return;
      }
  }

  bool cross_is_clear(std::size_t l) {
    for (std::size_t i = l + 1; i < r_; ++i)
      if (!R::is_zero(at(i, l))) return false;
    for (std::size_t j = l + 1; j < c_; ++j)
      if (!R::is_zero(at(l, j))) return false;
    return true;
  }

  void eliminate(std::size_t l) {
    const T one = R::one();
    const T zero = R::zero();
    for (;;) {
      if (cross_is_clear(l) || R::is_zero(at(l, l))) return;
      for (std::size_t i = l + 1; i < r_; ++i) {
        if (R::is_zero(at(i, l))) continue;
        const T p = at(l, l);
        const T e = at(i, l);
        auto [q, exact] = R::divide(e, p);
        if (exact) {
          row_step(l, i, one, zero, R::neg(q), one);
        } else {
          auto [s, t, g] = R::gcdext(p, e);
          row_step(l, i, s, t, R::exact(e, g), R::neg(R::exact(p, g)));
        }
      }
      if (R::is_zero(at(l, l))) return;
      for (std::size_t j = l + 1; j < c_; ++j) {
        if (R::is_zero(at(l, j))) continue;
        const T p = at(l, l);
        const T e = at(l, j);
        auto [q, exact] = R::divide(e, p);
        if (exact) {
          column_step(l, j, one, zero, R::neg(q), one);
        } else {
          auto [s, t, g] = R::gcdext(p, e);
          column_step(l, j, s, t, R::exact(e, g), R::neg(R::exact(p, g)));
        }
      }
    }
  }

  // The pivot's row is zero apart from the pivot: scaling it is a row step.
  void normalise(std::size_t l) {
    if (R::is_zero(at(l, l))) return;
    if (auto k = R::normaliser(at(l, l))) {
      at(l, l) = R::mul(*k, at(l, l));
      for (auto& e : u_[l]) e = R::mul(*k, e);
      if (keep_inverse_) {
        const T inv = R::unit_inverse(*k);
        for (auto& row : u_inverse_) row[l] = R::mul(inv, row[l]);
      }
    }
  }

  // d holds the diagonal of the levels below l; on return, that of level l.
  void assemble(std::size_t l, std::vector<T>& d) {
    if (R::is_zero(at(l, l))) {
      d.push_back(R::zero());
      // The zero moves to the end: row l of U last, column l of V last
      // (and of U⁻¹, whose columns follow U's rows).
      if (r_ - l > 1) {
        auto first = std::move(u_[l]);
        for (std::size_t i = l; i + 1 < r_; ++i) u_[i] = std::move(u_[i + 1]);
        u_[r_ - 1] = std::move(first);
        if (keep_inverse_)
          for (auto& row : u_inverse_) rotate_to_end(row, l, r_);
      }
      if (c_ - l > 1)
        for (auto& row : v_) rotate_to_end(row, l, c_);
      return;
    }
    d.insert(d.begin(), at(l, l));
    repair(l, d);
  }

  // Turns diag(a, b) into diag(gcd, lcm) pair by pair until the chain holds.
  void repair(std::size_t l, std::vector<T>& d) {
    const T one = R::one();
    const T zero = R::zero();
    const T minus_one = R::neg(one);
    for (std::size_t k = 0; k + 1 < d.size(); ++k) {
      const T a = d[k];
      const T b = d[k + 1];
      if (R::is_zero(b) || R::divide(b, a).second) return;
      auto [s, t, g] = R::gcdext(a, b);
      const T a1 = R::exact(a, g);
      const T b1 = R::exact(b, g);
      const std::size_t i = l + k;
      R::poll();
      left_step(i, i + 1, one, zero, s, one);
      left_step(i, i + 1, one, R::neg(a1), zero, one);
      left_step(i, i + 1, zero, one, minus_one, zero);
      combine_columns<R>(v_, i, i + 1, one, t, zero, one);
      combine_columns<R>(v_, i, i + 1, one, zero, R::neg(b1), one);
      d[k] = std::move(g);
      d[k + 1] = R::mul(b, a1);
    }
  }

  static void rotate_to_end(std::vector<T>& row, std::size_t l, std::size_t n) {
    T first = std::move(row[l]);
    for (std::size_t j = l; j + 1 < n; ++j) row[j] = std::move(row[j + 1]);
    row[n - 1] = std::move(first);
  }

  Rows<T> a_;
  std::size_t r_;
  std::size_t c_;
  Rows<T> u_;
  Rows<T> v_;
  bool keep_inverse_;
  Rows<T> u_inverse_;
};

// (D, U, V) with U·A·V = diag(D), |D| = min(r, c).
// With keep_inverse, also U⁻¹, built by the inverse steps.
template <class R, class T>
Reduced<T> smith_reduce(Rows<T> a, std::size_t r, std::size_t c, bool keep_inverse = false) {
  return SmithRun<R, T>(std::move(a), r, c, keep_inverse).run();
}

}  // namespace vortanix::smith_detail
