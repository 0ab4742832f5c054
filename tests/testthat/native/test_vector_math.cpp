// The engine's exp, log and softplus kernels against libm on random arguments, each
// path (vector where the processor has it, scalar) on the same inputs. The kernels'
// source is compiled into this library, so the file-private kernels are reachable.
#include <R.h>
#include <Rinternals.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/vector_math.cpp"

namespace {

std::int64_t ordered_bits(double x) {
  std::int64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b < 0 ? std::numeric_limits<std::int64_t>::min() - b : b;
}

// Distance in units in the last place (0 for two NaNs or equal infinities).
double ulp_distance(double a, double b) {
  if (std::isnan(a) || std::isnan(b))
    return std::isnan(a) && std::isnan(b) ? 0.0 : INFINITY;
  if (a == b) return 0.0;
  if (std::isinf(a) || std::isinf(b)) return INFINITY;
  const std::int64_t d = ordered_bits(a) - ordered_bits(b);
  return static_cast<double>(d < 0 ? -d : d);
}

}  // namespace

extern "C" {

// `count` arguments of function ("exp", "log" or "softplus") drawn uniformly in
// [low, high], or log-uniformly when log_scale (low > 0). Returns c(max ulp of the
// vector kernel against libm, the same for the scalar kernel, arguments on which the
// two kernels' bits differ, whether the vector kernel ran, argument of the maximum).
SEXP kvt_kernel_accuracy(SEXP function, SEXP low, SEXP high, SEXP count, SEXP log_scale,
                         SEXP seed) {
  const std::string name = CHAR(STRING_ELT(function, 0));
  const double a = Rf_asReal(low), b = Rf_asReal(high);
  const std::size_t n = static_cast<std::size_t>(Rf_asReal(count));
  const bool logarithmic = Rf_asLogical(log_scale) == TRUE;
  std::vector<double> x(n), vec(n), vec4(n), sca(n), ref(n);
  std::uint64_t state =
      static_cast<std::uint64_t>(Rf_asInteger(seed)) * 0x9e3779b97f4a7c15ull + 1;
  for (std::size_t q = 0; q < n; ++q) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    const double u = static_cast<double>(state >> 11) * 0x1p-53;
    x[q] = logarithmic ? std::exp(std::log(a) + (std::log(b) - std::log(a)) * u)
                       : a + (b - a) * u;
  }
  using kv::host::Kernel;
  auto run = name == "exp"   ? kv::host::exp_values
             : name == "log" ? kv::host::log_values
                             : kv::host::softplus_values;
  run(Kernel::vector, x.data(), vec.data(), n);
  run(Kernel::vector4, x.data(), vec4.data(), n);
  run(Kernel::scalar, x.data(), sca.data(), n);
  for (std::size_t q = 0; q < n; ++q) {
    if (name == "exp") {
      ref[q] = std::exp(x[q]);
    } else if (name == "log") {
      ref[q] = std::log(x[q]);
    } else {
      const double e = std::exp(x[q]);
      ref[q] = std::isinf(e) ? x[q] : std::log(e + 1.0);
    }
  }
  // softplus = log(e + 1) rounds e + 1 first, so a last-bit change of e moves it by
  // up to an ulp of 1: its distance is counted in ulps of max(1, |libm's value|).
  const bool absolute = name == "softplus";
  auto distance = [absolute](double v, double r) {
    if (!absolute || !std::isfinite(r)) return ulp_distance(v, r);
    return std::fabs(v - r) / (0x1p-52 * std::fmax(1.0, std::fabs(r)));
  };
  double worst_vector = 0.0, worst_scalar = 0.0, at = NA_REAL, differ = 0.0;
  for (std::size_t q = 0; q < n; ++q) {
    const double dv = distance(vec[q], ref[q]), ds = distance(sca[q], ref[q]);
    if (dv > worst_vector) {
      worst_vector = dv;
      at = x[q];
    }
    if (ds > worst_scalar) worst_scalar = ds;
    if (std::memcmp(&vec[q], &sca[q], sizeof(double)) != 0 ||
        std::memcmp(&vec4[q], &sca[q], sizeof(double)) != 0)
      differ += 1.0;
  }
  SEXP out = PROTECT(Rf_allocVector(REALSXP, 5));
  REAL(out)[0] = worst_vector;
  REAL(out)[1] = worst_scalar;
  REAL(out)[2] = differ;
  REAL(out)[3] = kv::host::vector_kernel_available() ? 1.0 : 0.0;
  REAL(out)[4] = at;
  UNPROTECT(1);
  return out;
}

// The kernels' special values on both paths: list(argument, vector, scalar, libm).
SEXP kvt_kernel_specials(SEXP function, SEXP arguments) {
  const std::string name = CHAR(STRING_ELT(function, 0));
  const std::size_t n = static_cast<std::size_t>(XLENGTH(arguments));
  const double* x = REAL(arguments);
  SEXP vec = PROTECT(Rf_allocVector(REALSXP, static_cast<R_xlen_t>(n)));
  SEXP sca = PROTECT(Rf_allocVector(REALSXP, static_cast<R_xlen_t>(n)));
  using kv::host::Kernel;
  auto run = name == "exp"   ? kv::host::exp_values
             : name == "log" ? kv::host::log_values
                             : kv::host::softplus_values;
  SEXP vec4 = PROTECT(Rf_allocVector(REALSXP, static_cast<R_xlen_t>(n)));
  run(Kernel::vector, x, REAL(vec), n);
  run(Kernel::vector4, x, REAL(vec4), n);
  run(Kernel::scalar, x, REAL(sca), n);
  SEXP out = PROTECT(Rf_allocVector(VECSXP, 3));
  SET_VECTOR_ELT(out, 0, vec);
  SET_VECTOR_ELT(out, 1, sca);
  SET_VECTOR_ELT(out, 2, vec4);
  UNPROTECT(4);
  return out;
}

}  // extern "C"
