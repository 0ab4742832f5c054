// The worker pool behind the parallel dyad loops: threads started on first use and
// reused, chunks handed out in order, and the calling thread's in-order hand-back of
// finished chunks. No R header here: workers never reach R.
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "host/host.h"

namespace kv::host {

namespace {

int thread_setting = 2;
std::size_t chunk_setting = 0;

// A worker that has just finished a job keeps looking for the next one this long
// before it sleeps: the samplers start a job every few hundred microseconds, and a
// wake-up through the condition variable costs tens of microseconds.
constexpr std::chrono::microseconds kSpinTime{200};

// Set on the pool's workers and on a caller while it runs a job, so a loop nested in
// a chunk runs inline instead of waiting on the pool it occupies.
thread_local bool inside_job = false;

void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

class Pool {
 public:
  ~Pool() { shut_down(); }

  void run(std::size_t items, std::size_t grain, ChunkWork work, ChunkWork consume,
           LeadWork lead, void* context, int threads);
  void shut_down();
  void forget_after_fork();

 private:
  void worker_loop(int index, std::uint64_t seen);
  // Takes the next chunk of the job and runs its work; false when none is left.
  bool run_next_chunk();
  void take_chunks();
  void record_failure();
  bool chunk_done(std::size_t c) const {
    return done_[c].value.load(std::memory_order_acquire) != 0;
  }
  void ensure_workers(int count);

  std::vector<std::thread> workers_;
  // Held by pointer so a forked child can drop the parent's (see forget_after_fork).
  std::unique_ptr<std::mutex> mutex_ = std::make_unique<std::mutex>();
  std::unique_ptr<std::condition_variable> wake_ = std::make_unique<std::condition_variable>();
  bool stopping_ = false;

