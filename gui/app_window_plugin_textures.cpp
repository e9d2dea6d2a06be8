// The GL side of the plugin windows: the tile cache draws into textures only while the window's
// GL context exists, and every tile and picture texture is deleted before it goes away.
#include "gui/app_window.h"
#include "gui/plugin_windows.h"

namespace selvane::gui {

void AppWindow::openPluginTextures() { plugins_.tiles().setTextureSink(&pluginTextures_); }

void AppWindow::closePluginTextures() {
  releasePictureTextures(pluginWindows_);
  plugins_.tiles().setTextureSink(nullptr);
}

}  // namespace selvane::gui
