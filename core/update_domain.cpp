// The update service's domain, from the build setting. Kept alone in this file so that the test
// programs of the installer download can link a loopback test domain in its place; what ships
// always takes the value from here.
#include "core/update_check.h"

#ifndef SELVANE_UPDATE_DOMAIN
#define SELVANE_UPDATE_DOMAIN ""
#endif

namespace selvane::core {

std::string updateServiceDomain() { return SELVANE_UPDATE_DOMAIN; }

}  // namespace selvane::core
