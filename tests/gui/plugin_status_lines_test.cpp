// The plugin status lines: the exact minimal block, and every line kind in its order.
#include "gui/plugin_status_lines.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <cstring>

namespace selvane::gui {
namespace {

// Captures what printPluginStatus writes by using a POSIX memory stream. The stream must be closed
// before buffer and size are read, because they are settled by the close, and the buffer is
// malloc'd, so it is freed here.
std::string print(const PluginStatusSnapshot& s) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&buffer, &size);
  printPluginStatus(f, s);
  std::fclose(f);
  std::string text(buffer, size);
  std::free(buffer);
  return text;
}

// Builds the baseline snapshot: a signal-generator source at 2 MHz centred on 100 MHz, with no
// plugins, targets, panels or decoders.
PluginStatusSnapshot emptyRun() {
  PluginStatusSnapshot s;
  s.dir = "/x/plugins";
  s.sourceKind = "siggen";
  s.sourceName = "Signal generator";
  s.deviceRateHz = 2e6;
  s.chainRateHz = 2e6;
  s.centreHz = 100e6;
  return s;
}

TEST(PluginStatusLines, EmptyFolderGivesTheMinimalBlock) {
  // An empty run still prints six lines. Rates come out with six decimals, the centre as an
  // integer, a missing error as "-" and an empty muter after "by=".
  EXPECT_EQ(print(emptyRun()),
            "plugin status: dir=/x/plugins candidates=0 loaded=0 blocked=0 managed=0 unmanaged=0\n"
            "source status: kind=siggen name=Signal generator deviceRate=2000000.000000 "
            "chainRate=2000000.000000 centre=100000000 running=0 error=-\n"
            "plugin ui: tracks=0 paths=0 panels=0 tuneRequests=0 tuneGranted=0\n"
            "plugin stopped: count=0\n"
            "audio mute: muted=0 by=\n"
            "plugin runner: active=0 lines=0 audioFed=0 iqFed=0\n");
}

