#pragma once
// CPU time used so far, for benchmarks that measure what a piece of work costs beside others.

namespace selvane::platform {

// Seconds of CPU time the calling thread has used.
double threadCpuSeconds();
// Seconds of CPU time the whole process has used.
double processCpuSeconds();

}  // namespace selvane::platform
