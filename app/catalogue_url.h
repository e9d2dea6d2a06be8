#pragma once
#include <string>

namespace selvane::app {

// Built-in address of the plugin catalogue index (a build setting; empty in a build that
// contacts nothing). Default of the configuration key pluginCatalogueUrl; the plugin repository
// returns the same value.
std::string defaultCatalogueUrl();

}  // namespace selvane::app