TEST(PluginStatusLines, EveryKindInItsOrder) {
  PluginStatusSnapshot s = emptyRun();
  // An enforce error adds its own line straight after the counts line.
  s.enforceError = "\"a.so\" is out of date";
  core::LoadedPlugin ok;
  ok.path = "/x/plugins/ok.so";
  ok.loaded = true;
  ok.name = "Ok";
  ok.version = "1";
  core::LoadedPlugin bad;
  // Host lines show only the file's base name, with its case kept. A record that failed to load
  // still counts as a candidate, but not as loaded or blocked.
  bad.path = "/x/plugins/Blocked.SO";
  bad.error = "descriptor has no name";
  s.records = {ok, bad};
  s.running = true;
  s.sourceStatus = "file ended";
  core::HostTarget t{};
  // The id fills its 24-byte field with no NUL. The expected line shows all 24 characters and
  // nothing past them, so the printer reads only up to the field size.
  std::memcpy(t.target.id, "ABCDEFGHIJKLMNOPQRSTUVWX", 24);  // fills the field, no NUL
  // Format directives in a label must come out literally, so plugin text is never used as a format
  // string.
  std::memcpy(t.target.label, "%n%s", 4);
  // Positions print with four decimals: 51.5000,-0.1200.
  t.target.latDeg = 51.5;
  t.target.lonDeg = -0.12;
  t.target.kind = 3;
  t.source = "Tracks";
  s.targets = {t};
  s.paths = 1;
  core::PanelState panel;
  panel.name = "Tracks";
  panel.title = "Targets";
  panel.columns = {"Id", "Label"};
  panel.rows.resize(3);
  s.panels = {panel};
  s.tuneRequests = 2;
  s.tuneGranted = 1;
  core::DecodedImage img;
  img.source = "Pictures";
  img.width = 64;
  img.height = 2;
  img.format = 2;
  img.sequence = 7;
  // 64x2 pixels with 384 bytes of data; the image line reports the byte count and complete=0,
  // since the completion flag is left unset.
  img.pixels.resize(384);
  s.images = {img};
  s.stoppedIds = {"stopped.so"};
  core::PluginMuteEntry mute;
  mute.id = "ok.so";
  mute.name = "Ok";
  mute.running = true;
  mute.mutes = true;
  mute.presets.resize(2);
  s.muteEntries = {mute};
  s.muted = true;
  s.mutedBy = "Ok";
  s.activeDecoders = 1;
  s.logLines = 9;
  s.audioFed = 48000;
  s.iqFed = 2000000;
  core::DecoderStatus running;
  running.name = "Ok";
  core::DecoderStatus idle;
  idle.name = "Slow";
  // A rate mismatch prints as state=idle followed by its message as the reason, while a default
  // status prints as running with no reason.
  idle.state = core::DecoderStatus::rateMismatch;
  idle.message = "needs 44100 Hz";
  s.statuses = {running, idle};
  // Decoder lines print in the order given, newest first, and their "%d" stays literal.
  s.newestLines = {{"Ok", "newest %d"}, {"Ok", "older"}};
  core::QuarantineEntry blocked;
  blocked.record.id = "blk";
  blocked.record.file = "blocked.so";
  blocked.record.version = "0.1";
  // The minimum supported version prints as floor=0.2. With no catalogue version set, that field
  // shows "-".
  blocked.policy.minSupportedVersion = "0.2";
  blocked.reason = core::QuarantineReason::BelowMinimumVersion;
  blocked.message = "too old";
  s.blockedEntries = {blocked};
  core::PluginUpdate update;
  update.id = "blk";
  update.installedVersion = "0.1";
  update.catalogueVersion = "0.3";
  s.updates = {update};

  // Fixes the order of every section: counts, enforce, hosts, source, UI, panels, images, tracks,
  // stopped, mute entries, the audio mute, runner, decode states, text, blocked and updates.
  EXPECT_EQ(print(s),
            "plugin status: dir=/x/plugins candidates=2 loaded=1 blocked=0 managed=0 unmanaged=0\n"
            "plugin enforce: \"a.so\" is out of date\n"
            "plugin host: file=ok.so loaded=1 name=Ok version=1 error=-\n"
            "plugin host: file=Blocked.SO loaded=0 name= version= error=descriptor has no name\n"
            "source status: kind=siggen name=Signal generator deviceRate=2000000.000000 "
            "chainRate=2000000.000000 centre=100000000 running=1 error=file ended\n"
            "plugin ui: tracks=1 paths=1 panels=1 tuneRequests=2 tuneGranted=1\n"
            "plugin panel: name=Tracks title=\"Targets\" columns=2 rows=3\n"
            "plugin image: from=Pictures 64x2 fmt=2 complete=0 seq=7 bytes=384\n"
            "plugin track: from=Tracks id=ABCDEFGHIJKLMNOPQRSTUVWX label=%n%s pos=51.5000,-0.1200 kind=3\n"
            "plugin stopped: count=1\n"
            "plugin stopped: file=stopped.so\n"
            "plugin mute: file=ok.so name=Ok running=1 mutes=1 presets=2\n"
            "audio mute: muted=1 by=Ok\n"
            "plugin runner: active=1 lines=9 audioFed=48000 iqFed=2000000\n"
            "plugin decode: name=Ok state=running\n"
            "plugin decode: name=Slow state=idle reason=needs 44100 Hz\n"
            "plugin text: [Ok] newest %d\n"
            "plugin text: [Ok] older\n"
            "plugin blocked: id=blk file=blocked.so version=0.1 floor=0.2 catalogue=- "
            "reason=below-minimum-version mapped=1 message=\"too old\"\n"
            "plugin update: id=blk from=0.1 to=0.3\n");
}

}  // namespace
}  // namespace selvane::gui
