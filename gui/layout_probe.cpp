#include "gui/layout_probe.h"

#include <imgui.h>

#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace selvane::gui {

void LayoutProbe::noteLastItem(const char* name) {
  if (!enabled()) return;
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  note(name, a.x, a.y, b.x, b.y);
}

void LayoutProbe::note(const char* name, float x0, float y0, float x1, float y1) {
  if (!enabled()) return;
  current_[name] = {static_cast<int>(std::lround(x0)), static_cast<int>(std::lround(y0)),
                    static_cast<int>(std::lround(x1)), static_cast<int>(std::lround(y1))};
}

void LayoutProbe::endFrame() {
  if (!enabled()) return;
  // The frame number lets a test wait until the window has taken the input it sent.
  current_["frame"] = {static_cast<int>(++frames_), 0, 0, 0};
  if (current_ == written_) {
    current_.clear();
    return;
  }
  // Readers never see a half-written file: write beside it, then rename over it.
  const std::string tmp = path_ + "." + std::to_string(::getpid()) + ".tmp";
  if (std::FILE* f = std::fopen(tmp.c_str(), "w")) {
    for (const auto& [name, r] : current_) std::fprintf(f, "%s %d %d %d %d\n", name.c_str(), r[0], r[1], r[2], r[3]);
    const bool ok = std::fclose(f) == 0;
    if (ok && std::rename(tmp.c_str(), path_.c_str()) == 0)
      written_ = current_;
    else
      std::remove(tmp.c_str());
  }
  current_.clear();
}

}  // namespace selvane::gui
