#pragma once
// Tuning for machines without a graphics card, where Mesa renders OpenGL in software.

namespace selvane::platform {

// Unless the user set LP_NUM_THREADS, asks Mesa's software rasteriser to draw on the calling
// thread. The window's frames are light: waking the rasteriser's worker threads every frame costs
// more CPU and time than they save. Hardware drivers ignore the variable. Call before any thread
// starts and before the OpenGL library is loaded.
void preferSingleThreadedSoftwareGl();

}  // namespace selvane::platform
