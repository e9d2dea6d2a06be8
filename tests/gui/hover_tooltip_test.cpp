#include "gui/hover_tooltip.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>

namespace selvane::gui {
namespace {

// An ImGui context without a back end, 1280 x 720 like the main window, with the mouse held at
// one point.
class ImGuiFrames {
 public:
  ImGuiFrames() {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1280, 720);
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  }
  ~ImGuiFrames() { ImGui::DestroyContext(); }
  // One frame: a window at the left edge with one button under the mouse, then the tooltip.
  void frame(const char* help) {
    ImGui::GetIO().MousePos = ImVec2(40, 40);
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(260, 200));
    ImGui::Begin("side");
    ImGui::SetCursorScreenPos(ImVec2(10, 30));
    ImGui::Button("item", ImVec2(200, 20));
    tooltipOnHover(help);
    ImGui::End();
    ImGui::Render();
  }
};

TEST(HoverTooltip, LongHelpWrapsInsideTheWindow) {
  ImGuiFrames imgui;
  std::string help;
  for (int i = 0; i < 12; ++i) help += "Silence the speakers while this plugin decodes. ";
  for (int i = 0; i < 3; ++i) imgui.frame(help.c_str());
  const ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
  ASSERT_NE(tip, nullptr);
  ASSERT_TRUE(tip->Active) << "the tooltip shows while the item is hovered";
  EXPECT_LE(tip->Pos.x + tip->Size.x, 1280.0f) << "the tooltip runs past the window's edge";
  EXPECT_LE(tip->Size.x, ImGui::GetFontSize() * 35.0f + 2 * ImGui::GetStyle().WindowPadding.x + 1.0f);
  EXPECT_GT(tip->Size.y, ImGui::GetFontSize() * 5.0f) << "the help is shown whole, over several lines";
}

}  // namespace
}  // namespace selvane::gui
