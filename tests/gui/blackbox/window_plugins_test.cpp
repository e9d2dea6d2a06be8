// The program with plugins: a copy of the binary in a test folder with the example plugins in
// plugins/ beside it, checked through the status lines of test runs (SELVANE_PLUGIN_STATUS).
// Frames are not paced under Xvfb, so fed counts are only checked to be above 0.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "live_window.h"
#include "run_window.h"
#include "tests/support/test_plugins.h"

namespace selvane::testing {
namespace {

namespace fs = std::filesystem;

struct Install {
  ScopedTempDir folder;
  std::string exe;
  std::string plugins;
  Install() {
    fs::create_directories(folder.file("bin/plugins"));
    fs::copy_file(SELVANE_EXE, folder.file("bin/selvane"));
    exe = folder.file("bin/selvane");
    plugins = folder.file("bin/plugins");
  }
  void addExamples() {
    for (const char* name : testkit::kExamplePlugins)
      ASSERT_TRUE(testkit::copyTestPlugin(name, plugins));
  }
  RunResult run(int frames, std::map<std::string, std::string> env = {}) {
    RunOptions opt;
    opt.executable = exe;
    opt.args = {"--frames", std::to_string(frames)};
    opt.env = std::move(env);
    opt.env["SELVANE_PLUGIN_STATUS"] = "1";
    return runSelvane(opt, folder.path());
  }
  // A run that lasts until the test stops it, for a LiveWindow.
  RunOptions live(std::map<std::string, std::string> env) const {
    RunOptions opt;
    opt.executable = exe;
    opt.args = {"--frames", "1000000"};
    opt.env = std::move(env);
    return opt;
  }
};

// Opens the Plugins section with a click on its header and scrolls down to its end.
::testing::AssertionResult openPluginsSection(LiveWindow& win) {
  Rect header;
  if (!win.waitFor("plugins_header", header)) return ::testing::AssertionFailure() << win.stop().err;
  if (!win.click(header.cx(), header.cy())) return ::testing::AssertionFailure() << "click on the header";
  win.settle();
  for (int i = 0; i < 30; ++i) win.wheel(header.cx(), header.cy(), false);
  win.settle();
  return ::testing::AssertionSuccess();
}

// The lines from "plugin status:" on, without the closing "rendered" line.
std::vector<std::string> statusLines(const std::string& out) {
  std::vector<std::string> lines;
  bool in = false;
  std::istringstream text(out);
  for (std::string line; std::getline(text, line);) {
    if (line.rfind("plugin status:", 0) == 0) in = true;
    if (in && line.rfind("selvane: rendered", 0) != 0) lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> linesStartingWith(const std::vector<std::string>& lines, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& l : lines)
    if (l.rfind(prefix, 0) == 0) out.push_back(l);
  return out;
}

// The fed counts of the runner line, which must match the pattern.
void expectRunnerLine(const std::vector<std::string>& lines, int active) {
  auto runner = linesStartingWith(lines, "plugin runner:");
  ASSERT_EQ(runner.size(), 1u);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(runner[0], m,
                               std::regex("plugin runner: active=(\\d+) lines=(\\d+) audioFed=(\\d+) iqFed=(\\d+)")))
      << runner[0];
  EXPECT_EQ(std::stoi(m[1]), active);
  EXPECT_GT(std::stoll(m[2]), 0);
  EXPECT_GT(std::stoll(m[3]), 0);
  EXPECT_GT(std::stoll(m[4]), 0);
}

const char* const kHostLines[] = {
    "plugin host: file=audio_decoder.so loaded=1 name=Test Audio Decoder version=1.2.0 error=-",
    "plugin host: file=basemap.so loaded=1 name=Test Basemap version=1.0.0 error=-",
    "plugin host: file=decoder_size.so loaded=0 name= version= error=decoder table size does not "
    "match this host's (host 40 bytes, plugin 48)",
    "plugin host: file=image_decoder.so loaded=1 name=Test Image Decoder version=2.0.0 error=-",
    "plugin host: file=iq_decoder.so loaded=1 name=Test IQ Decoder version=0.9.1 error=-",
    "plugin host: file=no_export.so loaded=0 name= version= error=not a selvane plugin: it exports "
    "no selvane_plugin_query",
    "plugin host: file=track_source.so loaded=1 name=Test Track Source version=3.1.4 error=-",
};

const char* const kTrackLines[] = {
    "plugin track: from=Test Track Source id=4CA2D1 label=EIN123 pos=53.4213,-6.2701 kind=1",
    "plugin track: from=Test Track Source id=235009802 label= pos=50.9000,-1.4000 kind=2",
    "plugin track: from=Test Track Source id=ABCDEFGHIJKLMNOPQRSTUVWX label=Beacon pos=51.5000,-0.1200 kind=3",
    "plugin track: from=Test Track Source id=BALLOON7 label=Sonde pos=52.0000,0.5000 kind=4",
};

TEST(WindowPlugins, EmptyFolderPrintsTheMinimalBlock) {
  Install in;
  RunResult r = in.run(2);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(statusLines(r.out),
            (std::vector<std::string>{
                "plugin status: dir=" + in.plugins +
                    " candidates=0 loaded=0 blocked=0 managed=0 unmanaged=0",
                "source status: kind=siggen name=Signal generator deviceRate=2000000.000000 "
                "chainRate=2000000.000000 centre=100000000 running=0 error=-",
                "plugin ui: tracks=0 paths=0 panels=0 tuneRequests=0 tuneGranted=0",
                "plugin stopped: count=0",
                "audio mute: muted=0 by=",
                "plugin runner: active=0 lines=0 audioFed=0 iqFed=0",
            }))
      << r.out;
}

// Every example decoding with the receiver on; no grants: both tune requests are refused.
TEST(WindowPlugins, AllExamplesDecodeTrackAndAskToTune) {
  Install in;
  in.addExamples();
  ASSERT_TRUE(testkit::copyTestPlugin("variants/decoder_size.so", in.plugins));
  ASSERT_TRUE(testkit::copyTestPlugin("broken/no_export.so", in.plugins));
  RunResult r = in.run(60, {{"SELVANE_DECODE_TEST", "1"}});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> lines = statusLines(r.out);
  ASSERT_FALSE(lines.empty()) << r.out;
  EXPECT_EQ(lines[0], "plugin status: dir=" + in.plugins +
                          " candidates=7 loaded=5 blocked=0 managed=0 unmanaged=7");
  EXPECT_EQ(linesStartingWith(lines, "plugin host:"),
            std::vector<std::string>(std::begin(kHostLines), std::end(kHostLines)));
  EXPECT_EQ(linesStartingWith(lines, "source status:"),
            std::vector<std::string>{"source status: kind=siggen name=Signal generator "
                                     "deviceRate=2000000.000000 chainRate=2000000.000000 "
                                     "centre=100000000 running=1 error=-"});
  EXPECT_EQ(linesStartingWith(lines, "plugin ui:"),
            std::vector<std::string>{"plugin ui: tracks=4 paths=1 panels=1 tuneRequests=2 tuneGranted=0"});
  EXPECT_EQ(linesStartingWith(lines, "plugin panel:"),
            std::vector<std::string>{"plugin panel: name=Test Track Source title=\"Test Targets\" columns=3 rows=6"});
  auto images = linesStartingWith(lines, "plugin image:");
  ASSERT_EQ(images.size(), 1u) << r.out;
  EXPECT_TRUE(std::regex_match(images[0], std::regex("plugin image: from=Test Image Decoder 64x\\d+ fmt=2 "
                                                     "complete=[01] seq=\\d+ bytes=\\d+")))
      << images[0];
  EXPECT_EQ(linesStartingWith(lines, "plugin track:"),
            std::vector<std::string>(std::begin(kTrackLines), std::end(kTrackLines)));
  EXPECT_EQ(linesStartingWith(lines, "plugin mute:"),
            (std::vector<std::string>{
                "plugin mute: file=audio_decoder.so name=Test Audio Decoder running=1 mutes=0 presets=3",
                "plugin mute: file=basemap.so name=Test Basemap running=0 mutes=0 presets=0",
                "plugin mute: file=image_decoder.so name=Test Image Decoder running=1 mutes=0 presets=0",
                "plugin mute: file=iq_decoder.so name=Test IQ Decoder running=1 mutes=1 presets=1",
                "plugin mute: file=track_source.so name=Test Track Source running=0 mutes=0 presets=0",
            }));
  EXPECT_EQ(linesStartingWith(lines, "audio mute:"), std::vector<std::string>{"audio mute: muted=0 by="});
  expectRunnerLine(lines, 3);
  EXPECT_EQ(linesStartingWith(lines, "plugin decode:"),
            (std::vector<std::string>{
                "plugin decode: name=Test Audio Decoder state=running",
                "plugin decode: name=Test Basemap state=idle reason=\"Test Basemap\" provides no "
                "decoder this build can drive.",
                "plugin decode: name=Test Image Decoder state=running",
                "plugin decode: name=Test IQ Decoder state=running",
                "plugin decode: name=Test Track Source state=idle reason=\"Test Track Source\" "
                "provides no decoder this build can drive.",
            }));
  EXPECT_EQ(linesStartingWith(lines, "plugin text:").size(), 5u);
}

// Choices from config.json: the IQ decoder may tune and is followed to its preset, which mutes
// the audio; the image decoder is stopped; the audio decoder's mute setting is flipped.
TEST(WindowPlugins, ChoicesFromTheConfigurationGrantStopAndMute) {
  Install in;
  in.addExamples();
  const std::string config = in.folder.file("config.json");
  writeFile(config,
            "{\"vfoOffsetHz\": 0, \"pluginTuneAllowed\": [\"iq_decoder.so\", \"gone.so\"], "
            "\"pluginsStopped\": [\"image_decoder.so\"], \"pluginMuteOverride\": [\"audio_decoder.so\"]}\n");
  RunResult r = in.run(60, {{"SELVANE_DECODE_TEST", "1"}, {"SELVANE_CONFIG_TEST", config}});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> lines = statusLines(r.out);
  EXPECT_EQ(linesStartingWith(lines, "source status:"),
            std::vector<std::string>{"source status: kind=siggen name=Signal generator "
                                     "deviceRate=2000000.000000 chainRate=2000000.000000 "
                                     "centre=145500000 running=1 error=-"})
      << r.out;
  EXPECT_EQ(linesStartingWith(lines, "plugin ui:"),
            std::vector<std::string>{"plugin ui: tracks=4 paths=1 panels=1 tuneRequests=2 tuneGranted=2"});
  EXPECT_TRUE(linesStartingWith(lines, "plugin image:").empty());
  EXPECT_EQ(linesStartingWith(lines, "plugin stopped:"),
            (std::vector<std::string>{"plugin stopped: count=1", "plugin stopped: file=image_decoder.so"}));
  EXPECT_EQ(linesStartingWith(lines, "plugin mute:"),
            (std::vector<std::string>{
                "plugin mute: file=audio_decoder.so name=Test Audio Decoder running=1 mutes=1 presets=3",
                "plugin mute: file=basemap.so name=Test Basemap running=0 mutes=0 presets=0",
                "plugin mute: file=image_decoder.so name=Test Image Decoder running=0 mutes=0 presets=0",
                "plugin mute: file=iq_decoder.so name=Test IQ Decoder running=1 mutes=1 presets=1",
                "plugin mute: file=track_source.so name=Test Track Source running=0 mutes=0 presets=0",
            }));
  EXPECT_EQ(linesStartingWith(lines, "audio mute:"),
            std::vector<std::string>{"audio mute: muted=1 by=Test IQ Decoder"});
  expectRunnerLine(lines, 2);
  // The choices are written back unchanged.
  const std::string saved = readFile(config);
  EXPECT_NE(saved.find("\"pluginTuneAllowed\""), std::string::npos) << saved;
  EXPECT_NE(saved.find("\"gone.so\""), std::string::npos) << saved;
  EXPECT_NE(saved.find("\"image_decoder.so\""), std::string::npos) << saved;
}

// Decoded text is data: a line holding format directives comes out as it was sent.
TEST(WindowPlugins, DecodedTextIsPrintedLiterally) {
  Install in;
  ASSERT_TRUE(testkit::copyTestPlugin("audio_decoder.so", in.plugins));
  RunResult r = in.run(3, {{"SELVANE_DECODE_TEST", "1"}});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("plugin text: [Test Audio Decoder] format check %n%s %d\n"), std::string::npos)
      << r.out;
}

// The Plugins section opened by a click, with a refused tune request, and the decoder output
// window that the first decoded line opened, both inside the main window. The picture is kept
// beside the test's build output (plugins_section.png) for a look.
TEST(WindowPlugins, PluginsSectionAndDecoderOutputOnScreen) {
  Install in;
  // Plugins without windows of their own, so that nothing covers the decoder output.
  for (const char* name : {"audio_decoder.so", "iq_decoder.so", "variants/decoder_size.so"})
    ASSERT_TRUE(testkit::copyTestPlugin(name, in.plugins));
  LiveWindow win(in.live({{"SELVANE_DECODE_TEST", "1"}}), in.folder.path());
  ASSERT_TRUE(openPluginsSection(win));
  win.pause(1500);
  win.settle();
  const std::string png = std::string(SELVANE_BINARY_DIR) + "/plugins_section.png";
  std::remove(png.c_str());
  EXPECT_TRUE(win.capture(png));
  RunResult r = win.stop();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fs::exists(png));
}

