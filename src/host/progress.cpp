// The samplers' console progress bar, with an estimate of the time left, and the
// switch R turns it on and off with.
#include <R.h>
#include <R_ext/Print.h>
#include <Rinternals.h>

#include <chrono>
#include <cmath>
#include <cstdio>

#include "host/host.h"

namespace kv::host {

namespace {

// Seconds a run must last before its bar appears; negative: no bar at all.
double progress_delay = -1.0;

double seconds_now() {
  using clock = std::chrono::steady_clock;
  return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

constexpr int kBarWidth = 40;

// The time left at the mean pace so far, as "  about 1h 02m left", "  about 3m 05s
// left" or "  about 12s left"; empty before the first step or once complete. Padded,
// so a shorter estimate overwrites a longer one on the same line.
void format_time_left(double elapsed, long long done, long long total, char* out,
                      std::size_t size) {
  if (done <= 0 || done >= total || !(elapsed >= 0.0)) {
    std::snprintf(out, size, "%22s", "");
    return;
  }
  const double left =
      (elapsed * static_cast<double>(total - done)) / static_cast<double>(done);
  const long long s = static_cast<long long>(std::ceil(left));
  if (s >= 3600)
    std::snprintf(out, size, "  about %lldh %02lldm left  ", s / 3600, (s % 3600) / 60);
  else if (s >= 60)
    std::snprintf(out, size, "  about %lldm %02llds left  ", s / 60, s % 60);
  else
    std::snprintf(out, size, "  about %llds left      ", s);
}
// Redraws at most ten times a second, so a console that is slow to write costs nothing.
constexpr double kRedrawSeconds = 0.1;

}  // namespace

Progress::Progress(long long total)
    : enabled_(progress_delay >= 0.0 && total > 0), total_(total) {
  if (enabled_) {
    delay_ = progress_delay;
    start_ = seconds_now();
  }
}

Progress::~Progress() {
  if (shown_) {
    Rprintf("\n");
    R_FlushConsole();
  }
}

void Progress::update(long long done) {
  const double now = seconds_now();
  if (now - start_ < delay_) return;
  const int percent =
      static_cast<int>((100.0 * static_cast<double>(done)) / static_cast<double>(total_));
  if (percent == last_percent_ || (shown_ && now - last_draw_ < kRedrawSeconds)) return;
  last_draw_ = now;
  draw(done);
}

void Progress::draw(long long done) {
  if (done > total_) done = total_;
  const int percent =
      static_cast<int>((100.0 * static_cast<double>(done)) / static_cast<double>(total_));
  const int filled = static_cast<int>((static_cast<double>(kBarWidth) * done) / total_);
  char bar[kBarWidth + 1];
  for (int i = 0; i < kBarWidth; ++i) bar[i] = i < filled ? '=' : ' ';
  bar[kBarWidth] = '\0';
  char left[64];
  format_time_left(seconds_now() - start_, done, total_, left, sizeof left);
  Rprintf("\r  |%s| %3d%%  %lld/%lld%s", bar, percent, done, total_, left);
  R_FlushConsole();
  shown_ = true;
  last_percent_ = percent;
}

void Progress::finish() {
  if (!shown_) return;
  if (last_percent_ != 100) draw(total_);
  Rprintf("\n");
  R_FlushConsole();
  shown_ = false;
}

}  // namespace kv::host

KV_EXPORT void korvane_set_progress(double* delay, double* previous) {
  const double before = kv::host::progress_delay;
  const double d = *delay;
  kv::host::progress_delay = ISNAN(d) || d < 0.0 ? -1.0 : d;
  *previous = before < 0.0 ? NA_REAL : before;
}
