/* runtime_gaps.h - what libc++ expects of the Microsoft C runtime and Wine's C headers do not
   declare, for scripts/check/msvc-syntax only: the long double maths (long double is double
   there), two float ones, and struct timespec. Declarations only: nothing is linked. */
#pragma once
#ifdef __cplusplus
extern "C" {
#endif

#define TALLYMOOR_GAP1(f) long double f##l(long double);
#define TALLYMOOR_GAP2(f) long double f##l(long double, long double);
TALLYMOOR_GAP1(acos)
TALLYMOOR_GAP1(asin)
TALLYMOOR_GAP1(atan)
TALLYMOOR_GAP1(ceil)
TALLYMOOR_GAP1(cos)
TALLYMOOR_GAP1(cosh)
TALLYMOOR_GAP1(exp)
TALLYMOOR_GAP1(fabs)
TALLYMOOR_GAP1(floor)
TALLYMOOR_GAP1(log)
TALLYMOOR_GAP1(log10)
TALLYMOOR_GAP1(sin)
TALLYMOOR_GAP1(sinh)
TALLYMOOR_GAP1(sqrt)
TALLYMOOR_GAP1(tan)
TALLYMOOR_GAP1(tanh)
TALLYMOOR_GAP1(acosh)
TALLYMOOR_GAP1(asinh)
TALLYMOOR_GAP1(atanh)
TALLYMOOR_GAP1(cbrt)
TALLYMOOR_GAP1(erf)
TALLYMOOR_GAP1(erfc)
TALLYMOOR_GAP1(exp2)
TALLYMOOR_GAP1(expm1)
TALLYMOOR_GAP1(lgamma)
TALLYMOOR_GAP1(log1p)
TALLYMOOR_GAP1(log2)
TALLYMOOR_GAP1(logb)
TALLYMOOR_GAP1(nearbyint)
TALLYMOOR_GAP1(tgamma)
TALLYMOOR_GAP2(atan2)
TALLYMOOR_GAP2(fmod)
TALLYMOOR_GAP2(pow)
TALLYMOOR_GAP2(fdim)
TALLYMOOR_GAP2(fmax)
TALLYMOOR_GAP2(fmin)
TALLYMOOR_GAP2(hypot)
TALLYMOOR_GAP2(nextafter)
TALLYMOOR_GAP2(remainder)
TALLYMOOR_GAP2(nexttoward)
#undef TALLYMOOR_GAP1
#undef TALLYMOOR_GAP2
long double frexpl(long double, int*);
long double ldexpl(long double, int);
long double modfl(long double, long double*);
int ilogbl(long double);
long double scalbnl(long double, int);
long double scalblnl(long double, long);
long double remquol(long double, long double, int*);
float nexttowardf(float, long double);
float erfcf(float);
struct timespec {
    long long tv_sec;
    long tv_nsec;
};
#ifdef __cplusplus
}
#endif