// With every example plugin the map, the target panel, the picture and the decoder output open
// side by side at start: none over another, none over the side column or the transport bar, all
// inside the main window. The picture is kept beside the build output (plugin_windows_start.png).
TEST(WindowPlugins, PluginWindowsOpenSideBySideAtStart) {
  Install in;
  in.addExamples();
  LiveWindow win(in.live({{"SELVANE_DECODE_TEST", "1"}}), in.folder.path());
  const char* const names[] = {"window:map", "window:panel0", "window:image0", "window:decoderout"};
  std::vector<Rect> rects;
  for (const char* name : names) {
    Rect r;
    ASSERT_TRUE(win.waitFor(name, r)) << name << " " << win.stop().err;
  }
  win.settle();
  for (const char* name : names) {
    Rect r;
    ASSERT_TRUE(win.waitFor(name, r));
    rects.push_back(r);
  }
  const std::string png = std::string(SELVANE_BINARY_DIR) + "/plugin_windows_start.png";
  std::remove(png.c_str());
  EXPECT_TRUE(win.capture(png));
  RunResult result = win.stop();
  EXPECT_EQ(result.exitCode, 0) << result.err;
  for (size_t i = 0; i < rects.size(); ++i) {
    const Rect& a = rects[i];
    EXPECT_GE(a.x0, 260) << names[i];  // right of the side column
    EXPECT_GE(a.y0, 50) << names[i];   // below the transport bar
    EXPECT_LE(a.x1, 1280) << names[i];
    EXPECT_LE(a.y1, 720) << names[i];
    for (size_t j = i + 1; j < rects.size(); ++j) {
      const Rect& b = rects[j];
      EXPECT_TRUE(a.x1 <= b.x0 || b.x1 <= a.x0 || a.y1 <= b.y0 || b.y1 <= a.y0) << names[i] << " / " << names[j];
    }
  }
}

