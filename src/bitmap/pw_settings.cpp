// The process-wide settings object.
#include "bitmap/pw_settings.h"

#include <atomic>

#include "platform/pw_system.h"

TPWGlobalSettings::TPWGlobalSettings() : ThumbnailDecodeThreads(ProcessorCount()) {}

TPWGlobalSettings::~TPWGlobalSettings() = default;

int TPWGlobalSettings::CoresCount() {
  // Resampling asks from several threads at once; the field is read and set atomically so a
  // racing first call only computes the same value twice.
  std::atomic_ref<int> count(DefaultCoresCount);
  int n = count.load(std::memory_order_relaxed);
  if (n < 0) {
    const int cores = PhysicalCoreCount();
    n = cores > 0 ? cores : 1;
    count.store(n, std::memory_order_relaxed);
  }
  return n;
}

TPWThreadPool& PWWorkPool() {
  TPWThreadPool& pool = TPWThreadPool::Global();
  pool.SetThreadsBelowNormal(PWGlobalSettings().LowerPoolThreadPriority);
  return pool;
}

TPWGlobalSettings& PWGlobalSettings() {
  // Never destroyed: workers still running when the program ends (they are not awaited) may
  // read settings while static destructors run.
  static TPWGlobalSettings* const settings = new TPWGlobalSettings();
  return *settings;
}
