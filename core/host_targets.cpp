/*
 * Reads the fixed-size id and label fields of plugin targets and judges their freshness, matching
 * a track to its target by source name and id.
 */
#include "core/host_targets.h"

#include "core/text_lines.h"

namespace selvane::core {

std::string targetId(const Target& t) { return fixedText(t.id, sizeof t.id); }

std::string targetLabel(const Target& t) {
  std::string label = fixedText(t.label, sizeof t.label);
  return label.empty() ? targetId(t) : label;
}

size_t countFreshTargets(const std::vector<HostTarget>& targets) {
  size_t n = 0;
  // Adds the visible flag as 0 or 1, so only targets that isTargetFresh shows are counted.
  for (const HostTarget& t : targets) n += isTargetFresh(t.target.ageMs, static_cast<int>(t.target.kind)).visible;
  return n;
}

namespace {

// The id field equals `id` (read up to its first NUL, at most 24 bytes), without a copy.
bool idEquals(const Target& t, const std::string& id) {
  if (id.size() > sizeof t.id) return false;
  if (id.compare(0, id.size(), t.id, id.size()) != 0) return false;
  // A match needs the field to end right after id, either by filling all of it or by a NUL there:
  // "AB" matches "AB\0..." but not "ABC...".
  return id.size() == sizeof t.id || t.id[id.size()] == '\0';
}

const HostTarget* trackTarget(const HostTrack& track, const std::vector<HostTarget>& targets) {
  for (const HostTarget& t : targets)
    if (idEquals(t.target, track.id) && t.source == track.source) return &t;
  return nullptr;
}

}  // namespace

Freshness isTrackTargetFresh(const HostTrack& track, const std::vector<HostTarget>& targets) {
  const HostTarget* t = trackTarget(track, targets);
  if (!t) return {true, 1.0f};
  return isTargetFresh(t->target.ageMs, static_cast<int>(t->target.kind));
}

bool hasFreshTargets(const std::vector<HostTarget>& targets, const std::vector<HostTrack>& tracks) {
  for (const HostTarget& t : targets)
    if (isTargetFresh(t.target.ageMs, static_cast<int>(t.target.kind)).visible) return true;
  // A track without a target counts, in line with isTrackTargetFresh, which shows such a track.
  for (const HostTrack& tr : tracks)
    if (!trackTarget(tr, targets)) return true;
  return false;
}

}  // namespace selvane::core
