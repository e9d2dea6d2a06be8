/*
 * Returns the catalogue address set at build time, or an empty string when the build sets none.
 */
#include "app/catalogue_url.h"

#ifndef SELVANE_BUILTIN_CATALOG_URL
#define SELVANE_BUILTIN_CATALOG_URL ""
#endif

namespace selvane::app {

std::string defaultCatalogueUrl() { return SELVANE_BUILTIN_CATALOG_URL; }

}  // namespace selvane::app