// A preset button tunes the receiver: a listening preset sets mode and bandwidth and puts the
// VFO on its frequency; one with an unknown mode and no bandwidth only tunes.
TEST(WindowPlugins, PresetButtonsTuneTheReceiver) {
  Install in;
  ASSERT_TRUE(testkit::copyTestPlugin("audio_decoder.so", in.plugins));
  const std::string config = in.folder.file("config.json");
  // Marine 16: 156.8 MHz NFM 12.5 kHz, a listening frequency 300 kHz above the centre. Then
  // 162.55 MHz with an unknown mode and no bandwidth: NFM and 12.5 kHz stay.
  const struct {
    const char* button;
    const char* centre;
  } presets[] = {{"preset:audio_decoder.so:0", "\"centerHz\": 156500000.0"},
                 {"preset:audio_decoder.so:1", "\"centerHz\": 162250000.0"}};
  for (const auto& p : presets) {
    SCOPED_TRACE(p.button);
    LiveWindow win(in.live({{"SELVANE_CONFIG_TEST", config}}), in.folder.path());
    Rect preset;
    ASSERT_TRUE(openPluginsSection(win));
    ASSERT_TRUE(win.waitFor(p.button, preset)) << win.stop().err;
    ASSERT_TRUE(win.click(preset.cx(), preset.cy()));
    RunResult r = win.stop();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string saved = readFile(config);
    EXPECT_NE(saved.find(p.centre), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"mode\": \"NFM\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"bandwidthHz\": 12500.0"), std::string::npos) << saved;
  }
}

