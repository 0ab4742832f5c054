// R's random-number generator and distribution functions.
#include <R.h>
#include <Rmath.h>

#include "host/host.h"

namespace kv::host {

RngScope::RngScope() {
  // GetRNGstate can raise an R error, for instance on a malformed .Random.seed.
  run_protected([](void*) { GetRNGstate(); }, nullptr);
}
// Saves the advanced state to .Random.seed, so draws belong within the scope's lifetime.
RngScope::~RngScope() { PutRNGstate(); }

// Without the leading :: this would call itself.
double unif_rand() { return ::unif_rand(); }
double uniform_draw(double a, double b) { return Rf_runif(a, b); }
double normal_draw(double mean, double sd) { return Rf_rnorm(mean, sd); }
double normal_log_density(double x, double mean, double sd) {
  // The final 1 requests the log density.
  return Rf_dnorm4(x, mean, sd, 1);
}
double gamma_draw(double shape, double scale) { return Rf_rgamma(shape, scale); }
double chisq_draw(double df) { return Rf_rchisq(df); }

}  // namespace kv::host
