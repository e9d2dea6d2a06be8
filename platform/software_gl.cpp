/*
 * Sets LP_NUM_THREADS to 0, but only when it is unset, since setenv's last argument is zero.
 */
#include "platform/software_gl.h"

#include <cstdlib>

namespace selvane::platform {

void preferSingleThreadedSoftwareGl() { setenv("LP_NUM_THREADS", "0", 0); }

}  // namespace selvane::platform
