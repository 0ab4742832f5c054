// The worker pool behind the parallel dyad loops: threads started on first use and
// reused, chunks handed out in order, and the calling thread's in-order hand-back of
// finished chunks. Waiting threads spin briefly, then sleep; a job takes fewer helpers
// while the machine has no idle core. No R header here: workers never reach R.
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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

using Clock = std::chrono::steady_clock;

// A waiting thread (a worker between jobs, the caller waiting for a chunk) looks this
// long before it sleeps: the node moves start a job every few tens of microseconds,
// and a wake-up through a condition variable costs about as much. A longer spin takes,
// on a machine without an idle core, the time slices the awaited thread needs.
constexpr std::chrono::microseconds kSpinTime{30};
// Pauses between looks at the clock while spinning (a pause is tens of cycles).
constexpr int kSpinsPerClockRead = 32;

// Set on the pool's workers and on a caller while it runs a job, so a loop nested in
// a chunk runs inline instead of waiting on the pool it occupies.
thread_local bool inside_job = false;

// Set on the pool's workers for their whole life.
thread_local bool pool_worker = false;

void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Spins until ready() or kSpinTime has passed; returns ready()'s last answer.
template <class Ready>
bool spin_for(Ready&& ready) {
  const auto until = Clock::now() + kSpinTime;
  for (;;) {
    for (int k = 0; k < kSpinsPerClockRead; ++k) {
      if (ready()) return true;
      cpu_relax();
    }
    if (Clock::now() >= until) return ready();
  }
}

// How many helpers the machine has room for. A helper on a machine without an idle
// core is descheduled mid-chunk now and then, and everyone waits for its chunk a time
// slice long: there one thread does better alone. Measured from the runnable tasks
// (/proc/loadavg) every kLoadInterval, smoothed, less the pool's own awake threads.
// KORVANE_THREAD_LOAD=ignore switches this off (the thread tests, which must use the
// helpers they ask for whatever the load).
constexpr std::chrono::milliseconds kLoadInterval{10};

class LoadGauge {
 public:
  // Helpers that fit beside the other runnable tasks, given `own` awake threads of
  // the pool besides the caller; at most `wanted`.
  int helpers(int wanted, int own) {
    const Clock::time_point now = Clock::now();
    if (!started_ || now - last_ >= kLoadInterval) sample(now, own);
    if (ignore_) return wanted;
    const double idle = cores_ - others_ - 1.0;  // the caller takes one core
    if (!(idle > 0.5)) return 0;
    return std::min(wanted, static_cast<int>(idle + 0.5));
  }

 private:
  void sample(Clock::time_point now, int own) {
    if (!started_) {
      started_ = true;
      cpu_set_t set;
      CPU_ZERO(&set);
      cores_ = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
      if (cores_ <= 0) cores_ = static_cast<int>(std::thread::hardware_concurrency());
    }
    // A reading older than a few intervals says nothing of the load now.
    const bool stale = now - last_ >= 8 * kLoadInterval;
    last_ = now;
    const char* setting = std::getenv("KORVANE_THREAD_LOAD");
    ignore_ = setting != nullptr && std::strcmp(setting, "ignore") == 0;
    const int running = runnable_tasks();
    if (ignore_ || running < 0 || cores_ <= 0) {
      ignore_ = true;
      return;
    }
    // The caller runs; its awake workers count as running too.
    const double others = std::max(0, running - 1 - own);
    others_ = others_ < 0.0 || stale ? others : others_ + (others - others_) / 4.0;
  }
  // The first number of the fourth field of /proc/loadavg ("running/total"), or -1.
  static int runnable_tasks() {
    const int fd = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char text[128];
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0) return -1;
    text[got] = '\0';
    const char* at = text;
    for (int field = 0; field < 3; ++field) {
      at = std::strchr(at, ' ');
      if (at == nullptr) return -1;
      ++at;
    }
    char* end = nullptr;
    const long value = std::strtol(at, &end, 10);
    return end == at || *end != '/' ? -1 : static_cast<int>(value);
  }

  bool started_ = false, ignore_ = false;
  int cores_ = 0;
  double others_ = -1.0;
  Clock::time_point last_;
};

class Pool {
 public:
  ~Pool() { shut_down(); }

  // false when the machine has no room for a helper: then the caller runs the job
  // inline.
  bool run(std::size_t items, std::size_t grain, ChunkWork work, ChunkWork consume,
           LeadWork lead, void* context, int threads);
  void shut_down();
  void forget_after_fork();

 private:
  void worker_loop(int index, std::uint64_t seen);
  // Takes the next chunk of the job and runs its work; false when none is left.
  bool run_next_chunk();
  void take_chunks();
  void record_failure();
  bool chunk_done(std::size_t c) const { return done_[c].value.load() != 0; }
  void ensure_workers(int count);
  // The caller's wait for ready(): a short spin, then sleep until a worker's
  // progress wakes it.
  template <class Ready>
  void caller_wait(Ready&& ready);
  // After a chunk or a worker's part of a job ends: wakes the caller if it sleeps.
  void wake_caller();

