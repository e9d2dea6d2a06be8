#pragma once
// The window's mode list: a display table in its own order (CW before LSB) that maps each
// position to the engine's mode; bandwidth and de-emphasis choices.
#include "dsp/mode.h"

namespace selvane::gui {

constexpr int kUiModeCount = 8;
// Position of WFM, the mode a fresh window starts in.
constexpr int kUiModeWfm = 1;
bool isUiMode(int uiMode);
// "NFM", "WFM", "AM", "DSB", "USB", "CW", "LSB", "RAW".
const char* uiModeLabel(int uiMode);
// Engine mode of a UI position (WFM for a position outside the list).
dsp::Mode uiModeToDsp(int uiMode);
// UI position of an engine mode; -1 when unknown.
int dspModeToUi(dsp::Mode mode);
// UI position whose label equals text exactly; -1 when none.
int uiModeFromLabel(const char* text);
// Default position in the bandwidth choices for a UI mode.
int modeDefaultBandwidth(int uiMode);
// Click-to-tune grid for a UI mode, Hz.
double modeSnapStepHz(int uiMode);
// The FM modes take the de-emphasis choice; WFM alone has stereo and RDS.
bool uiModeUsesDeemphasis(int uiMode);
bool uiModeHasStereo(int uiMode);

constexpr int kBandwidthChoiceCount = 6;
extern const char* const kBandwidthLabels[kBandwidthChoiceCount];  // "200k" ... "3k"
extern const double kBandwidthValuesHz[kBandwidthChoiceCount];

constexpr int kDeemphasisChoiceCount = 3;
extern const char* const kDeemphasisLabels[kDeemphasisChoiceCount];
extern const double kDeemphasisValuesUs[kDeemphasisChoiceCount];

// Index of the entry nearest to value (the first one on a tie); 0 for an empty table.
int nearestIndex(const double* values, int count, double value);

}  // namespace selvane::gui
