// The model term registry: parsing a model description, resolving each term's
// change-statistic routine by name in its package, and releasing what a build took.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "model/model.h"

extern "C" {
__attribute__((visibility("default"))) int n_options = 0;
__attribute__((visibility("default"))) ModelOption* selected_options = nullptr;
__attribute__((visibility("default"))) int n_param = 0;
__attribute__((visibility("default"))) double* change_statistics = nullptr;
__attribute__((visibility("default"))) int g_fDistanceMetric = 0;
}

namespace {

using kv::host::print;

// The description errors callers recognise, kept verbatim (blanks included).
// clang-format off
constexpr char kTooFewNames[] = "Error in ModelInitialize:  Too few options named.\n";
constexpr char kNoFnBuffer[] = "Error in ModelInitialize: Could not allocate %d bytes for fn.\n";
constexpr char kNoSnBuffer[] = "Error in ModelInitialize: Could not allocate %d bytes for sn.\n";
constexpr char kNotFound[] = "Error in ModelInitialize: could not find function %s in namespace for package %s.\n";
constexpr char kBadStatCount[] = "Error in ModelInitialize:  Option %s cannot return %d                statistics.\n";
// clang-format on

// What the last build allocated, as allocated: callers re-point stat_buf (the
// pseudo-likelihood walk points it into its output), so release never goes by it.
struct Owned {
  ModelOption* terms = nullptr;
  double** buffers = nullptr;  // one per term, null where none was allocated
  int count = 0;
  double* statistics = nullptr;
} owned;

void release_model() {
  for (int i = 0; i < owned.count; ++i) std::free(owned.buffers[i]);
  std::free(owned.buffers);
  std::free(owned.terms);
  std::free(owned.statistics);
  owned = Owned{};
  selected_options = nullptr;
  change_statistics = nullptr;
}

// The integer part, saturated: a NaN or huge input value must not be undefined.
int integer_part(double v) {
  if (!(v == v)) return 0;
  if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(v);
}

struct Name {
  const char* begin;
  std::size_t length;
  bool last;  // the string ends right after it
};

// Skips blanks and takes the longest run of non-blanks; false when none is left.
bool next_name(const char*& cursor, Name& name) {
  if (cursor == nullptr) return false;
  while (*cursor == ' ') ++cursor;
  if (*cursor == '\0') return false;
  const char* begin = cursor;
  while (*cursor != ' ' && *cursor != '\0') ++cursor;
  name = Name{begin, static_cast<std::size_t>(cursor - begin), *cursor == '\0'};
  return true;
}

struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};
using CBuffer = std::unique_ptr<char, FreeDeleter>;

int too_few_names() {
  print(kTooFewNames);
  return 0;
}

}  // namespace

int ModelInitialize(char* fnames, char* sonames, double* inputs) {
  // A term must not rebuild the model that the walk calling it is reading.
  if (kv::edgestore::registry_walk_in_progress()) {
    print("Error in ModelInitialize: the model is in use by a running walk.\n");
    return 0;
  }
  // A build that was never destroyed would otherwise leak.
  release_model();
  const int terms = n_options > 0 ? n_options : 0;
  n_param = 0;
  if (terms > 0) {
    owned.terms = static_cast<ModelOption*>(std::calloc(terms, sizeof(ModelOption)));
    owned.buffers = static_cast<double**>(std::calloc(terms, sizeof(double*)));
    if (owned.terms == nullptr || owned.buffers == nullptr) {
      print("Error in ModelInitialize: Could not allocate the records of %d options.\n",
            terms);
      release_model();
      return 0;
    }
    owned.count = terms;
  }
  selected_options = owned.terms;
  const char* name_cursor = fnames;
  const char* package_cursor = sonames;
  const double* block = inputs;
  long long params = 0;

  for (int i = 0; i < terms; ++i) {
    ModelOption& term = owned.terms[i];
    Name name{}, package{};
    if (!next_name(name_cursor, name) || (name.last && i < terms - 1))
      return too_few_names();
    if (!next_name(package_cursor, package) || (package.last && i < terms - 1))
      return too_few_names();

    const std::size_t fn_size = name.length + 3;
    CBuffer fn(static_cast<char*>(std::malloc(fn_size)));
    if (!fn) {
      print(kNoFnBuffer, static_cast<int>(fn_size));
      return 0;
    }
    std::memcpy(fn.get(), "d_", 2);
    std::memcpy(fn.get() + 2, name.begin, name.length);
    fn.get()[fn_size - 1] = '\0';
    const std::size_t sn_size = package.length + 1;
    CBuffer sn(static_cast<char*>(std::malloc(sn_size)));
    if (!sn) {
      print(kNoSnBuffer, static_cast<int>(sn_size));
      return 0;
    }
    std::memcpy(sn.get(), package.begin, package.length);
    sn.get()[sn_size - 1] = '\0';

    term.stat_fn = reinterpret_cast<ChangeStatisticFn>(
        kv::host::find_native_routine(fn.get(), sn.get()));
    if (term.stat_fn == nullptr) {
      print(kNotFound, fn.get(), sn.get());
      return 0;
    }

    const int offset = integer_part(block[0]);
    term.n_stats = integer_part(block[1]);
    const char* term_name = fn.get() + 2;
    if (term.n_stats <= 0) {
      print(kBadStatCount, term_name, term.n_stats);
      return 0;
    }
    params += term.n_stats;
    if (params <= INT_MAX - 1) n_param = static_cast<int>(params);
    owned.buffers[i] = static_cast<double*>(std::calloc(term.n_stats, sizeof(double)));
    if (owned.buffers[i] == nullptr || params > INT_MAX - 1) {
      print("Error in ModelInitialize: Could not allocate %d statistics for option %s.\n",
            term.n_stats, term_name);
      return 0;
    }
    term.stat_buf = owned.buffers[i];
    term.n_inputs = integer_part(block[2]);
    if (term.n_inputs < 0) {
      // A negative count would move the cursor backwards over earlier blocks.
      print("Error in ModelInitialize:  Option %s cannot take %d inputs.\n", term_name,
            term.n_inputs);
      return 0;
    }
    term.input_data = term.n_inputs != 0 ? const_cast<double*>(block + 3) : nullptr;
    term.attr_data = const_cast<double*>(block + 3) + offset;
    block += 3 + static_cast<std::size_t>(term.n_inputs);
  }

  if (g_fDistanceMetric != 0) ++params;
  n_param = static_cast<int>(params);
  // One slot at least, so a model without parameters still gets a valid array.
  owned.statistics = static_cast<double*>(
      std::calloc(params > 0 ? static_cast<std::size_t>(params) : 1, sizeof(double)));
  if (owned.statistics == nullptr) {
    print("Error in ModelInitialize: Could not allocate %d change statistics.\n",
          n_param);
    return 0;
  }
  for (long long k = 0; k < params; ++k) owned.statistics[k] = 0.0;
  change_statistics = owned.statistics;
  return 1;
}

void ModelDestroy(void) {
  if (!kv::edgestore::registry_walk_in_progress()) release_model();
}