// Leaving a muting preset while its plugin still decodes asks "Sound is muted"; stopping the
// plugin from there resumes the sound and remembers the plugin as stopped. The question is kept
// as plugins_mute_popup.png beside the build output.
TEST(WindowPlugins, LeavingAMutingPresetAsksAndStopsThePlugin) {
  Install in;
  ASSERT_TRUE(testkit::copyTestPlugin("audio_decoder.so", in.plugins));
  const std::string config = in.folder.file("config.json");
  writeFile(config, "{\"pluginMuteOverride\": [\"audio_decoder.so\"]}\n");
  LiveWindow win(in.live({{"SELVANE_CONFIG_TEST", config}, {"SELVANE_DECODE_TEST", "1"}}),
                 in.folder.path());
  Rect preset, plot, stop;
  ASSERT_TRUE(openPluginsSection(win));
  ASSERT_TRUE(win.waitFor("preset:audio_decoder.so:0", preset)) << win.stop().err;
  ASSERT_TRUE(win.click(preset.cx(), preset.cy()));  // on the preset: muted
  win.settle();
  ASSERT_TRUE(win.waitFor("spectrum", plot)) << win.stop().err;
  ASSERT_TRUE(win.click(plot.x0 + (plot.x1 - plot.x0) / 8, plot.cy()));  // tuned away
  ASSERT_TRUE(win.waitFor("mute_popup_stop", stop)) << win.stop().err;
  const std::string png = std::string(SELVANE_BINARY_DIR) + "/plugins_mute_popup.png";
  std::remove(png.c_str());
  EXPECT_TRUE(win.capture(png));
  ASSERT_TRUE(win.click(stop.cx(), stop.cy()));
  win.settle();
  RunResult r = win.stop();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string saved = readFile(config);
  EXPECT_NE(saved.find("\"pluginsStopped\": [\n        \"audio_decoder.so\"\n    ]"), std::string::npos)
      << saved;
}

}  // namespace
}  // namespace selvane::testing
