// plinfo_wrapper called the way the transcription's .Call entry point runs it: on
// copies of its R vectors, so both sides pay the same copies. Also returns the
// seconds of the plinfo_wrapper call alone.
#include <R.h>
#include <Rinternals.h>

#include <chrono>

#include "model/model.h"

extern "C" SEXP kvb_plinfo(SEXP heads, SEXP tails, SEXP dnedges, SEXP dn, SEXP dflag,
                           SEXP optionnum, SEXP fnames, SEXP sonames, SEXP inputs, SEXP resp,
                           SEXP cov, SEXP start, SEXP end) {
  SEXP h = PROTECT(Rf_duplicate(heads));
  SEXP t = PROTECT(Rf_duplicate(tails));
  SEXP in = PROTECT(Rf_duplicate(inputs));
  SEXP r = PROTECT(Rf_duplicate(resp));
  SEXP c = PROTECT(Rf_duplicate(cov));
  char* names = const_cast<char*>(CHAR(STRING_ELT(fnames, 0)));
  char* packages = const_cast<char*>(CHAR(STRING_ELT(sonames, 0)));
  const auto begin = std::chrono::steady_clock::now();
  plinfo_wrapper(REAL(h), REAL(t), REAL(dnedges), REAL(dn), INTEGER(dflag), INTEGER(optionnum),
                 &names, &packages, REAL(in), REAL(r), REAL(c), INTEGER(start), INTEGER(end));
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  SEXP out = PROTECT(Rf_allocVector(VECSXP, 3));
  SET_VECTOR_ELT(out, 0, r);
  SET_VECTOR_ELT(out, 1, c);
  SET_VECTOR_ELT(out, 2, Rf_ScalarReal(seconds));
  UNPROTECT(6);
  return out;
}
