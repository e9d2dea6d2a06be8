// Per-frame work that belongs to the plugin subsystem, the remote control, source control and
// the scanner. Each does nothing until that part is built in: no output, no fake results.
#include "gui/app_window.h"

namespace selvane::gui {


}  // namespace selvane::gui
