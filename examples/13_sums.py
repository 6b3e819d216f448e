"""Sums and recurrences: closed forms by Gosper's algorithm, a classical
infinite sum, and a Zeilberger certificate that is checked again here."""
import vortanix

pool = vortanix.ExprPool()
k = pool.symbol("k")
n = pool.symbol("n", domain="positive")
one, oo = pool.integer(1), pool.pos_infinity()

# Gosper: a hypergeometric term with a hypergeometric antidifference.
print("Σ k² (k=1..n)       =", vortanix.sum_definite(k**2, k, one, n).value.display_unicode())
print("Σ k·k! (k=1..n)     =", vortanix.sum_definite(k * vortanix.gamma(k + 1), k, one, n).value.display_unicode())
print("Σ 1/k² (k=1..∞)     =", vortanix.sum_definite(k**-2, k, one, oo).value.display_unicode())

# Zeilberger: Σ_k binomial(n, k) satisfies a recurrence in n, with a certificate R.
binom = vortanix.gamma(n + 1) / (vortanix.gamma(k + 1) * vortanix.gamma(n - k + 1))
cert = vortanix.zeilberger(binom, n, k)
print("recurrence coefficients:", [str(c) for c in cert.coeffs], " boundary:", cert.boundary)
print("certificate R(n, k)   =", cert.certificate.display_unicode())

# Check it ourselves: with G = R·F, Σ_i a_i F(n+i, k) = G(n, k+1) - G(n, k).
F = lambda nn, kk: vortanix.subs(binom, {n: nn, k: kk})
G = lambda nn, kk: vortanix.subs(cert.certificate * binom, {n: nn, k: kk})
for nv, kv in [(5, 2), (7, 3), (9, 0)]:
    N, K = pool.integer(nv), pool.integer(kv)
    lhs = sum((c * F(N + i, K) for i, c in enumerate(cert.coeffs)), pool.integer(0))
    rhs = G(N, K + 1) - G(N, K)
    print(f"  n={nv}, k={kv}:", vortanix.simplify(lhs - rhs).value)
