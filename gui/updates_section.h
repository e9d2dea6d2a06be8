#pragma once
// What the update banner and the "Updates" section show, decided from the update jobs' state
// without drawing anything (the drawing lives in updates_section_draw.cpp).
#include <cstdint>
#include <string>
#include <vector>

#include "core/update_jobs.h"

namespace selvane::gui {

enum class UpdateTone { Normal, Disabled, Red, Amber };

struct UpdateBannerView {
  bool visible = false;
  std::string heading;  // "Important update: Orbalt 0.60.0" / "Orbalt 0.60.0 is available"
  UpdateTone headingTone = UpdateTone::Amber;
  std::string runningLine;  // "you are running 0.59.0"
  struct Note {
    std::string title;  // version, with "  (important)" when critical
    std::vector<std::string> lines;
  };
  std::vector<Note> notes;
  enum class Action { Download, Downloading, Install };
  Action action = Action::Download;
  bool downloadEnabled = true;  // no update job runs
  std::string sizeLine;         // empty: no size known
  std::string installerPath;    // Install only
  std::string statusText;       // in red under the controls; empty: none
};

UpdateBannerView updateBannerView(const core::UpdateJobs& jobs, const std::string& runningVersion);

struct UpdatesStateLine {
  std::string text;  // empty: no line
  UpdateTone tone = UpdateTone::Disabled;
  bool showAgainButton = false;  // the banner was dismissed
};

UpdatesStateLine updatesStateLine(const core::UpdateJobs& jobs);

// "%.1f MB, verified against its published checksum before anything runs" (decimal MB);
// empty for a size of 0.
std::string updateSizeLine(std::uint64_t sizeBytes);

// The section's help text naming the update service's domain.
std::string updatesHelpText(const std::string& domain);

}  // namespace selvane::gui
