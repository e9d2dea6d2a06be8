#include "gui/ui_modes.h"

#include <cmath>
#include <cstring>

namespace selvane::gui {
namespace {
struct ModeRow {
  const char* label;
  int dsp;
  int bandwidth;
  double snapHz;
};
constexpr ModeRow kModes[kUiModeCount] = {
    {"NFM", 0, 2, 12500}, {"WFM", 1, 1, 100000}, {"AM", 2, 3, 9000}, {"DSB", 3, 3, 1000},
    {"USB", 4, 5, 1000},  {"CW", 6, 5, 1000},    {"LSB", 5, 5, 1000}, {"RAW", 7, 0, 1000},
};
bool valid(int m) { return m >= 0 && m < kUiModeCount; }
}  // namespace

const char* const kBandwidthLabels[kBandwidthChoiceCount] = {"200k", "150k", "12.5k", "10k", "6k", "3k"};
const double kBandwidthValuesHz[kBandwidthChoiceCount] = {200000, 150000, 12500, 10000, 6000, 3000};
const char* const kDeemphasisLabels[kDeemphasisChoiceCount] = {"50 us (EU/world)", "75 us (Americas)", "Off"};
const double kDeemphasisValuesUs[kDeemphasisChoiceCount] = {50, 75, 0};

const char* uiModeLabel(int m) { return valid(m) ? kModes[m].label : ""; }
int uiModeToDsp(int m) { return valid(m) ? kModes[m].dsp : 1; }
int dspModeToUi(int dsp) {
  for (int i = 0; i < kUiModeCount; ++i)
    if (kModes[i].dsp == dsp) return i;
  return -1;
}
int uiModeFromLabel(const char* text) {
  if (!text) return -1;
  for (int i = 0; i < kUiModeCount; ++i)
    if (std::strcmp(kModes[i].label, text) == 0) return i;
  return -1;
}
int modeDefaultBandwidth(int m) { return valid(m) ? kModes[m].bandwidth : 1; }
double modeSnapStepHz(int m) { return valid(m) ? kModes[m].snapHz : 1000; }

int nearestIndex(const double* values, int count, double value) {
  int best = 0;
  double bestDist = INFINITY;
  for (int i = 0; i < count; ++i) {
    const double d = std::fabs(values[i] - value);
    if (d < bestDist) {
      bestDist = d;
      best = i;
    }
  }
  return best;
}

}  // namespace selvane::gui