  // The current job; written by the caller before the generation moves on.
  ChunkWork work_ = nullptr;
  void* context_ = nullptr;
  std::size_t items_ = 0, grain_ = 1, chunks_ = 0;
  // One cache line per chunk's flag: threads finishing neighbouring chunks would
  // otherwise pass one line back and forth.
  struct alignas(64) DoneFlag {
    std::atomic<unsigned char> value{0};
  };
  std::unique_ptr<DoneFlag[]> done_;
  std::size_t done_capacity_ = 0;
  std::atomic<std::size_t> next_{0};
  std::atomic<int> busy_{0};
  // The job's number (upper bits) and how many workers take part (workers 0 to that
  // count - 1, lower 16 bits), published in one store so a worker never pairs one
  // job's number with another's count.
  std::atomic<std::uint64_t> job_{0};
  std::uint64_t jobs_published_ = 0;
  std::atomic<bool> failed_{false};
  std::exception_ptr failure_;
};

void Pool::ensure_workers(int count) {
  while (static_cast<int>(workers_.size()) < count) {
    const int index = static_cast<int>(workers_.size());
    try {
      // A new worker starts after the jobs published so far: the last one may still
      // show in job_, long finished.
      const std::uint64_t published = jobs_published_;
      workers_.emplace_back([this, index, published] { worker_loop(index, published); });
    } catch (const std::system_error&) {
      return;  // the system refused a thread: run with those there are
    }
  }
}

void Pool::record_failure() {
  std::lock_guard<std::mutex> lock(*mutex_);
  if (!failure_) failure_ = std::current_exception();
  failed_.store(true, std::memory_order_release);
  next_.store(chunks_, std::memory_order_relaxed);
}

bool Pool::run_next_chunk() {
  const std::size_t c = next_.fetch_add(1, std::memory_order_relaxed);
  if (c >= chunks_) return false;
  if (!failed_.load(std::memory_order_acquire)) {
    try {
      const std::size_t begin = c * grain_;
      work_(context_, begin, std::min(items_, begin + grain_));
    } catch (...) {
      record_failure();
    }
  }
  done_[c].value.store(1, std::memory_order_release);
  return true;
}

void Pool::take_chunks() {
  while (run_next_chunk()) {
  }
}

constexpr int kHelperBits = 16;
constexpr std::uint64_t kHelperMask = (std::uint64_t{1} << kHelperBits) - 1;
static_assert(kMaxThreads <= static_cast<int>(kHelperMask), "helper count field too small");

void Pool::worker_loop(int index, std::uint64_t seen) {
  inside_job = true;
  auto number = [](std::uint64_t job) { return job >> kHelperBits; };
  for (;;) {
    const auto spin_until = std::chrono::steady_clock::now() + kSpinTime;
    std::uint64_t job = job_.load(std::memory_order_acquire);
    while (number(job) == seen && std::chrono::steady_clock::now() < spin_until) {
      cpu_relax();
      job = job_.load(std::memory_order_acquire);
    }
    if (number(job) == seen) {
      std::unique_lock<std::mutex> lock(*mutex_);
      wake_->wait(lock, [&] {
        return stopping_ || number(job_.load(std::memory_order_acquire)) != seen;
      });
      if (stopping_) return;
      job = job_.load(std::memory_order_acquire);
    }
    seen = number(job);
    // The caller waits for every worker of the job, so its fields stay put until this
    // worker has left it; workers outside the job read none of them.
    if (static_cast<std::uint64_t>(index) < (job & kHelperMask)) {
      take_chunks();
      busy_.fetch_sub(1, std::memory_order_acq_rel);
    }
  }
}

void Pool::run(std::size_t items, std::size_t grain, ChunkWork work, ChunkWork consume,
               LeadWork lead, void* context, int threads) {
  const std::size_t chunks = (items + grain - 1) / grain;
  ensure_workers(threads - 1);
  if (chunks > done_capacity_) {
    done_.reset(new DoneFlag[chunks]);
    done_capacity_ = chunks;
  }
  for (std::size_t c = 0; c < chunks; ++c) done_[c].value.store(0, std::memory_order_relaxed);
  {
    std::lock_guard<std::mutex> lock(*mutex_);
    work_ = work;
    context_ = context;
    items_ = items;
    grain_ = grain;
    chunks_ = chunks;
    const int helpers = std::min(threads - 1, static_cast<int>(workers_.size()));
    failure_ = nullptr;
    failed_.store(false, std::memory_order_relaxed);
    next_.store(0, std::memory_order_relaxed);
    busy_.store(helpers, std::memory_order_relaxed);
    ++jobs_published_;
    job_.store((jobs_published_ << kHelperBits) | static_cast<std::uint64_t>(helpers),
               std::memory_order_release);
  }
  wake_->notify_all();

  // The calling thread runs the lead while the workers start, then works too, and
  // between its chunks hands back, in order, every chunk finished so far.
  inside_job = true;
  if (lead != nullptr) {
    try {
      lead(context);
    } catch (...) {
      record_failure();
    }
  }
  std::size_t handed_back = 0;
  auto hand_back_ready = [&] {
    while (handed_back < chunks && chunk_done(handed_back) &&
           !failed_.load(std::memory_order_acquire)) {
      const std::size_t begin = handed_back * grain;
      ++handed_back;
      if (consume == nullptr) continue;
      try {
        consume(context, begin, std::min(items, begin + grain));
      } catch (...) {
        record_failure();
      }
    }
  };
  do {
    hand_back_ready();
  } while (run_next_chunk());
  while (handed_back < chunks && !failed_.load(std::memory_order_acquire)) {
    if (chunk_done(handed_back))
      hand_back_ready();
    else
      cpu_relax();
  }
  while (busy_.load(std::memory_order_acquire) != 0) cpu_relax();
  inside_job = false;
  if (failed_.load(std::memory_order_acquire)) {
    std::exception_ptr failure;
    {
      std::lock_guard<std::mutex> lock(*mutex_);
      failure = failure_;
      failure_ = nullptr;
    }
    std::rethrow_exception(failure);
  }
}

void Pool::shut_down() {
  {
    std::lock_guard<std::mutex> lock(*mutex_);
    stopping_ = true;
  }
  wake_->notify_all();
  for (std::thread& t : workers_)
    if (t.joinable()) t.join();
  workers_.clear();
  std::lock_guard<std::mutex> lock(*mutex_);
  stopping_ = false;
}

// In a forked child (parallel::mclapply, say) only the forking thread lives on: the
// workers' handles are dropped unjoined (their threads do not exist there) and the
// lock and condition variable replaced, since a worker may have held the lock at the
// fork. The next job starts fresh workers.
void Pool::forget_after_fork() {
  new std::vector<std::thread>(std::move(workers_));  // never destroyed, on purpose
  workers_.clear();
  mutex_.release();
  wake_.release();
  mutex_ = std::make_unique<std::mutex>();
  wake_ = std::make_unique<std::condition_variable>();
  stopping_ = false;
  busy_.store(0);
  failed_.store(false);
  failure_ = nullptr;
}

// Created on first use; the destructor joins the workers if the library was never
// unloaded explicitly (a joinable std::thread would otherwise end the process).
Pool& pool() {
  static Pool instance;
  static const bool fork_handler =
      pthread_atfork(nullptr, nullptr, [] { pool().forget_after_fork(); }) == 0;
  (void)fork_handler;
  return instance;
}

bool pool_started = false;

// Runs the chunks one after the other on the calling thread: the same calls in the
// same order as a job on the pool.
void run_inline(std::size_t items, std::size_t grain, ChunkWork work, ChunkWork consume,
                LeadWork lead, void* context) {
  if (lead != nullptr) lead(context);
  for (std::size_t begin = 0; begin < items; begin += grain) {
    const std::size_t end = std::min(items, begin + grain);
    work(context, begin, end);
    if (consume != nullptr) consume(context, begin, end);
  }
}

}  // namespace

int thread_count() { return thread_setting; }

void set_thread_options(int threads, std::size_t chunk) {
  thread_setting = std::clamp(threads, 1, kMaxThreads);
  chunk_setting = chunk;
}

std::size_t forced_chunk() { return chunk_setting; }

void run_chunks(std::size_t items, std::size_t grain, ChunkWork work, ChunkWork consume,
                void* context) {
  run_led_chunks(items, grain, work, consume, nullptr, context);
}

void run_led_chunks(std::size_t items, std::size_t grain, ChunkWork work,
                    ChunkWork consume, LeadWork lead, void* context) {
  if (items == 0) {
    if (lead != nullptr) lead(context);
    return;
  }
  if (chunk_setting > 0) grain = chunk_setting;
  if (grain == 0) grain = 1;
  const std::size_t chunks = (items + grain - 1) / grain;
  const int threads =
      static_cast<int>(std::min<std::size_t>(chunks, static_cast<std::size_t>(thread_setting)));
  if (threads <= 1 || inside_job) {
    run_inline(items, grain, work, consume, lead, context);
    return;
  }
  pool_started = true;
  pool().run(items, grain, work, consume, lead, context, threads);
}

void stop_thread_pool() {
  if (pool_started) pool().shut_down();
}

}  // namespace kv::host
