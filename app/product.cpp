/*
 * Returns the fixed product name and version strings shown to users.
 */
#include "app/product.h"

namespace selvane::app {

const char* productName() { return "Orbalt"; }
const char* productVersion() { return "0.59.0"; }

}  // namespace selvane::app
