#pragma once
// Choice tables shared by the window's panels and the configuration apply step.
namespace selvane::gui {

// Modes in the order the window shows them, and the demodulator's number for each.
constexpr int kUiModeCount = 8;
constexpr const char* kUiModeNames[kUiModeCount] = {"NFM", "WFM", "AM", "DSB",
                                                    "USB", "CW",  "LSB", "RAW"};
constexpr int kUiModeToDsp[kUiModeCount] = {0, 1, 2, 3, 4, 6, 5, 7};

// De-emphasis choices by index: 50 us, 75 us, off.
constexpr int kDeemphasisCount = 3;
constexpr double kDeemphasisUs[kDeemphasisCount] = {50.0, 75.0, 0.0};

// Channel bandwidth choices ("200k", "150k", "12.5k", "10k", "6k", "3k").
constexpr int kBandwidthCount = 6;
constexpr double kBandwidthChoicesHz[kBandwidthCount] = {200000, 150000, 12500, 10000, 6000, 3000};

// Narrowest channel the window sets, and the share of the channel rate a channel may use.
constexpr double kMinBandwidthHz = 3000.0;
constexpr double kMaxBandwidthShare = 0.9;

}  // namespace selvane::gui
