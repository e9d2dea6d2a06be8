#pragma once
// The centre view: the newest spectrum row, the plot, the waterfall, the visible range and the
// mouse state of a passband drag or a waterfall press.
#include <memory>

#include "dsp/receiver.h"
#include "gui/center_view_math.h"
#include "gui/frequency_view.h"
#include "gui/spectrum_plot.h"
#include "gui/waterfall.h"

namespace selvane::gui {

struct CenterViewSection {
  dsp::SpectrumFrame spectrumFrame;
  // The plot starts at -100..0 dB and takes the display range in the window's constructor.
  std::unique_ptr<SpectrumPlot> spectrumPlot = std::make_unique<SpectrumPlot>(-100.0f, 0.0f);
  // The texture goes before the OpenGL context does (closeViews).
  std::unique_ptr<Waterfall> waterfall = std::make_unique<Waterfall>(1024, 512);
  FrequencyView view;

  PassbandPart drag = PassbandPart::kOutside;  // the part being dragged; kOutside: no drag
  double dragGrabHz = 0.0;  // mouse minus tuned frequency at the press
  bool lastClickTuned = false;

  bool waterfallPanning = false;
  bool waterfallMoved = false;
  float waterfallPressX = 0.0f;
  float waterfallPressY = 0.0f;
};

}  // namespace selvane::gui
