/* The public plugin header must build on its own as strict C11. */
#include "core/plugin_abi.h"

_Static_assert(SELVANE_PLUGIN_ABI_VERSION == 3u, "ABI version");
_Static_assert((SELVANE_CAP_DECODER | SELVANE_CAP_IQ_DECODER | SELVANE_CAP_IMAGE_DECODER |
                SELVANE_CAP_TRACK_SOURCE | SELVANE_CAP_PANEL | SELVANE_CAP_HOST_CLIENT |
                SELVANE_CAP_PRESET | SELVANE_CAP_BASEMAP | SELVANE_CAP_TRACK_INFO) == 0x1FFu,
               "nine distinct capability bits");

int selvane_abi_header_c_size_sum(void);
int selvane_abi_header_c_size_sum(void) {
  return (int)(sizeof(PluginDescriptor) + sizeof(HostApi) + sizeof(Target));
}