  std::vector<std::thread> workers_;
  // Held by pointer so a forked child can drop the parent's (see forget_after_fork).
  std::unique_ptr<std::mutex> mutex_ = std::make_unique<std::mutex>();
  std::unique_ptr<std::condition_variable> wake_ =
      std::make_unique<std::condition_variable>();
  std::unique_ptr<std::condition_variable> progress_ =
      std::make_unique<std::condition_variable>();
  bool stopping_ = false;
  // Whether the caller sleeps on progress_. Its store and the workers' load are
  // sequentially consistent, as are the flags and counts it waits on: a worker either
  // sees it set and wakes it, or the caller sees the worker's progress before it sleeps.
  std::atomic<bool> caller_sleeping_{false};
  // Workers not asleep on wake_, for the load gauge.
  std::atomic<int> awake_{0};
  LoadGauge load_;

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
      awake_.fetch_add(1);
      workers_.emplace_back([this, index, published] { worker_loop(index, published); });
    } catch (const std::system_error&) {
      awake_.fetch_sub(1);
      return;  // the system refused a thread: run with those there are
    }
  }
}

void Pool::wake_caller() {
  if (!caller_sleeping_.load()) return;
  std::lock_guard<std::mutex> lock(*mutex_);
  progress_->notify_one();
}

template <class Ready>
void Pool::caller_wait(Ready&& ready) {
  if (spin_for(ready)) return;
  std::unique_lock<std::mutex> lock(*mutex_);
  caller_sleeping_.store(true);
  progress_->wait(lock, ready);
  caller_sleeping_.store(false);
}

void Pool::record_failure() {
  {
    std::lock_guard<std::mutex> lock(*mutex_);
    if (!failure_) failure_ = std::current_exception();
    failed_.store(true);
    next_.store(chunks_, std::memory_order_relaxed);
  }
  wake_caller();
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
  done_[c].value.store(1);
  return true;
}

void Pool::take_chunks() {
  while (run_next_chunk()) wake_caller();
}

constexpr int kHelperBits = 16;
constexpr std::uint64_t kHelperMask = (std::uint64_t{1} << kHelperBits) - 1;
static_assert(kMaxThreads <= static_cast<int>(kHelperMask),
              "helper count field too small");

void Pool::worker_loop(int index, std::uint64_t seen) {
  inside_job = true;
  pool_worker = true;
  auto number = [](std::uint64_t job) { return job >> kHelperBits; };
  for (;;) {
    std::uint64_t job = 0;
    const bool arrived = spin_for([&] {
      job = job_.load(std::memory_order_acquire);
      return number(job) != seen;
    });
    if (!arrived) {
      std::unique_lock<std::mutex> lock(*mutex_);
      awake_.fetch_sub(1, std::memory_order_relaxed);
      wake_->wait(lock, [&] {
        return stopping_ || number(job_.load(std::memory_order_acquire)) != seen;
      });
      awake_.fetch_add(1, std::memory_order_relaxed);
      if (stopping_) return;
      job = job_.load(std::memory_order_acquire);
    }
    seen = number(job);
    // The caller waits for every worker of the job, so its fields stay put until this
    // worker has left it; workers outside the job read none of them.
    if (static_cast<std::uint64_t>(index) < (job & kHelperMask)) {
      take_chunks();
      busy_.fetch_sub(1);
      wake_caller();
    }
  }
}

bool Pool::run(std::size_t items, std::size_t grain, ChunkWork work, ChunkWork consume,
               LeadWork lead, void* context, int threads) {
  const int wanted = load_.helpers(threads - 1, awake_.load(std::memory_order_relaxed));
  if (wanted == 0) return false;
  const std::size_t chunks = (items + grain - 1) / grain;
  ensure_workers(wanted);
  if (chunks > done_capacity_) {
    done_.reset(new DoneFlag[chunks]);
    done_capacity_ = chunks;
  }
  for (std::size_t c = 0; c < chunks; ++c)
    done_[c].value.store(0, std::memory_order_relaxed);
  {
    std::lock_guard<std::mutex> lock(*mutex_);
    work_ = work;
    context_ = context;
    items_ = items;
    grain_ = grain;
    chunks_ = chunks;
    const int helpers = std::min(wanted, static_cast<int>(workers_.size()));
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
    caller_wait([&] { return failed_.load() || chunk_done(handed_back); });
    hand_back_ready();
  }
  caller_wait([&] { return busy_.load() == 0; });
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
  return true;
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
  awake_.store(0);
  std::lock_guard<std::mutex> lock(*mutex_);
  stopping_ = false;
}

// In a forked child (parallel::mclapply, say) only the forking thread lives on: the
// workers' handles are dropped unjoined (their threads do not exist there) and the
// lock and condition variables replaced, since a worker may have held the lock at the
// fork. The next job starts fresh workers.
void Pool::forget_after_fork() {
  new std::vector<std::thread>(std::move(workers_));  // never destroyed, on purpose
  workers_.clear();
  mutex_.release();
  wake_.release();
  progress_.release();
  mutex_ = std::make_unique<std::mutex>();
  wake_ = std::make_unique<std::condition_variable>();
  progress_ = std::make_unique<std::condition_variable>();
  stopping_ = false;
  caller_sleeping_.store(false);
  awake_.store(0);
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

bool on_pool_worker() { return pool_worker; }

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
  const int threads = static_cast<int>(
      std::min<std::size_t>(chunks, static_cast<std::size_t>(thread_setting)));
  if (threads <= 1 || inside_job) {
    run_inline(items, grain, work, consume, lead, context);
    return;
  }
  pool_started = true;
  if (!pool().run(items, grain, work, consume, lead, context, threads))
    run_inline(items, grain, work, consume, lead, context);
}

void stop_thread_pool() {
  if (pool_started) pool().shut_down();
}

}  // namespace kv::host
