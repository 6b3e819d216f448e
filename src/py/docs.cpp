/*
 * Supplies the documentation text of the module's Python classes from one table keyed by class
 * name. A request finds its row by a linear search, builds the text from signature and docstring
 * the first time, stores it in the row and returns a pointer into that stored string. Later
 * requests for the class get the same pointer, so it may be kept for as long as the table exists.
 * Both entry points share this path and differ only when the name has no row: one treats that as
 * an internal fault, the other reports it as an empty optional. Callers must hold the interpreter
 * lock, because the rows are filled in without any other synchronisation and a failure sets a
 * Python exception.
 */
#include "py/docs.hpp"

#include <Python.h>
#include <fmt/format.h>

#include <optional>
#include <string>

#include "core/kernel/fault.hpp"
#include "py/bind/bind.hpp"

namespace vortanix::py {

namespace {

// One class's documentation: three fixed views and one cached string. The views do not own their
// characters; they point at string literals, which live as long as the program, so a row must not
// be given a view of a temporary string. The rows are mutable only for the sake of `slot`, and
// since the array never grows or moves, a pointer into a row stays good.
struct ClassDocRow {
  // The lookup key, and also the first word of the text when there is a signature. It has to equal
  // the Python class name exactly: CPython recognises a signature in a type's doc only when the
  // text starts with the type's own name followed by the opening parenthesis.
  std::string_view name;
  std::string_view signature;  // empty: none
  std::string_view docstring;  // empty: undocumented
  // The finished text, absent until the first request. An absent slot and an empty string differ:
  // absent means not built yet, while empty means built from a row with neither signature nor
  // docstring, such as "Expr". Without the optional, such a row would be built again at each
  // request.
  std::optional<std::string> slot;
};

// One row per class of the module, in registration order, keyed by name: a
// class takes its row when its type object is made, whichever file binds it.
// The slot text is built once, under the interpreter lock, so the first
// stored text is the one every caller sees.
ClassDocRow kRows[] = {
    {"EgraphConfig",
     "(shrink_iters=5, explore_iters=3, const_fold_iters=3, node_limit=None, iter_limit=None, "
     "include_trig_rules=True, include_log_exp_rules=True, disjoint_schedule=True)",
     "Python-visible configuration for the e-graph simplifier.\n"
     "\n"
     "All arguments are keyword-only and take the defaults of the e-graph engine's\n"
     "own configuration, as the signature shows.\n"
     "\n"
     "Raises `TypeError` for an argument of the wrong type and `OverflowError` for a negative\n"
     "count.\n"
     "\n"
     ">>> c = vx.EgraphConfig(explore_iters=5, include_trig_rules=False)\n"
     ">>> c.explore_iters, c.shrink_iters, c.include_trig_rules\n"
     "(5, 5, False)",
     {}},
    {"ParallelRischResult",
     "",
     "The result of a Risch–Norman (parallel Risch) attempt, returned by\n"
     ":func:`vortanix.experimental.integrate_parallel_risch`.\n"
     "\n"
     "**A declined result is not a non-elementarity verdict.**\n"
     "\n"
     "It is in exactly one of two states: **solved**, carrying an antiderivative that\n"
     "passed verification, or **declined**, carrying a human-readable reason. The\n"
     "caller must not infer non-elementarity from a declined result: ``exp(x**2)``\n"
     "(non-elementary) and ``1/(x**2+1)`` (an arctangent, which needs a constant field\n"
     "larger than ℚ) both come back declined.\n"
     "\n"
     ">>> r = vx.integrate_parallel_risch(x * vx.exp(x), x)\n"
     ">>> r.solved, r.verification, r.antiderivative()\n"
     "(True, 'exact', ((x * exp(x)) + (exp(x) * -1)))\n"
     ">>> vx.integrate_parallel_risch(vx.exp(x**2), x).solved\n"
     "False",
     {}},
    {"AsymptoticReport",
     "",
     "An asymptotic expansion together with the evidence for it.\n"
     "\n"
     "``terms`` is ordered most significant first, so the claim is\n"
     "``f ~ terms[0] + terms[1] + …``. The other fields say which hypotheses were\n"
     "checked mechanically and which were assumed, and how the truncated expansion\n"
     "compared with an independently computed reference.\n"
     "\n"
     ">>> r = vx.coefficient_asymptotics(1 / (1 - 2 * z), z, n)\n"
     ">>> r.terms, r.rigor\n"
     "([2^n], 'numerically_consistent')",
     {}},
    {"ZeilbergerCertificate",
     "",
     "A **verified** Zeilberger certificate, returned by :func:`vortanix.zeilberger`.\n"
     "\n"
     "It holds the recurrence coefficients ``a_0(n) … a_J(n)`` and the rational\n"
     "certificate ``R(n, k)`` with\n"
     "``Σ_i a_i(n)·F(n+i, k) = G(n, k+1) − G(n, k)``, ``G = R·F``, re-checked as an\n"
     "exact identity in ``Q(n)(k)`` before the object exists.\n"
     "\n"
     "The identity is one in ``k`` only. The recurrence for the sum over ``limits``\n"
     "is decided separately and reported by ``boundary``: ``\"vanishes\"`` (the\n"
     "homogeneous recurrence is proved), ``\"nonzero\"`` (the inhomogeneous recurrence\n"
     "with right-hand side ``boundary_rhs`` is proved) or ``\"unknown\"`` (nothing\n"
     "follows; ``boundary_reason`` says what stopped the proof).\n"
     "\n"
     "Example: for ``Σ_{k=0}^{n} C(n,k)/(k+1)`` the certificate is valid but the\n"
     "homogeneous recurrence is false; the true relation is\n"
     "``(n+2)·S(n+1) − (2n+2)·S(n) = 1``.\n"
     "\n"
     ">>> c = vx.zeilberger(pool.func(\"binomial\", [n, k]), n, k)\n"
     ">>> c.coeffs, c.boundary  # -2·S(n) + S(n+1) = 0 for S(n) = 2**n\n"
     "([-2, 1], 'vanishes')",
     {}},
    {"QZeilbergerCertificate",
     "",
     "A **verified** ``q``-Zeilberger certificate, from\n"
     ":func:`vortanix.experimental.q_zeilberger`.\n"
     "\n"
     "The ``q``-analogue of :class:`vortanix.ZeilbergerCertificate`, re-checked\n"
     "exactly in ``Q(q)(q**n)(q**k)``. ``boundary`` is two-valued: ``\"vanishes\"``\n"
     "(over the proved ``support`` window) or ``\"unknown\"``; there is no\n"
     "``\"nonzero\"`` arm. ``q`` is treated as transcendental, and a verdict does not\n"
     "license specialising ``q`` to a root of unity.\n"
     "\n"
     ">>> q = pool.symbol(\"q\")\n"
     ">>> c = vx.q_zeilberger(pool.func(\"qbinomial\", [n, k]), q, n, k)\n"
     ">>> c.order, c.boundary\n"
     "(2, 'vanishes')",
     {}},
    {"QRootOfUnitySpecialization",
     "",
     "The verdict on specialising a ``q``-Zeilberger certificate at a primitive\n"
     "root of unity, from\n"
     ":meth:`vortanix.QZeilbergerCertificate.specialize_at_root_of_unity`.\n"
     "\n"
     "``status`` is ``\"specializes\"`` (every ``a_i(q**n)`` and ``S(n+i)`` has\n"
     "non-negative ``Φ_d``-adic valuation and the specialised recurrence was\n"
     "re-checked in exact cyclotomic arithmetic), ``\"obstructed\"`` (a pole at\n"
     "``ζ_d`` was exhibited; no specialised value is offered; this is not a proof\n"
     "that the specialised identity is false) or ``\"unknown\"``. It also reports\n"
     "``is_vacuous`` (every coefficient vanished, so the recurrence reads 0 = 0),\n"
     "``leading_coefficient_survives`` and ``support_shrinks``; ``sum_valuation`` is\n"
     "the exact integer ``v`` with ``Φ_d(q)**v`` dividing ``S(n)`` and\n"
     "``Φ_d(q)**(v+1)`` not.\n"
     "\n"
     ">>> q = pool.symbol(\"q\")\n"
     ">>> c = vx.q_zeilberger(pool.func(\"qbinomial\", [n, k]), q, n, k)\n"
     ">>> s = c.specialize_at_root_of_unity(3, 1)\n"
     ">>> s.status, s.specializes\n"
     "('specializes', True)",
     {}},
    {"Telescoping2dCertificate",
     "",
     "A **verified** double-sum creative-telescoping certificate, returned by\n"
     ":func:`vortanix.experimental.telescope2d`.\n"
     "\n"
     "Coefficients ``a_0(n) … a_J(n)`` and two certificates ``cert1``, ``cert2``\n"
     "with ``Σ_i a_i(n)·F(n+i,j,k) = Δ_j G_1 + Δ_k G_2``, re-checked exactly in\n"
     "``Q(n,j,k)``. The double sum over a rectangle is decided separately by\n"
     "``boundary_status``, with the same three verdicts as\n"
     ":class:`vortanix.ZeilbergerCertificate`. Scoped to proper hypergeometric\n"
     "terms and constant rectangles only.\n"
     "\n"
     ">>> a, b = pool.symbol(\"a\"), pool.symbol(\"b\")\n"
     ">>> term = pool.func(\"binomial\", [n, a]) * pool.func(\"binomial\", [n, b])\n"
     ">>> c = vx.telescope2d(term, n, a, b)\n"
     ">>> c.order, c.coeffs  # the double sum 4**n: 4·S(n) − S(n+1) = 0\n"
     "(1, [4, -1])",
     {}},
    {"TelescopingMdCertificate",
     "",
     "A **verified** `m`-bound-index creative-telescoping certificate, returned\n"
     "by :func:`vortanix.experimental.telescope_md`.\n"
     "\n"
     "The ``m``-index generalisation (``m = 2`` is\n"
     ":class:`vortanix.Telescoping2dCertificate`, still returned by ``telescope2d``):\n"
     "``m`` certificates ``c_1 … c_m`` with\n"
     "``Σ_i a_i(n)·F(n+i,x) = Σ_t Δ_t(c_t·F)``. Resource ceilings\n"
     "(``MAX_ANSATZ_UNKNOWNS``, ``MAX_CUMULATIVE_LARGE_PROBE_UNKNOWNS``) make a\n"
     "search without a certificate in reach a fast refusal.\n"
     "\n"
     ">>> a, b = pool.symbol(\"a\"), pool.symbol(\"b\")\n"
     ">>> term = pool.func(\"binomial\", [n, a]) * pool.func(\"binomial\", [n, b])\n"
     ">>> c = vx.telescope_md(term, n, [a, b])\n"
     ">>> c.order, c.coeffs(), len(c.certs())\n"
     "(1, [4, -1], 2)",
     {}},
    {"ModularRecurrence",
     "(coeffs, initial, *, rhs=None, start=0)",
     "A P-recursive recurrence prepared for evaluation modulo prime powers.\n"
     "\n"
     "It holds ``Σ_{i=0}^{J} a_i(n)·S(n+i) = b(n)`` with integer polynomial\n"
     "coefficients and the ``J`` initial values ``S(start) … S(start+J−1)``; nothing\n"
     "about the prime is fixed at construction. ``coeffs[i]`` lists ``a_i`` lowest\n"
     "degree first. The class checks that the recurrence is well formed and that\n"
     "every forward step is determined p-adically, not that the user's sequence\n"
     "satisfies it.\n"
     "\n"
     "Example: the Apéry recurrence with ``coeffs``\n"
     "``[[1, 3, 3, 1], [-117, -231, -153, -34], [8, 12, 6, 1]]`` and ``initial``\n"
     "``[1, 5]`` gives 1 for ``value_mod(12, 13, 3)`` and for\n"
     "``value_mod(10006, 10007, 3)``.\n"
     "\n"
     "The constructor raises `HolonomicError` (E-HOLO-004) for a malformed recurrence (a zero\n"
     "leading coefficient, a wrong number of initial values) and `TypeError` for a\n"
     "coefficient that is not an integer.\n"
     "\n"
     ">>> r = vx.ModularRecurrence([[-1, -1], [1]], [1])  # S(n+1) = (n+1)·S(n): n!\n"
     ">>> r.values_mod([3, 4, 5], 7, 1)\n"
     "[6, 3, 1]",
     {}},
    {"ModularEvaluation",
     "",
     "The result of evaluating a :class:`vortanix.ModularRecurrence`, with the\n"
     "steps that needed care.\n"
     "\n"
     "``singular_indices`` lists the steps where the leading coefficient was not a\n"
     "unit mod ``p`` and the working precision absorbed the loss.\n"
     "\n"
     ">>> r = vx.ModularRecurrence([[-1, -1], [1]], [1])\n"
     ">>> e = r.evaluate([5, 10], 7, 1)\n"
     ">>> e.residues(), e.singular_indices()\n"
     "([1, 0], [])",
     {}},
    {"RecurrenceAsymptotics",
     "",
     "Asymptotics of a P-recursive sequence, read off its recurrence.\n"
     "\n"
     "Returned by :func:`vortanix.experimental.asymptotics_from_recurrence`. The\n"
     "derived quantities (``growth_rate``, ``polynomial_exponent``, ``roots``,\n"
     "``verdict``, and their exact forms ``growth_rate_exact`` and\n"
     "``polynomial_exponent_exact`` when the root is rational) depend only on the\n"
     "coefficient polynomials (Poincaré–Perron). Only ``connection_constant`` is\n"
     "fitted numerically, with ``connection_constant_converged`` and\n"
     "``connection_constant_drift``. ``evidence`` returns both halves as a dict and\n"
     "``report`` an :class:`vortanix.AsymptoticReport`.\n"
     "\n"
     ">>> r = vx.asymptotics_from_recurrence([-(4*n + 2), n + 2], n)  # the Catalan numbers\n"
     ">>> r.growth_rate_exact, r.polynomial_exponent_exact\n"
     "(4, -3/2)",
     {}},
    {"Fps",
     "",
     "Lazy formal power series `∑ aₙ xⁿ` over ℚ with memoized coefficients\n"
     "\n"
     "Exact-rational only: coefficients are Python ``int`` or\n"
     "``fractions.Fraction``. A series built from an expression\n"
     "(:meth:`Fps.from_expr`) is taken to a finite order at construction: asking\n"
     "for a coefficient at or past that order, directly or through a series built\n"
     "on it, raises ValueError naming the order (pass a larger order for deeper\n"
     "work). All other constructors and operations stay lazy. A series belongs to\n"
     "the thread that made it.\n"
     "\n"
     ">>> e = vx.Fps.exp_series()\n"
     ">>> e.coeffs(5)\n"
     "[1, 1, Fraction(1, 2), Fraction(1, 6), Fraction(1, 24)]\n"
     ">>> e.derivative().coeff(3)\n"
     "Fraction(1, 6)",
     {}},
    {"Domain",
     "",
     "Python-visible symbol domain (matches :class:`vortanix_core::kernel::Domain`).",
     {}},
    {"ExprPool", "()", "", {}},
    {"Expr", "", "", {}},
    {"EvaluationResult",
     "",
     "Structured result returned by the unified evaluator (stable top-level).\n"
     "\n"
     ">>> r = vx.evaluate(x / 2, {x: 3})\n"
     ">>> r.status, r.value\n"
     "('ok', Fraction(3, 2))",
     {}},
    {"Assumptions",
     "(pool)",
     "Pool-scoped assumptions for conservative simplification (stable top-level).",
     {}},
    {"DerivedResult", "", "", {}},
    {"Series", "", "", {}},
    {"UniPoly", "", "", {}},
    {"MultiPoly", "", "", {}},
    {"UniPolyFactorization", "", "", {}},
    {"MultiPolyFactorization", "", "", {}},
    {"UniPolyFactorModP", "", "", {}},
    {"RationalFunction", "(numer, denom)", "", {}},
    {"RewriteRule", "", "", {}},
    {"Matrix", "(rows)", "", {}},
    {"ODE",
     "(state_vars, rhs, time_var)",
     "Symbolic system of first-order ordinary differential equations.\n"
     "\n"
     "The system ``d(state_vars)/dt = rhs`` driven by ``time_var``: ``state_vars`` is\n"
     "a list of :class:`Expr`, ``rhs`` one expression per state variable.\n"
     "\n"
     "The constructor raises `OdeError` (E-ODE-001 when the counts differ, E-ODE-004 for a\n"
     "state that is not a symbol or is listed twice) and `PoolError` for a mix of pools.\n"
     "\n"
     ">>> ode = vx.ODE([x, y], [y, -x], t)\n"
     ">>> ode.state_vars(), ode.rhs()\n"
     "([x, y], [y, (x * -1)])",
     {}},
    {"OdeTrajectory",
     "",
     "Sampled ODE trajectory returned by :func:`ode_integrate_rk4` and\n"
     "the other fixed- and adaptive-step integrators.\n"
     "\n"
     "``t`` holds the time points (accepted steps + 1 of them, ``t_start``\n"
     "included) and ``y`` the states (``y[i][j]`` is state ``j`` at ``t[i]``);\n"
     "``t_final()`` and ``y_final()`` return the last point, or None.\n"
     "\n"
     ">>> tr = vx.ode_integrate_rk4(vx.ODE([x, y], [y, -x], t), [1.0, 0.0], 0.0, 1.0, h=0.01)\n"
     ">>> len(tr.t), tr.t_final\n"
     "(101, 1.0)\n"
     ">>> [round(v, 6) for v in tr.y_final()]  # cos(1), -sin(1)\n"
     "[0.540302, -0.841471]",
     {}},
    {"DAE",
     "",
     "Symbolic differential-algebraic equation system.\n"
     "\n"
     "Implicit equations ``F(t, variables, derivatives) = 0`` built by ``DAE.new``\n"
     "from ``equations``, ``variables``, ``derivatives`` and ``time_var``. Attributes\n"
     "``n_equations``, ``n_variables``, ``time_var`` and ``index`` (set by\n"
     "``pantelides`` on the DAE it returns, None before index reduction).\n"
     "\n"
     "``DAE.new`` raises `ValueError` when the variables and derivatives do not pair up, and\n"
     "`PoolError` for a mix of pools.\n"
     "\n"
     ">>> dx = pool.symbol(\"dx\")\n"
     ">>> d = vx.DAE.new([dx - x], [x], [dx], t)\n"
     ">>> d.n_equations, d.index\n"
     "(1, None)",
     {}},
    {"Port", "", "", {}},
    {"Component",
     "",
     "A physical component (resistor, capacitor, voltage source, …) with named\n"
     "ports.\n"
     "\n"
     "Components made by ``resistor``, ``capacitor`` and ``voltage_source`` are\n"
     "added to an :class:`AcausalSystem` with ``add_component`` and wired with\n"
     "``connect`` through their :class:`Port` objects (potential and flow pairs).\n"
     "\n"
     ">>> c = vx.resistor(\"R1\", pool.integer(10))[\"component\"]\n"
     ">>> c.name, c.n_ports, [p.name for p in c.ports()]\n"
     "('R1', 2, ['R1.p', 'R1.n'])",
     {}},
    {"AcausalSystem",
     "(pool)",
     "Acausal component-based modelling system.\n"
     "\n"
     "Components are added with ``add_component``, wired with ``connect`` through\n"
     "their ports (potential and flow pairs), and ``flatten(t)`` turns the network\n"
     "into an equivalent :class:`DAE`.\n"
     "\n"
     "The constructor takes the `ExprPool` of the components (`TypeError` otherwise).\n"
     "\n"
     ">>> s = vx.AcausalSystem(pool)\n"
     ">>> v = vx.voltage_source(\"V1\", pool.integer(5))[\"component\"]\n"
     ">>> r = vx.resistor(\"R1\", pool.integer(10))[\"component\"]\n"
     ">>> s.add_component(v)\n"
     ">>> s.add_component(r)\n"
     ">>> s.connect(v.port(\"V1.p\"), r.port(\"R1.p\"))\n"
     ">>> s.connect(v.port(\"V1.n\"), r.port(\"R1.n\"))\n"
     ">>> d = s.flatten(t)\n"
     ">>> d.n_equations, d.n_variables\n"
     "(6, 8)",
     {}},
    {"SensitivitySystem", "", "", {}},
    {"Event", "", "", {}},
    {"HybridODE",
     "",
     "Ordinary differential equation system with discrete events.\n"
     "\n"
     "A continuous :class:`ODE` plus a list of :class:`Event` objects, each with a guard\n"
     "and a reset map applied when the guard crosses zero; built by\n"
     "``HybridODE.new(ode)`` and ``add_event(event)``. Attribute ``n_events``.\n"
     "\n"
     ">>> v = pool.symbol(\"v\")\n"
     ">>> h = vx.HybridODE.new(vx.ODE([y, v], [v, pool.integer(-10)], t))\n"
     ">>> bounce = vx.Event.new(\"bounce\", y, [(v, pool.rational(-4, 5) * v)])\n"
     ">>> h.add_event(bounce).n_events\n"
     "1",
     {}},
    {"CompiledFn", "", "", {}},
    {"CompileCache",
     "()",
     "Content-addressed cache of JIT-compiled functions.\n"
     "\n"
     "Keyed by the hash-consed expression id: the first ``compile`` of an\n"
     "expression with its inputs compiles, later calls with the same expression and\n"
     "inputs return the same :class:`CompiledFn` in constant time. ``stats()`` gives\n"
     "a dict with the keys ``'len'``, ``'compiles'``, ``'hits'`` and ``'hit_rate'``.\n"
     "\n"
     ">>> c = vx.CompileCache()\n"
     ">>> f = c.compile(x * y, [x, y])\n"
     ">>> g = c.compile(x * y, [x, y])\n"
     ">>> c.stats()[\"compiles\"], c.stats()[\"hits\"], g([2.0, 3.0])\n"
     "(1.0, 1.0, 6.0)",
     {}},
    {"ArbBall", "(mid, rad=0.0, prec=128)", "", {}},
    {"PrimitiveRegistry", "()", "Python-visible wrapper around [`PrimitiveRegistry`].", {}},
    {"Enclosure",
     "",
     "A **rigorous** enclosure: the true value is guaranteed to lie in\n"
     "``[lower, upper]``.\n"
     "\n"
     "Returned by :func:`vortanix.bound_on_box` and\n"
     ":func:`vortanix.verified_integral`. The bound may be wide but is never wrong;\n"
     "``budget_exhausted`` says whether it is as tight as requested.\n"
     "\n"
     ">>> e = vx.verified_integral(x**2, x, 0.0, 1.0)\n"
     ">>> e.contains(1/3), e.budget_exhausted\n"
     "(True, False)",
     {}},
    {"BoundsSupport",
     "",
     "Whether the validated-bounds subsystem can bound an expression at all.\n"
     "\n"
     "Returned by :func:`vortanix.bounds_supported`; truthy exactly when every\n"
     "construct of the expression has a rigorous Taylor-model rule. ``supported`` is\n"
     "the verdict (equal to the truth value), ``blocker`` the first construct\n"
     "without a rule (such as ``\"function `bessel_j0`\"``) or None, ``functions``\n"
     "every function without a rule, sorted (empty when supported, and possibly\n"
     "empty when not, if the blocker is a node kind), and ``detail`` one sentence.\n"
     "\n"
     ">>> s = vx.bounds_supported(vx.exp(x))\n"
     ">>> bool(s), s.blocker, s.functions\n"
     "(True, None, [])",
     {}},
    {"PositivityCertificate",
     "",
     "An exact, re-checkable proof that a polynomial is non-negative.\n"
     "\n"
     "Returned by :func:`vortanix.sos_decompose` and :func:`vortanix.prove_nonneg`.\n"
     "The identity was re-expanded and compared with the target exactly before the\n"
     "object exists; ``verify`` re-runs that check on demand.\n"
     "\n"
     ">>> c = vx.sos_decompose(x**2 - 2*x + 1, [x])\n"
     ">>> c.kind, c.identity, c.verify()\n"
     "('sos', 'x^2 + -2*x + 1 = (-1*x + 1)^2', True)",
     {}},
    {"GbPoly",
     "",
     "A sparse multivariate polynomial over ℚ, as used by the Gröbner machinery.\n"
     "\n"
     "It stores exponent vectors, not names; polynomials handed out by the module\n"
     "carry their variable list (``variables``), so ``to_expr`` normally takes no\n"
     "argument. Attributes ``is_zero``, ``n_vars`` and ``n_terms``.\n"
     "\n"
     ">>> p = vx.expr_to_gbpoly(x*y - 1, [x, y])\n"
     ">>> p.n_terms, p.to_expr()\n"
     "(2, ((x * y) + -1))",
     {}},
    {"GroebnerBasis",
     "",
     "A computed Gröbner basis for a polynomial ideal.\n"
     "\n"
     "A sequence (``len()``, integer indexing, iteration) of :class:`GbPoly`\n"
     "generators, built by ``GroebnerBasis.compute`` from polynomials and variables;\n"
     "``to_exprs`` reads them back. Attribute ``order``: one of ``\"lex\"``,\n"
     "``\"grlex\"``, ``\"grevlex\"``.\n"
     "\n"
     ">>> g = vx.GroebnerBasis.compute([x**2 - y, x*y - 1], [x, y])\n"
     ">>> g.to_exprs()\n"
     "[(-1 + y^3), (x + (-1 * y^2))]\n"
     ">>> g.contains(x**3 - 1)\n"
     "True",
     {}},
    {"ParametricGbPoly",
     "",
     "A polynomial in the ring variables whose coefficients are rational\n"
     "functions of the parameters.\n"
     "\n"
     "Exponent slots name the variables only; the parameters live in the\n"
     "coefficients. Attributes ``is_zero``, ``n_vars``, ``n_params`` and\n"
     "``n_terms``.\n"
     "\n"
     ">>> a = pool.symbol(\"a\")\n"
     ">>> p = vx.GroebnerBasis.compute([a*x - 1], [x], params=[a])[0]\n"
     ">>> p.n_vars, p.n_params, p.n_terms\n"
     "(1, 1, 2)",
     {}},
    {"ParametricGroebnerBasis",
     "",
     "A Gröbner basis computed with the parameters in the **coefficient field**.\n"
     "\n"
     "Returned by ``GroebnerBasis.compute`` with a ``params`` list: the parameters\n"
     "lie in ``Q(params)``, never in the monomial order. The result is generic:\n"
     "``conditions`` lists the polynomials whose non-vanishing was assumed, the basis\n"
     "holds exactly where none vanishes, and ``specialize`` refuses elsewhere rather\n"
     "than return something that is not a basis. Attributes ``order`` and\n"
     "``n_params``.\n"
     "\n"
     ">>> a = pool.symbol(\"a\")\n"
     ">>> g = vx.GroebnerBasis.compute([a*x - 1], [x], params=[a])\n"
     ">>> g.to_exprs(), g.conditions()  # valid wherever a != 0\n"
     "([(x + (-1 * a^-1))], [a])",
     {}},
    {"RosenfeldGroebnerResult",
     "",
     "V2-13 — result of Rosenfeld–Gröbner-style differential elimination.\n"
     "\n"
     "Returned by :func:`rosenfeld_groebner`; the relations are in\n"
     "``final_basis()``. ``consistent`` is False exactly when the unit ideal was\n"
     "reached; ``truncated`` is True when prolongation stopped at\n"
     "``max_prolong_rounds`` rather than by saturation (the basis is then sound but\n"
     "may be incomplete); ``prolongation_rounds`` counts the rounds that added\n"
     "relations.\n"
     "\n"
     ">>> dx = pool.symbol(\"dx\")\n"
     ">>> r = vx.rosenfeld_groebner(vx.DAE.new([dx - x], [x], [dx], t), max_prolong_rounds=1)\n"
     ">>> r.consistent, r.truncated\n"
     "(True, True)",
     {}},
    {"DaeIndexReduction", "", "", {}},
    {"PrimaryComponent", "", "", {}},
    {"RegularChain",
     "",
     "One triangular component of a decomposition, as returned by\n"
     ":func:`triangularize`.\n"
     "\n"
     "Its polynomials are :class:`GbPoly` objects carrying the variable order of the call.\n"
     "\n"
     ">>> [c.to_exprs() for c in vx.triangularize([x**2 - 1, x*y - 1], [x, y])]\n"
     "[[(x + (y * -1)), (y + -1)], [(x + (y * -1)), (y + 1)]]",
     {}},
    {"CertifiedSolution",
     "",
     "One homotopy endpoint with optional Smale diagnostics.\n"
     "\n"
     ">>> [(s.smale_certified, s.coordinates) for s in vx.solve_numerical([x**2 - 2], [x])]\n"
     "[(True, [-1.4142135623730951]), (True, [1.4142135623730951])]",
     {}},
    {"DiophantineSolution",
     "",
     "Result of [`diophantine`](py_diophantine): a parametric linear family,\n"
     "a finite list of integer points, or a Pell-type description.\n"
     "\n"
     "For kind \"parametric_linear\", ``families`` lists every family [x(t), y(t)] whose\n"
     "union is the solution set (the two lines of a homogeneous quadratic such as\n"
     "x² − 4y², or the one family of a linear equation); ``parametric`` is the first.\n"
     "For kind \"pell_generalized\", ``pell_classes`` holds one solution of each class;\n"
     "every pair is (x, y) in the order of the variables given.\n"
     "\n"
     ">>> s = vx.diophantine(x**2 + y**2 - 5, [x, y])\n"
     ">>> s.kind, s.points  # the points with x, y >= 0\n"
     "('finite', [[1, 2], [2, 1]])",
     {}},
    {"RootInterval",
     "",
     "A closed rational interval `[lo, hi]` isolating exactly one real root.\n"
     "\n"
     "For an exact rational root ``r``, ``lo == hi == r``.\n"
     "\n"
     ">>> [(r.lo, r.hi) for r in vx.real_roots(x**2 - 2, x)]\n"
     "[(-2.0, -1.0), (1.0, 2.0)]\n"
     ">>> vx.real_roots(x - 3, x)[0].lo_exact()\n"
     "('3', '1')",
     {}},
    {"MultiPolyFp", "", "", {}},
    {"DirichletChi",
     "(conductor:int)",
     "Quadratic Dirichlet character modulo an odd square-free conductor \\(q \\ge 3\\).\n"
     "\n"
     "It matches the Jacobi symbol ``(· | q)`` on residues coprime to ``q`` and is\n"
     "0 otherwise.\n"
     "\n"
     "The constructor raises `NumberTheoryError` (E-NT-002) for a conductor that is even,\n"
     "below 3 or not square-free, and E-NT-001 for a string that is not a decimal integer.\n"
     "\n"
     ">>> chi = vx.DirichletChi(5)\n"
     ">>> [chi.eval(a) for a in range(6)]  # the Legendre symbol (a | 5)\n"
     "[0, 1, -1, -1, 1, 0]",
     {}},
};

// Finds the row of a class by exact, case-sensitive comparison, so "Expr" does not stop at
// "ExprPool", and "UniPoly" does not match "UniPolyFactorization". The scan is linear, which is
// enough for a table this small that is consulted when a type object is made. The result is a
// non-const pointer because slot_text writes the cached text through it. The name is only
// compared, never kept, so the caller's string may go away after the call.
ClassDocRow* find_row(std::string_view class_name) {
  // Iterating by reference matters: the address returned must be that of the table's own row. With
  // a copy, the pointer would dangle as soon as the loop ended, and a text stored through it would
  // be lost. Should a name ever appear twice, the first row wins and the later one is never
  // reached.
  for (ClassDocRow& row : kRows)
    if (row.name == class_name) return &row;
  // An unknown name is not an error at this level; the two public functions decide what it means.
  return nullptr;
}

// Returns the text for one row, building it on the first call, or nullptr when the row has nothing
// to say. The characters belong to the row, so the caller must not free them. If the text is
// refused, a Python exception is set and ErrorSet is thrown; nothing has been stored by then, so a
// later call starts over from the same state.
const char* slot_text(ClassDocRow& row) {
  // Tests whether a text was built, not whether it has content. For "Series", whose signature and
  // docstring are both empty, the first call stores an empty string, and the second call skips
  // this block and goes straight to the return.
  if (!row.slot) {
    // With no signature the docstring is used as it stands. Otherwise the text takes the form that
    // CPython splits into __text_signature__ and __doc__: name and signature, a line holding only
    // "--", an empty line, then the docstring. "Assumptions" with "(pool)" thus begins
    // "Assumptions(pool)\n--\n\nPool-scoped". The separator has to be kept to the character, or
    // the signature line would show up as part of the documentation. A row with a signature and no
    // docstring, such as "Matrix", still gives a text that is not empty.
    std::string text = row.signature.empty()
                           ? std::string(row.docstring)
                           : fmt::format("{}{}\n--\n\n{}", row.name, row.signature, row.docstring);
    // The result is handed out as a C string, whose reader stops at the first nul. The std::string
    // knows its full length, so the search covers the whole text, and it has to happen here, while
    // that length is still at hand and before anything is stored.
    if (text.find('\0') != std::string::npos) {
      // The Python exception must be set before the throw: ErrorSet carries no message and only
      // says that the interpreter already holds the error. This call is one reason why the
      // function needs the interpreter lock.
      PyErr_SetString(PyExc_ValueError, "class doc cannot contain nul bytes");
      // Leaving by exception keeps a refused text apart from the nullptr returned below, which
      // means that the class has no documentation and is not a failure.
      throw ErrorSet{};
    }
    // Stores only into a slot that is still absent. Assigning over an existing string could free
    // or overwrite the buffer that an earlier caller still points to, so the first text stored
    // must remain and a second one is dropped. The text moves in, and from here on only `row.slot`
    // may be read, not `text`. Code that resets or edits a slot later would break the pointers
    // already given out.
    if (!row.slot) row.slot = std::move(text);
  }
  // The slot is filled on every path that gets this far, so it can be read without another test.
  // An empty text becomes nullptr, which lets the caller tell "no documentation" from a text:
  // "Expr" gives nullptr, while "ExprPool" gives "ExprPool()\n--\n\n", because its signature alone
  // makes the text non-empty. The pointer refers to the string inside the row, not to a local
  // copy, and so outlives this call.
  return row.slot->empty() ? nullptr : row.slot->c_str();
}

}  // namespace

// For classes that are required to have a row. The result may still be nullptr, when the row
// exists but both its texts are empty, so a caller has to accept that value. A new class
// documented through this function needs its row in the table first, if only one with empty texts
// as for "Port".
const char* class_doc(std::string_view class_name) {
  // The row is passed by reference so that the text is cached in the table itself. An ErrorSet
  // from slot_text passes through to the caller, with the Python exception already set.
  if (ClassDocRow* row = find_row(class_name)) return slot_text(*row);
  // A missing row is a mistake in the program, not in the user's input, so it is raised as an
  // internal fault that names the class, not as a Python error about an argument. No return
  // follows in this non-void function, so the code relies on internal_fault not coming back.
  internal_fault(fmt::format("no class documentation for {}", class_name));
}

// For names that may have no row. The answer has three forms, which the caller has to keep apart:
// an empty optional when the table does not know the name, an optional holding nullptr when the
// row is there without any text, and an optional holding the text. "Event" gives the second form
// and "ODE" the third. Testing only whether the optional is set is therefore not enough before
// reading the characters.
std::optional<const char*> class_doc_if_any(std::string_view class_name) {
  // The plain pointer is wrapped in the optional even when it is null, so a known class without
  // text still counts as found.
  if (ClassDocRow* row = find_row(class_name)) return slot_text(*row);
  // Reached only after the whole table was searched. No Python exception is set on this path, so
  // the caller can go on with a text of its own or with none.
  return std::nullopt;
}

}  // namespace vortanix::py
