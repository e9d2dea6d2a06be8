#pragma once
// The host's copies of what track sources and panels reported in the last poll.
#include <cstdint>
#include <string>
#include <vector>

#include "core/plugin_abi.h"
#include "core/target_freshness.h"

namespace selvane::core {

struct HostTarget {
  Target target;         // as the plugin wrote it
  std::string source;    // the plugin's name (tooltips, matching, status lines)
  std::string sourceId;  // the plugin's id (the web status names plugins by id)
};

struct HostTrack {
  std::string id;  // the Track.id, at most 24 characters
  std::string source;
  int32_t kind = 0;
  int32_t reserved = 0;
  std::vector<TrackPoint> points;
};

struct PanelState {
  std::string name;   // the plugin's name
  std::string title;  // the panel table's title
  std::vector<std::string> columns;  // 1 to 8 names
  std::vector<PanelRow> rows;        // the last poll's rows
};

// A target's id as text (up to its first NUL, at most 24 characters).
std::string targetId(const Target& t);
// Its label, or its id when the label is empty.
std::string targetLabel(const Target& t);

size_t countFreshTargets(const std::vector<HostTarget>& targets);
// The freshness of the first target of the same source and id; visible at full opacity when
// the track has no target.
Freshness isTrackTargetFresh(const HostTrack& track, const std::vector<HostTarget>& targets);
// Some target is visible, or some track has no target of its own.
bool hasFreshTargets(const std::vector<HostTarget>& targets, const std::vector<HostTrack>& tracks);

}  // namespace selvane::core
