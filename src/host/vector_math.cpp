// exp, log and softplus of whole arrays for the engine's dyad loops. One kernel per
// function, evaluated eight lanes at a time with AVX-512 or four with AVX2 and FMA
// where the processor has them (chosen at run time) or one value at a time with std::fma:
// both paths do the same correctly rounded operations in the same order, so they give the
// same bits. The exact layer keeps libm (loop_exp, loop_log).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define KV_HAVE_AVX2_PATH 1
#endif

#include "host/host.h"

namespace kv::host {

namespace {

// exp(x) = 2^k exp(r), k = round(x / ln 2), r = x - k ln 2 in two fma steps (ln 2 as
// the double nearest it plus the rest), so |r| <= ln 2 / 2 nearly exactly; exp(r) =
// 1 + r + r^2 q(r) with q the Taylor polynomial to r^11 (the next term is below
// 2^-60 relative), and 2^k applied as two exact powers of two so that results near
// overflow and in the subnormal range round once. Arguments are clamped to
// [-746, 710], past which exp is 0 or infinite anyway.
constexpr double kExpLow = -746.0, kExpHigh = 710.0;
constexpr double kLog2e = 0x1.71547652b82fep+0;
constexpr double kExpLn2Hi = 0x1.62e42fefa39efp-1, kExpLn2Lo = 0x1.abc9e3b39803fp-56;
constexpr double kExpQ[] = {1.0 / 6227020800.0, 1.0 / 479001600.0, 1.0 / 39916800.0,
                            1.0 / 3628800.0,    1.0 / 362880.0,    1.0 / 40320.0,
                            1.0 / 5040.0,       1.0 / 720.0,       1.0 / 120.0,
                            1.0 / 24.0,         1.0 / 6.0,         0.5};

// log(y) = k ln 2 + log(m), y = 2^k m with m in [sqrt(2) / 2, sqrt(2)); with
// f = m - 1 and s = f / (2 + f), log(m) = f - (f^2 / 2 - s (f^2 / 2 + R(s^2))), R the
// minimax series in s^2 split into odd and even powers of w = s^4. ln 2 is split so
// that k ln2_hi is exact for every k. Subnormal y are scaled by 2^54 first.
constexpr double kLogLn2Hi = 0x1.62e42feep-1, kLogLn2Lo = 0x1.a39ef35793c76p-33;
constexpr double kLg1 = 6.666666666666735130e-01, kLg2 = 3.999999999940941908e-01,
                 kLg3 = 2.857142874366239149e-01, kLg4 = 2.222219843214978396e-01,
                 kLg5 = 1.818357216161805012e-01, kLg6 = 1.531383769920937332e-01,
                 kLg7 = 1.479819860511658591e-01;
// The mantissa offset that moves m >= sqrt(2) into the next binade.
constexpr std::uint64_t kSqrt2Offset = 0x00095f6400000000ull;
constexpr std::uint64_t kMantissa = 0x000fffffffffffffull,
                        kHiddenBit = 0x0010000000000000ull,
                        kOneBits = 0x3ff0000000000000ull;
// Adding it to an integer-valued double |v| < 2^51 leaves v in the low mantissa bits.
constexpr double kIntShifter = 0x1.8p52;

std::uint64_t bits_of(double x) {
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}
double double_of(std::uint64_t b) {
  double x;
  std::memcpy(&x, &b, sizeof x);
  return x;
}

// 2^k for an integer-valued k in [-1022, 1023].
double power_of_two(double k) {
  return double_of((bits_of(k + kIntShifter) - bits_of(kIntShifter) + 1023) << 52);
}

double exp_scalar(double x) {
  if (x != x) return x;
  const double xc = std::fmin(std::fmax(x, kExpLow), kExpHigh);
  const double k = std::nearbyint(xc * kLog2e);
  double r = std::fma(-k, kExpLn2Hi, xc);
  r = std::fma(-k, kExpLn2Lo, r);
  double q = kExpQ[0];
  for (int c = 1; c < 12; ++c) q = std::fma(q, r, kExpQ[c]);
  const double e = 1.0 + std::fma(r * r, q, r);
  const double k1 = std::floor(k * 0.5);
  return (e * power_of_two(k1)) * power_of_two(k - k1);
}

double log_scalar(double y) {
  if (!(y > 0.0))
    return y == 0.0 ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::quiet_NaN();
  if (y == std::numeric_limits<double>::infinity()) return y;
  const bool subnormal = y < 0x1p-1022;
  const double scaled = subnormal ? y * 0x1p54 : y;
  const std::uint64_t b = bits_of(scaled);
  const std::uint64_t mantissa = b & kMantissa;
  const std::uint64_t carry = (mantissa + kSqrt2Offset) & kHiddenBit;
  const double m = double_of(mantissa | (carry ^ kOneBits));
  // The exponent with its bias, plus the carry, as a double.
  const std::uint64_t biased = (b >> 52) + (carry >> 52);
  const double k = (double_of(biased + bits_of(kIntShifter)) - kIntShifter) -
                   (subnormal ? 1077.0 : 1023.0);
  const double f = m - 1.0;
  const double hfsq = (0.5 * f) * f;
  const double s = f / (2.0 + f);
  const double z = s * s;
  const double w = z * z;
  const double t1 = w * std::fma(w, std::fma(w, kLg6, kLg4), kLg2);
  const double t2 = z * std::fma(w, std::fma(w, std::fma(w, kLg7, kLg5), kLg3), kLg1);
  const double R = t2 + t1;
  return k * kLogLn2Hi - ((hfsq - (s * (hfsq + R) + k * kLogLn2Lo)) - f);
}

#if defined(KV_HAVE_AVX2_PATH)

#define KV_AVX2 __attribute__((target("avx2,fma")))
// The kernels are inlined into the array loop, which runs four vectors side by side:
// each value is one long dependency chain (the log's division and polynomial), and
// independent chains are what keeps the units busy.
#define KV_AVX2_INLINE __attribute__((target("avx2,fma"), always_inline)) inline

KV_AVX2_INLINE __m256d power_of_two4(__m256d k) {
  const __m256i shifter = _mm256_castpd_si256(_mm256_set1_pd(kIntShifter));
  __m256i v = _mm256_sub_epi64(
      _mm256_castpd_si256(_mm256_add_pd(k, _mm256_set1_pd(kIntShifter))), shifter);
  v = _mm256_add_epi64(v, _mm256_set1_epi64x(1023));
  return _mm256_castsi256_pd(_mm256_slli_epi64(v, 52));
}

KV_AVX2_INLINE __m256d exp4(__m256d x) {
  const __m256d xc =
      _mm256_min_pd(_mm256_max_pd(x, _mm256_set1_pd(kExpLow)), _mm256_set1_pd(kExpHigh));
  const __m256d k = _mm256_round_pd(_mm256_mul_pd(xc, _mm256_set1_pd(kLog2e)),
                                    _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  __m256d r = _mm256_fnmadd_pd(k, _mm256_set1_pd(kExpLn2Hi), xc);
  r = _mm256_fnmadd_pd(k, _mm256_set1_pd(kExpLn2Lo), r);
  __m256d q = _mm256_set1_pd(kExpQ[0]);
  for (int c = 1; c < 12; ++c) q = _mm256_fmadd_pd(q, r, _mm256_set1_pd(kExpQ[c]));
  const __m256d e =
      _mm256_add_pd(_mm256_set1_pd(1.0), _mm256_fmadd_pd(_mm256_mul_pd(r, r), q, r));
  const __m256d k1 = _mm256_floor_pd(_mm256_mul_pd(k, _mm256_set1_pd(0.5)));
  const __m256d out = _mm256_mul_pd(_mm256_mul_pd(e, power_of_two4(k1)),
                                    power_of_two4(_mm256_sub_pd(k, k1)));
  // NaN lanes return their argument, as the scalar path does.
  return _mm256_blendv_pd(out, x, _mm256_cmp_pd(x, x, _CMP_UNORD_Q));
}

KV_AVX2_INLINE __m256d log4(__m256d y) {
  const __m256d subnormal = _mm256_cmp_pd(y, _mm256_set1_pd(0x1p-1022), _CMP_LT_OQ);
  const __m256d scaled =
      _mm256_blendv_pd(y, _mm256_mul_pd(y, _mm256_set1_pd(0x1p54)), subnormal);
  const __m256i b = _mm256_castpd_si256(scaled);
  const __m256i mantissa = _mm256_and_si256(b, _mm256_set1_epi64x(kMantissa));
  const __m256i carry =
      _mm256_and_si256(_mm256_add_epi64(mantissa, _mm256_set1_epi64x(kSqrt2Offset)),
                       _mm256_set1_epi64x(kHiddenBit));
  const __m256d m = _mm256_castsi256_pd(
      _mm256_or_si256(mantissa, _mm256_xor_si256(carry, _mm256_set1_epi64x(kOneBits))));
  const __m256i biased =
      _mm256_add_epi64(_mm256_srli_epi64(b, 52), _mm256_srli_epi64(carry, 52));
  const __m256d shifter = _mm256_set1_pd(kIntShifter);
  const __m256d k = _mm256_sub_pd(
      _mm256_sub_pd(
          _mm256_castsi256_pd(_mm256_add_epi64(biased, _mm256_castpd_si256(shifter))),
          shifter),
      _mm256_blendv_pd(_mm256_set1_pd(1023.0), _mm256_set1_pd(1077.0), subnormal));
  const __m256d f = _mm256_sub_pd(m, _mm256_set1_pd(1.0));
  const __m256d hfsq = _mm256_mul_pd(_mm256_mul_pd(_mm256_set1_pd(0.5), f), f);
  const __m256d s = _mm256_div_pd(f, _mm256_add_pd(_mm256_set1_pd(2.0), f));
  const __m256d z = _mm256_mul_pd(s, s);
  const __m256d w = _mm256_mul_pd(z, z);
  const __m256d t1 = _mm256_mul_pd(
      w,
      _mm256_fmadd_pd(w, _mm256_fmadd_pd(w, _mm256_set1_pd(kLg6), _mm256_set1_pd(kLg4)),
                      _mm256_set1_pd(kLg2)));
  const __m256d t2 = _mm256_mul_pd(
      z, _mm256_fmadd_pd(
             w,
             _mm256_fmadd_pd(
                 w, _mm256_fmadd_pd(w, _mm256_set1_pd(kLg7), _mm256_set1_pd(kLg5)),
                 _mm256_set1_pd(kLg3)),
             _mm256_set1_pd(kLg1)));
  const __m256d R = _mm256_add_pd(t2, t1);
  const __m256d inner = _mm256_sub_pd(
      _mm256_sub_pd(hfsq, _mm256_add_pd(_mm256_mul_pd(s, _mm256_add_pd(hfsq, R)),
                                        _mm256_mul_pd(k, _mm256_set1_pd(kLogLn2Lo)))),
      f);
  __m256d out = _mm256_sub_pd(_mm256_mul_pd(k, _mm256_set1_pd(kLogLn2Hi)), inner);
  // The scalar path's special values: +inf, -inf at 0, NaN below 0 or at NaN.
  const __m256d inf = _mm256_set1_pd(std::numeric_limits<double>::infinity());
  out = _mm256_blendv_pd(out, inf, _mm256_cmp_pd(y, inf, _CMP_EQ_OQ));
  out = _mm256_blendv_pd(out, _mm256_set1_pd(std::numeric_limits<double>::quiet_NaN()),
                         _mm256_cmp_pd(y, _mm256_setzero_pd(), _CMP_NGT_UQ));
  return _mm256_blendv_pd(out, _mm256_sub_pd(_mm256_setzero_pd(), inf),
                          _mm256_cmp_pd(y, _mm256_setzero_pd(), _CMP_EQ_OQ));
}

// The second half of softplus as the scalar loop forms it, e = exp(x) given:
// e infinite ? x : log(e + 1).
KV_AVX2_INLINE __m256d softplus_from_exp4(__m256d x, __m256d e) {
  const __m256d inf = _mm256_set1_pd(std::numeric_limits<double>::infinity());
  const __m256d l = log4(_mm256_add_pd(e, _mm256_set1_pd(1.0)));
  return _mm256_blendv_pd(l, x, _mm256_cmp_pd(e, inf, _CMP_EQ_OQ));
}

template <__m256d (*Kernel4)(__m256d)>
KV_AVX2 void apply4(const double* x, double* out, std::size_t count) {
  std::size_t q = 0;
  for (; q + 16 <= count; q += 16) {
    const __m256d a = Kernel4(_mm256_loadu_pd(x + q));
    const __m256d b = Kernel4(_mm256_loadu_pd(x + q + 4));
    const __m256d c = Kernel4(_mm256_loadu_pd(x + q + 8));
    const __m256d d = Kernel4(_mm256_loadu_pd(x + q + 12));
    _mm256_storeu_pd(out + q, a);
    _mm256_storeu_pd(out + q + 4, b);
    _mm256_storeu_pd(out + q + 8, c);
    _mm256_storeu_pd(out + q + 12, d);
  }
  for (; q + 4 <= count; q += 4)
    _mm256_storeu_pd(out + q, Kernel4(_mm256_loadu_pd(x + q)));
  if (q == count) return;
  // The tail in one masked lane set: the same lanes' arithmetic as a full vector.
  alignas(32) double in[4] = {0.0, 0.0, 0.0, 0.0}, res[4];
  for (std::size_t r = q; r < count; ++r) in[r - q] = x[r];
  _mm256_store_pd(res, Kernel4(_mm256_load_pd(in)));
  for (std::size_t r = q; r < count; ++r) out[r] = res[r - q];
}

// softplus in two passes, exp of every value and then the logs: one value's exp and
// log in a row make a chain longer than the processor looks ahead.
KV_AVX2 void softplus_avx2(const double* x, double* out, std::size_t count) {
  apply4<exp4>(x, out, count);
  std::size_t q = 0;
  for (; q + 8 <= count; q += 8) {
    const __m256d a =
        softplus_from_exp4(_mm256_loadu_pd(x + q), _mm256_loadu_pd(out + q));
    const __m256d b =
        softplus_from_exp4(_mm256_loadu_pd(x + q + 4), _mm256_loadu_pd(out + q + 4));
    _mm256_storeu_pd(out + q, a);
    _mm256_storeu_pd(out + q + 4, b);
  }
  for (; q < count; ++q) {
    alignas(32) double in[4] = {x[q], 0.0, 0.0, 0.0}, e[4] = {out[q], 0.0, 0.0, 0.0},
                       r[4];
    _mm256_store_pd(r, softplus_from_exp4(_mm256_load_pd(in), _mm256_load_pd(e)));
    out[q] = r[0];
  }
}

// Two-dimensional distances of four partners at a time: (0.0 + dx dx) is dx dx, so
// dx dx + dy dy and the square root are the scalar loop's operations.
KV_AVX2 void pair_distances_2d(const double* from, double* const* Z, int begin, int end,
                               double* out) {
  const __m256d fx = _mm256_set1_pd(from[0]), fy = _mm256_set1_pd(from[1]);
  int j = begin;
  for (; j + 4 <= end; j += 4) {
    const __m128d a = _mm_loadu_pd(Z[j]), b = _mm_loadu_pd(Z[j + 1]);
    const __m128d c = _mm_loadu_pd(Z[j + 2]), d = _mm_loadu_pd(Z[j + 3]);
    const __m256d ac = _mm256_set_m128d(c, a), bd = _mm256_set_m128d(d, b);
    // (a.x b.x c.x d.x) and (a.y b.y c.y d.y) in lane order a, b, c, d.
    const __m256d x = _mm256_unpacklo_pd(ac, bd), y = _mm256_unpackhi_pd(ac, bd);
    const __m256d dx = _mm256_sub_pd(fx, x), dy = _mm256_sub_pd(fy, y);
    const __m256d sum = _mm256_add_pd(_mm256_mul_pd(dx, dx), _mm256_mul_pd(dy, dy));
    _mm256_storeu_pd(out + (j - begin), _mm256_sqrt_pd(sum));
  }
  for (; j < end; ++j) {
    const double dx = from[0] - Z[j][0], dy = from[1] - Z[j][1];
    double sum = 0.0;
    sum = sum + dx * dx;
    sum = sum + dy * dy;
    out[j - begin] = std::sqrt(sum);
  }
}

// The same kernels eight lanes at a time where the processor has AVX-512: each
// operation is the four-lane one on wider registers (masks instead of blends), so
// the bits are those of the other kernels.
#define KV_AVX512 __attribute__((target("avx512f")))
#define KV_AVX512_INLINE __attribute__((target("avx512f"), always_inline)) inline

KV_AVX512_INLINE __m512d power_of_two8(__m512d k) {
  const __m512i shifter = _mm512_castpd_si512(_mm512_set1_pd(kIntShifter));
  __m512i v = _mm512_sub_epi64(
      _mm512_castpd_si512(_mm512_add_pd(k, _mm512_set1_pd(kIntShifter))), shifter);
  v = _mm512_add_epi64(v, _mm512_set1_epi64(1023));
  return _mm512_castsi512_pd(_mm512_slli_epi64(v, 52));
}

KV_AVX512_INLINE __m512d exp8(__m512d x) {
  const __m512d xc =
      _mm512_min_pd(_mm512_max_pd(x, _mm512_set1_pd(kExpLow)), _mm512_set1_pd(kExpHigh));
  const __m512d k = _mm512_roundscale_pd(_mm512_mul_pd(xc, _mm512_set1_pd(kLog2e)),
                                         _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  __m512d r = _mm512_fnmadd_pd(k, _mm512_set1_pd(kExpLn2Hi), xc);
  r = _mm512_fnmadd_pd(k, _mm512_set1_pd(kExpLn2Lo), r);
  __m512d q = _mm512_set1_pd(kExpQ[0]);
  for (int c = 1; c < 12; ++c) q = _mm512_fmadd_pd(q, r, _mm512_set1_pd(kExpQ[c]));
  const __m512d e =
      _mm512_add_pd(_mm512_set1_pd(1.0), _mm512_fmadd_pd(_mm512_mul_pd(r, r), q, r));
  const __m512d k1 = _mm512_roundscale_pd(_mm512_mul_pd(k, _mm512_set1_pd(0.5)),
                                          _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
  const __m512d out = _mm512_mul_pd(_mm512_mul_pd(e, power_of_two8(k1)),
                                    power_of_two8(_mm512_sub_pd(k, k1)));
  return _mm512_mask_blend_pd(_mm512_cmp_pd_mask(x, x, _CMP_UNORD_Q), out, x);
}

KV_AVX512_INLINE __m512d log8(__m512d y) {
  const __mmask8 subnormal = _mm512_cmp_pd_mask(y, _mm512_set1_pd(0x1p-1022), _CMP_LT_OQ);
  const __m512d scaled =
      _mm512_mask_blend_pd(subnormal, y, _mm512_mul_pd(y, _mm512_set1_pd(0x1p54)));
  const __m512i b = _mm512_castpd_si512(scaled);
  const __m512i mantissa =
      _mm512_and_si512(b, _mm512_set1_epi64(static_cast<long long>(kMantissa)));
  const __m512i carry = _mm512_and_si512(
      _mm512_add_epi64(mantissa, _mm512_set1_epi64(static_cast<long long>(kSqrt2Offset))),
      _mm512_set1_epi64(static_cast<long long>(kHiddenBit)));
  const __m512d m = _mm512_castsi512_pd(_mm512_or_si512(
      mantissa,
      _mm512_xor_si512(carry, _mm512_set1_epi64(static_cast<long long>(kOneBits)))));
  const __m512i biased =
      _mm512_add_epi64(_mm512_srli_epi64(b, 52), _mm512_srli_epi64(carry, 52));
  const __m512d shifter = _mm512_set1_pd(kIntShifter);
  const __m512d k = _mm512_sub_pd(
      _mm512_sub_pd(
          _mm512_castsi512_pd(_mm512_add_epi64(biased, _mm512_castpd_si512(shifter))),
          shifter),
      _mm512_mask_blend_pd(subnormal, _mm512_set1_pd(1023.0), _mm512_set1_pd(1077.0)));
  const __m512d f = _mm512_sub_pd(m, _mm512_set1_pd(1.0));
  const __m512d hfsq = _mm512_mul_pd(_mm512_mul_pd(_mm512_set1_pd(0.5), f), f);
  const __m512d s = _mm512_div_pd(f, _mm512_add_pd(_mm512_set1_pd(2.0), f));
  const __m512d z = _mm512_mul_pd(s, s);
  const __m512d w = _mm512_mul_pd(z, z);
  const __m512d t1 = _mm512_mul_pd(
      w,
      _mm512_fmadd_pd(w, _mm512_fmadd_pd(w, _mm512_set1_pd(kLg6), _mm512_set1_pd(kLg4)),
                      _mm512_set1_pd(kLg2)));
  const __m512d t2 = _mm512_mul_pd(
      z, _mm512_fmadd_pd(
             w,
             _mm512_fmadd_pd(
                 w, _mm512_fmadd_pd(w, _mm512_set1_pd(kLg7), _mm512_set1_pd(kLg5)),
                 _mm512_set1_pd(kLg3)),
             _mm512_set1_pd(kLg1)));
  const __m512d R = _mm512_add_pd(t2, t1);
  const __m512d inner = _mm512_sub_pd(
      _mm512_sub_pd(hfsq, _mm512_add_pd(_mm512_mul_pd(s, _mm512_add_pd(hfsq, R)),
                                        _mm512_mul_pd(k, _mm512_set1_pd(kLogLn2Lo)))),
      f);
  __m512d out = _mm512_sub_pd(_mm512_mul_pd(k, _mm512_set1_pd(kLogLn2Hi)), inner);
  const __m512d inf = _mm512_set1_pd(std::numeric_limits<double>::infinity());
  out = _mm512_mask_blend_pd(_mm512_cmp_pd_mask(y, inf, _CMP_EQ_OQ), out, inf);
  out = _mm512_mask_blend_pd(_mm512_cmp_pd_mask(y, _mm512_setzero_pd(), _CMP_NGT_UQ), out,
                             _mm512_set1_pd(std::numeric_limits<double>::quiet_NaN()));
  return _mm512_mask_blend_pd(_mm512_cmp_pd_mask(y, _mm512_setzero_pd(), _CMP_EQ_OQ), out,
                              _mm512_sub_pd(_mm512_setzero_pd(), inf));
}

KV_AVX512_INLINE __m512d softplus_from_exp8(__m512d x, __m512d e) {
  const __m512d inf = _mm512_set1_pd(std::numeric_limits<double>::infinity());
  const __m512d l = log8(_mm512_add_pd(e, _mm512_set1_pd(1.0)));
  return _mm512_mask_blend_pd(_mm512_cmp_pd_mask(e, inf, _CMP_EQ_OQ), l, x);
}

// Two vectors side by side, the tail in one masked load and store.
template <__m512d (*Kernel8)(__m512d)>
KV_AVX512 void apply8(const double* x, double* out, std::size_t count) {
  std::size_t q = 0;
  for (; q + 16 <= count; q += 16) {
    const __m512d a = Kernel8(_mm512_loadu_pd(x + q));
    const __m512d b = Kernel8(_mm512_loadu_pd(x + q + 8));
    _mm512_storeu_pd(out + q, a);
    _mm512_storeu_pd(out + q + 8, b);
  }
  for (; q < count; q += 8) {
    const __mmask8 lanes =
        count - q >= 8 ? __mmask8(0xff) : __mmask8((1u << (count - q)) - 1u);
    _mm512_mask_storeu_pd(out + q, lanes, Kernel8(_mm512_maskz_loadu_pd(lanes, x + q)));
  }
}

KV_AVX512 void softplus_avx512(const double* x, double* out, std::size_t count) {
  apply8<exp8>(x, out, count);
  std::size_t q = 0;
  for (; q + 16 <= count; q += 16) {
    const __m512d a =
        softplus_from_exp8(_mm512_loadu_pd(x + q), _mm512_loadu_pd(out + q));
    const __m512d b =
        softplus_from_exp8(_mm512_loadu_pd(x + q + 8), _mm512_loadu_pd(out + q + 8));
    _mm512_storeu_pd(out + q, a);
    _mm512_storeu_pd(out + q + 8, b);
  }
  for (; q < count; q += 8) {
    const __mmask8 lanes =
        count - q >= 8 ? __mmask8(0xff) : __mmask8((1u << (count - q)) - 1u);
    _mm512_mask_storeu_pd(out + q, lanes,
                          softplus_from_exp8(_mm512_maskz_loadu_pd(lanes, x + q),
                                             _mm512_maskz_loadu_pd(lanes, out + q)));
  }
}

// Partners a and b's (x, y) side by side.
KV_AVX512_INLINE __m256d coordinates2(double* const* Z, int a, int b) {
  return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(Z[a])),
                              _mm_loadu_pd(Z[b]), 1);
}

// Two-dimensional distances of eight partners at a time, as pair_distances_2d forms
// them.
KV_AVX512 void pair_distances_2d_avx512(const double* from, double* const* Z, int begin,
                                        int end, double* out) {
  const __m512d fx = _mm512_set1_pd(from[0]), fy = _mm512_set1_pd(from[1]);
  int j = begin;
  for (; j + 8 <= end; j += 8) {
    // Partners (j, j + 2, j + 4, j + 6) and (j + 1, j + 3, j + 5, j + 7), one's
    // (x, y) per 128 bits; unpacking gives x and y in partner order.
    const __m512d even =
        _mm512_insertf64x4(_mm512_castpd256_pd512(coordinates2(Z, j, j + 2)),
                           coordinates2(Z, j + 4, j + 6), 1);
    const __m512d odd =
        _mm512_insertf64x4(_mm512_castpd256_pd512(coordinates2(Z, j + 1, j + 3)),
                           coordinates2(Z, j + 5, j + 7), 1);
    const __m512d x = _mm512_unpacklo_pd(even, odd), y = _mm512_unpackhi_pd(even, odd);
    const __m512d dx = _mm512_sub_pd(fx, x), dy = _mm512_sub_pd(fy, y);
    const __m512d sum = _mm512_add_pd(_mm512_mul_pd(dx, dx), _mm512_mul_pd(dy, dy));
    _mm512_storeu_pd(out + (j - begin), _mm512_sqrt_pd(sum));
  }
  pair_distances_2d(from, Z, j, end, out + (j - begin));
}

bool processor_has_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

bool processor_has_avx512() {
  __builtin_cpu_init();
  return processor_has_avx2() && __builtin_cpu_supports("avx512f");
}

#else

bool processor_has_avx2() { return false; }
bool processor_has_avx512() { return false; }

#endif

double softplus_scalar(double x) {
  const double e = exp_scalar(x);
  return e == std::numeric_limits<double>::infinity() ? x : log_scalar(e + 1.0);
}

const bool vector_available = processor_has_avx2();
// The vector kernel's width: eight lanes where the processor has them.
const bool wide_available = processor_has_avx512();
Kernel kernel_setting = vector_available ? Kernel::vector : Kernel::scalar;

template <double (*Kernel1)(double)>
void apply1(const double* x, double* out, std::size_t count) {
  for (std::size_t q = 0; q < count; ++q) out[q] = Kernel1(x[q]);
}

}  // namespace

bool vector_kernel_available() { return vector_available; }

Kernel select_kernel() {
  const char* setting = std::getenv("KORVANE_KERNEL");
  auto is = [setting](const char* name) {
    return setting != nullptr && std::strcmp(setting, name) == 0;
  };
  kernel_setting = !vector_available || is("scalar") ? Kernel::scalar
                   : is("avx2")                      ? Kernel::vector4
                                                     : Kernel::vector;
  return kernel_setting;
}

Kernel current_kernel() { return kernel_setting; }

void exp_values(Kernel kernel, const double* x, double* out, std::size_t count) {
#if defined(KV_HAVE_AVX2_PATH)
  if (kernel == Kernel::vector && wide_available) return apply8<exp8>(x, out, count);
  if (kernel != Kernel::scalar && vector_available) return apply4<exp4>(x, out, count);
#endif
  (void)kernel;
  apply1<exp_scalar>(x, out, count);
}

void log_values(Kernel kernel, const double* x, double* out, std::size_t count) {
#if defined(KV_HAVE_AVX2_PATH)
  if (kernel == Kernel::vector && wide_available) return apply8<log8>(x, out, count);
  if (kernel != Kernel::scalar && vector_available) return apply4<log4>(x, out, count);
#endif
  (void)kernel;
  apply1<log_scalar>(x, out, count);
}

void pair_distances(const double* from, double* const* Z, int dim, int begin, int end,
                    double* out) {
#if defined(KV_HAVE_AVX2_PATH)
  if (dim == 2 && kernel_setting == Kernel::vector && wide_available)
    return pair_distances_2d_avx512(from, Z, begin, end, out);
  if (dim == 2 && kernel_setting != Kernel::scalar && vector_available)
    return pair_distances_2d(from, Z, begin, end, out);
#endif
  for (int j = begin; j < end; ++j) {
    double sum = 0.0;
    for (int m = 0; m < dim; ++m) {
      const double diff = from[m] - Z[j][m];
      sum = sum + diff * diff;
    }
    out[j - begin] = std::sqrt(sum);
  }
}

void softplus_values(Kernel kernel, const double* x, double* out, std::size_t count) {
#if defined(KV_HAVE_AVX2_PATH)
  if (kernel == Kernel::vector && wide_available) return softplus_avx512(x, out, count);
  if (kernel != Kernel::scalar && vector_available) return softplus_avx2(x, out, count);
#endif
  (void)kernel;
  apply1<softplus_scalar>(x, out, count);
}

}  // namespace kv::host
