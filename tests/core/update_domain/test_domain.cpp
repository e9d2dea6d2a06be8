// Test programs only: the update service's domain is a loopback test domain, so that an
// installer address the host rule accepts can be served by a test. Linked in place of the
// build setting's value; never part of what ships.
#include "core/update_check.h"

namespace selvane::core {

std::string updateServiceDomain() { return "updates.orbalt.test"; }

}  // namespace selvane::core
