/* A shared library that is not a plugin: it exports a function, but not the query. */
#include "core/plugin_abi.h"

SELVANE_PLUGIN_EXPORT int selvane_plugin_version(void) { return 3; }
