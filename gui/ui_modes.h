#pragma once
// The window's mode list (its own order: CW before LSB), bandwidth and de-emphasis choices.

namespace selvane::gui {

constexpr int kUiModeCount = 8;
// "NFM", "WFM", "AM", "DSB", "USB", "CW", "LSB", "RAW".
const char* uiModeLabel(int uiMode);
// Engine mode number for a UI position (NFM 0, WFM 1, AM 2, DSB 3, USB 4, LSB 5, CW 6, RAW 7).
int uiModeToDsp(int uiMode);
// UI position of an engine mode number; -1 when unknown.
int dspModeToUi(int dspMode);
// UI position whose label equals text exactly; -1 when none.
int uiModeFromLabel(const char* text);
// Default position in the bandwidth choices for a UI mode.
int modeDefaultBandwidth(int uiMode);
// Click-to-tune grid for a UI mode, Hz.
double modeSnapStepHz(int uiMode);

constexpr int kBandwidthChoiceCount = 6;
extern const char* const kBandwidthLabels[kBandwidthChoiceCount];  // "200k" ... "3k"
extern const double kBandwidthValuesHz[kBandwidthChoiceCount];

constexpr int kDeemphasisChoiceCount = 3;
extern const char* const kDeemphasisLabels[kDeemphasisChoiceCount];
extern const double kDeemphasisValuesUs[kDeemphasisChoiceCount];

// Index of the entry nearest to value (the first one on a tie); 0 for an empty table.
int nearestIndex(const double* values, int count, double value);

}  // namespace selvane::gui
