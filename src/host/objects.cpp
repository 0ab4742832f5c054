// R objects of the .Call entry points: arguments read, results allocated, and
// arguments written into only when no other variable shares them.
#include <R.h>
#include <Rinternals.h>

#include "host/host.h"

namespace kv::host {

namespace {

// The allocation lambdas capture nothing, so a request struct carries their arguments in and the
// new object out through the one void pointer.
struct SquareRequest {
  int n;
  bool doubles;
  SEXP result;
};

struct MatrixRequest {
  int rows, cols;
  SEXP result;
};

struct VectorRequest {
  R_xlen_t length;
  SEXP result;
};

}  // namespace

// Both branches protect exactly one object, so the caller owes one unprotect whether or not a copy
// was made. Write through the returned SEXP, not x, which may be the shared original.
SEXP writable(SEXP x) {
  if (MAYBE_SHARED(x)) return PROTECT(Rf_duplicate(x));
  return PROTECT(x);
}

void unprotect(int count) { UNPROTECT(count); }

IntegerArgument integer_argument(SEXP x, const char* name) {
  if (TYPEOF(x) != INTSXP)
    throw Error(std::string("'") + name + "' must be an integer vector");
  // Tested before the cast to int, which could not hold a long vector's length.
  if (XLENGTH(x) > R_LEN_T_MAX) throw Error(std::string("'") + name + "' is too long");
  return IntegerArgument{INTEGER(x), static_cast<int>(XLENGTH(x))};
}

bool flag_argument(SEXP x, const char* name) {
  // The length test comes before the element read, so logical(0) is rejected without touching
  // element 0. NA_LOGICAL is a nonzero int and would otherwise read as TRUE.
  if (TYPEOF(x) != LGLSXP || XLENGTH(x) != 1 || LOGICAL(x)[0] == NA_LOGICAL)
    throw Error(std::string("'") + name + "' must be TRUE or FALSE");
  return LOGICAL(x)[0] != 0;
}

DoubleArgument double_argument(SEXP x, const char* name) {
  if (TYPEOF(x) != REALSXP)
    throw Error(std::string("'") + name + "' must be a double vector");
  return DoubleArgument{REAL(x), static_cast<std::size_t>(XLENGTH(x))};
}

// The matrix comes back still protected, adding one to the caller's unprotect count, and its cells
// are uninitialised.
NumericMatrix new_numeric_matrix(int rows, int cols) {
  MatrixRequest request{rows, cols, R_NilValue};
  run_protected(
      [](void* data) {
        auto* r = static_cast<MatrixRequest*>(data);
        r->result = Rf_allocMatrix(REALSXP, r->rows, r->cols);
      },
      &request);
  // Nothing allocates between the call's return and this protection.
  PROTECT(request.result);
  return NumericMatrix{request.result, REAL(request.result)};
}

int list_length(SEXP x, const char* name) {
  if (TYPEOF(x) != VECSXP) throw Error(std::string("'") + name + "' must be a list");
  if (XLENGTH(x) > R_LEN_T_MAX) throw Error(std::string("'") + name + "' is too long");
  return static_cast<int>(XLENGTH(x));
}

// k counts from zero. The element gets no protection of its own and relies on the list staying
// reachable.
SEXP list_element(SEXP x, int k) { return VECTOR_ELT(x, k); }

DoubleVector new_double_vector(std::size_t length) {
  // Checked while still unsigned, ahead of the conversion to signed R_xlen_t.
  if (length > static_cast<std::size_t>(kMaxMatrixCells))
    throw Error("a result of " + std::to_string(length) + " values exceeds R's vectors");
  VectorRequest request{static_cast<R_xlen_t>(length), R_NilValue};
  run_protected(
      [](void* data) {
        auto* r = static_cast<VectorRequest*>(data);
        r->result = Rf_allocVector(REALSXP, r->length);
      },
      &request);
  // Nothing allocates between the call's return and this protection.
  PROTECT(request.result);
  return DoubleVector{request.result, REAL(request.result)};
}

SquareMatrix new_square_matrix(int n, bool doubles) {
  SquareRequest request{n, doubles, R_NilValue};
  run_protected(
      [](void* data) {
        auto* r = static_cast<SquareRequest*>(data);
        r->result = Rf_allocMatrix(r->doubles ? REALSXP : INTSXP, r->n, r->n);
      },
      &request);
  // Nothing allocates between the call's return and this protection.
  PROTECT(request.result);
  // Exactly one of the two data pointers is non-null, matching the allocated type.
  return SquareMatrix{request.result, doubles ? nullptr : INTEGER(request.result),
                      doubles ? REAL(request.result) : nullptr};
}

}  // namespace kv::host
