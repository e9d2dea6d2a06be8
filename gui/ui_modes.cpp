/*
 * Holds the table behind the window's mode list and the lookups on it. Each lookup first checks
 * the position and falls back to a fixed value outside 0..kUiModeCount-1. The bandwidth and
 * de-emphasis choices are parallel label and value arrays, and nearestIndex maps a stored value
 * back to a choice position.
 */
#include "gui/ui_modes.h"

#include <cmath>
#include <cstring>

namespace selvane::gui {
namespace {
using dsp::Mode;
struct ModeRow {
  const char* label;
  Mode dsp;
  // Index into kBandwidthValuesHz, not hertz: WFM's 1 is 150k, NFM's 2 is 12.5k.
  int bandwidth;
  // The click-to-tune grid in hertz.
  double snapHz;
};
constexpr ModeRow kModes[kUiModeCount] = {
    {"NFM", Mode::kNfm, 2, 12500}, {"WFM", Mode::kWfm, 1, 100000}, {"AM", Mode::kAm, 3, 9000},
    {"DSB", Mode::kDsb, 3, 1000},  {"USB", Mode::kUsb, 5, 1000},   {"CW", Mode::kCw, 5, 1000},
    {"LSB", Mode::kLsb, 5, 1000},  {"RAW", Mode::kRaw, 0, 1000},
};
// Fails the build if a reorder of the table moves WFM away from kUiModeWfm.
static_assert(kModes[kUiModeWfm].dsp == Mode::kWfm);
bool valid(int m) { return m >= 0 && m < kUiModeCount; }
}  // namespace

bool isUiMode(int m) { return valid(m); }

const char* const kBandwidthLabels[kBandwidthChoiceCount] = {"200k", "150k", "12.5k", "10k", "6k", "3k"};
const double kBandwidthValuesHz[kBandwidthChoiceCount] = {200000, 150000, 12500, 10000, 6000, 3000};
const char* const kDeemphasisLabels[kDeemphasisChoiceCount] = {"50 us (EU/world)", "75 us (Americas)", "Off"};
const double kDeemphasisValuesUs[kDeemphasisChoiceCount] = {50, 75, 0};

const char* uiModeLabel(int m) { return valid(m) ? kModes[m].label : ""; }
Mode uiModeToDsp(int m) { return valid(m) ? kModes[m].dsp : Mode::kWfm; }
// Linear search that returns the first row whose engine mode matches.
int dspModeToUi(Mode dsp) {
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
bool uiModeUsesDeemphasis(int m) {
  return valid(m) && (kModes[m].dsp == Mode::kNfm || kModes[m].dsp == Mode::kWfm);
}
bool uiModeHasStereo(int m) { return valid(m) && kModes[m].dsp == Mode::kWfm; }

int nearestIndex(const double* values, int count, double value) {
  int best = 0;
  double bestDist = INFINITY;
  for (int i = 0; i < count; ++i) {
    const double d = std::fabs(values[i] - value);
    // The strict comparison keeps the first of equally near entries. Looking up 11000 in the
    // bandwidth values gives distances of 1500 to 12500 and 1000 to 10000, so the result is 3.
    if (d < bestDist) {
      bestDist = d;
      best = i;
    }
  }
  return best;
}

}  // namespace selvane::gui
