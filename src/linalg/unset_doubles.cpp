// Unset working doubles, in huge pages where the system has them.
#include <cstdlib>
#include <limits>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "linalg/linalg.h"

namespace kv::linalg {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

}  // namespace

void UnsetDoubles::Release::operator()(double* p) const { std::free(p); }

void UnsetDoubles::ensure(std::size_t n) {
  if (n <= size_ && data_ != nullptr) return;
  data_.reset();
  size_ = 0;
  const std::size_t count = n > 0 ? n : 1;
  void* block = nullptr;
  if (count <= std::numeric_limits<std::size_t>::max() / sizeof(double)) {
    const std::size_t bytes = count * sizeof(double);
    if (bytes >= kHugePage) {
      // Whole huge pages: the block's start and end on 2 MB boundaries.
      const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
      if (rounded >= bytes && posix_memalign(&block, kHugePage, rounded) != 0)
        block = nullptr;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
      if (block != nullptr) madvise(block, rounded, MADV_HUGEPAGE);
#endif
    } else {
      block = std::malloc(bytes);
    }
  }
  if (block == nullptr) {
    host::print("%s", kDoubleVectorMessage);
    throw AllocationFailure();
  }
  data_.reset(static_cast<double*>(block));
  size_ = count;
}

}  // namespace kv::linalg
