/*
 * Writes a plugin status snapshot to a C stream as fixed key=value lines, one fprintf per line, in
 * a set order. The order is subsystem counts, one line per host record, the source, the UI
 * services, panels, images and tracks, then stopped and mute state, the runner, decode states, the
 * newest log text, blocked builds and available updates. Empty error texts print as a dash, so
 * every field keeps a token and the lines split the same way each time.
 */
#include "gui/plugin_status_lines.h"

namespace selvane::gui {

namespace {

// The returned pointer belongs to the argument string, so it is valid only while that string
// lives, which covers the single fprintf call it is used in.
const char* orDash(const std::string& text) { return text.empty() ? "-" : text.c_str(); }

}  // namespace

void printPluginStatus(std::FILE* out, const PluginStatusSnapshot& s) {
  // candidates counts every record and loaded counts only the records whose load succeeded, so 5
  // records with 3 loaded print candidates=5 loaded=3.
  int loaded = 0;
  for (const auto& r : s.records) loaded += r.loaded ? 1 : 0;
  std::fprintf(out, "plugin status: dir=%s candidates=%d loaded=%d blocked=%d managed=%d unmanaged=%d\n",
               s.dir.c_str(), static_cast<int>(s.records.size()), loaded, s.blocked, s.managed,
               s.unmanaged);
  if (!s.enforceError.empty()) std::fprintf(out, "plugin enforce: %s\n", s.enforceError.c_str());
  for (const auto& r : s.records)
    std::fprintf(out, "plugin host: file=%s loaded=%d name=%s version=%s error=%s\n",
                 core::pluginId(r).c_str(), r.loaded ? 1 : 0, r.name.c_str(), r.version.c_str(),
                 orDash(r.error));
  std::fprintf(out,
               "source status: kind=%s name=%s deviceRate=%.6f chainRate=%.6f centre=%.0f running=%d "
               "error=%s\n",
               s.sourceKind.c_str(), s.sourceName.c_str(), s.deviceRateHz, s.chainRateHz,
               s.centreHz, s.running ? 1 : 0, orDash(s.sourceStatus));
  std::fprintf(out, "plugin ui: tracks=%d paths=%d panels=%d tuneRequests=%d tuneGranted=%d\n",
               static_cast<int>(s.targets.size()), s.paths, static_cast<int>(s.panels.size()),
               s.tuneRequests, s.tuneGranted);
  for (const auto& p : s.panels)
    std::fprintf(out, "plugin panel: name=%s title=\"%s\" columns=%d rows=%d\n", p.name.c_str(),
                 p.title.c_str(), static_cast<int>(p.columns.size()), static_cast<int>(p.rows.size()));
  for (const auto& img : s.images)
    std::fprintf(out, "plugin image: from=%s %ux%u fmt=%u complete=%d seq=%llu bytes=%zu\n",
                 img.source.c_str(), img.width, img.height, img.format, img.complete ? 1 : 0,
                 static_cast<unsigned long long>(img.sequence), img.pixels.size());
  // id and label are fixed-size char arrays. The %.*s precision set to each array's size stops the
  // print at the array's end even when the text fills it and has no terminator.
  for (const auto& t : s.targets)
    std::fprintf(out, "plugin track: from=%s id=%.*s label=%.*s pos=%.4f,%.4f kind=%u\n",
                 t.source.c_str(), static_cast<int>(sizeof t.target.id), t.target.id,
                 static_cast<int>(sizeof t.target.label), t.target.label, t.target.latDeg,
                 t.target.lonDeg, t.target.kind);
  std::fprintf(out, "plugin stopped: count=%d\n", static_cast<int>(s.stoppedIds.size()));
  for (const auto& id : s.stoppedIds) std::fprintf(out, "plugin stopped: file=%s\n", id.c_str());
  for (const auto& e : s.muteEntries)
    std::fprintf(out, "plugin mute: file=%s name=%s running=%d mutes=%d presets=%d\n", e.id.c_str(),
                 e.name.c_str(), e.running ? 1 : 0, e.mutes ? 1 : 0,
                 static_cast<int>(e.presets.size()));
  std::fprintf(out, "audio mute: muted=%d by=%s\n", s.muted ? 1 : 0, s.mutedBy.c_str());
  std::fprintf(out, "plugin runner: active=%d lines=%d audioFed=%llu iqFed=%llu\n", s.activeDecoders,
               s.logLines, static_cast<unsigned long long>(s.audioFed),
               static_cast<unsigned long long>(s.iqFed));
  // State 0 prints running with nothing after it. Any other state prints idle, then reason= and
  // the message.
  for (const auto& st : s.statuses)
    std::fprintf(out, "plugin decode: name=%s state=%s%s%s\n", st.name.c_str(),
                 st.state == 0 ? "running" : "idle", st.state == 0 ? "" : " reason=",
                 st.state == 0 ? "" : st.message.c_str());
  for (const auto& [source, text] : s.newestLines)
    std::fprintf(out, "plugin text: [%s] %s\n", source.c_str(), text.c_str());
  for (const auto& b : s.blockedEntries) {
    // mapped is 1 when the quarantined file also appears among the host records printed above.
    const int mapped = core::listsPluginFile(s.records, b.record.file) ? 1 : 0;
    // Any reason other than AbiMismatch is printed as below-minimum-version.
    std::fprintf(out,
                 "plugin blocked: id=%s file=%s version=%s floor=%s catalogue=%s reason=%s mapped=%d "
                 "message=\"%s\"\n",
                 b.record.id.c_str(), b.record.file.c_str(), b.record.version.c_str(),
                 orDash(b.policy.minSupportedVersion), orDash(b.policy.catalogueVersion),
                 b.reason == core::QuarantineReason::AbiMismatch ? "abi-mismatch"
                                                                 : "below-minimum-version",
                 mapped, b.message.c_str());
  }
  for (const auto& u : s.updates)
    std::fprintf(out, "plugin update: id=%s from=%s to=%s\n", u.id.c_str(),
                 u.installedVersion.c_str(), u.catalogueVersion.c_str());
}

}  // namespace selvane::gui
