#!/usr/bin/env python3
"""Derives the polynomial kernels of core/slipkit/vector_math.cpp.

Each kernel is a near-minimax (Chebyshev) fit in z = t^2, made at 80 digits
by mpmath and rounded to doubles; the script prints them as C++ hex literals
and the fit's largest relative error, sampled densely, with the doubles.

  log:  log(1+f) = 2 atanh(s), s = f / (2 + f);  R(z) = (2 atanh(s) - 2 s) / s
        on |s| <= (sqrt2 - 1) / (sqrt2 + 1), fitted as R(z) = z P(z).
  atan: atan(t) = t - t S(z), S(z) = (t - atan(t)) / t on |t| <= 0.4375
        (a little past, for the rounding of the range's bounds), S = z Q(z).
"""
import mpmath as mp

mp.mp.dps = 80


def fit(g, z_max, degree):
    coefficients, _ = mp.chebyfit(g, [mp.mpf(0), z_max], degree + 1, error=True)
    doubles = [float(c) for c in reversed(coefficients)]  # constant term first
    worst = mp.mpf(0)
    for i in range(1, 4001):
        z = z_max * i / 4000
        p = mp.mpf(0)
        for c in reversed(doubles):
            p = p * z + mp.mpf(c)
        worst = max(worst, abs(p / g(z) - 1))
    return doubles, worst


def show(name, doubles, worst):
    print(f"// {name}: largest relative error of the fit {mp.nstr(worst, 3)}"
          f" (2^{mp.nstr(mp.log(worst, 2), 4)})")
    for c in doubles:
        print(f"    {c.hex()},  // {c!r}")


s_max = (mp.sqrt(2) - 1) / (mp.sqrt(2) + 1)


def log_p(z):
    s = mp.sqrt(z)
    return (2 * mp.atanh(s) - 2 * s) / (s * z)


def atan_q(z):
    t = mp.sqrt(z)
    return (t - mp.atan(t)) / (t * z)


show("log P", *fit(log_p, s_max**2 * mp.mpf("1.0001"), 6))
show("atan Q", *fit(atan_q, mp.mpf("0.44")**2, 10))


def split(v):
    hi = float(v)
    return hi, float(v - mp.mpf(hi))


# The ranges of the arctangent's reduction, by their centres c: atan(a) =
# atan(c) + atan(t); and pi - atan(c) for points behind (x < 0). Each as a
# double and the rest.
print("// atan(c) and pi - atan(c), each as hi + lo, for c = 0, 1/2, 1, 2, inf")
for name, c in (("0", 0), ("1/2", mp.mpf(1) / 2), ("1", 1), ("2", 2), ("inf", mp.inf)):
    a = mp.pi / 2 if c == mp.inf else mp.atan(c)
    for label, v in (("ahead", a), ("behind", mp.pi - a)):
        hi, lo = split(v)
        print(f"    {{{hi.hex()}, {lo.hex()}}},  // {label}, c = {name}")

# ln 2 as a head of 42 bits, so that k ln2_hi is exact for every exponent k,
# and the rest.
ln2 = mp.log(2)
head = mp.floor(ln2 * 2**42) / 2**42
print(f"// ln2_hi {float(head).hex()}, ln2_lo {float(ln2 - head).hex()}")
print(f"// sqrt2 {float(mp.sqrt(2)).hex()}, sqrt2/2 - 1 {float(mp.sqrt(2)/2 - 1).hex()}, "
      f"sqrt2 - 1 {float(mp.sqrt(2) - 1).hex()}")
