#pragma once
// The configuration autosave rule: write once the live state has differed from the saved record
// and then stayed unchanged for two seconds; a failed write is retried two seconds later.
namespace selvane::gui {

enum class AutosaveStep { Clean, Waiting, Saved, SaveFailed };

constexpr double kAutosaveDelaySeconds = 2.0;

// One step, run after every frame. `changedAt` is -1 while the state equals `saved`, otherwise
// the clock time since which `snapshot` has stayed equal to `pending`. `save` returns success.
template <class Record, class Equal, class Save>
AutosaveStep autosaveStep(const Record& snapshot, Record& saved, Record& pending, double& changedAt,
                          double now, Equal&& equal, Save&& save) {
  if (equal(snapshot, saved)) {
    changedAt = -1.0;
    return AutosaveStep::Clean;
  }
  if (changedAt < 0.0 || !equal(snapshot, pending)) {
    pending = snapshot;
    changedAt = now;
    return AutosaveStep::Waiting;
  }
  if (now - changedAt < kAutosaveDelaySeconds) return AutosaveStep::Waiting;
  if (save(snapshot)) {
    saved = snapshot;
    changedAt = -1.0;
    return AutosaveStep::Saved;
  }
  changedAt = now;
  return AutosaveStep::SaveFailed;
}

}  // namespace selvane::gui
