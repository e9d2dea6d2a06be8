// The transport bar and the left menu column: Radio, Sinks, Display, Audio filters, Recorder and
// Bookmarks sections, the footer lines, and the two tuning entries the views use.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "gui/app_window.h"
#include "gui/panel_rules.h"
#include "gui/tuning_math.h"
#include "gui/ui_modes.h"
#include "gui/window_helpers.h"
#include "platform/folders.h"

namespace selvane::gui {
namespace {

const ImVec4 kErrorColour(1.0f, 0.35f, 0.35f, 1.0f);
const ImVec4 kWarningColour(1.0f, 0.8f, 0.35f, 1.0f);
const ImVec4 kGoodColour(0.35f, 1.0f, 0.45f, 1.0f);
const ImVec4 kAudioStatusColour(1.0f, 0.75f, 0.2f, 1.0f);

void wrappedIn(const ImVec4& colour, const std::string& text) {
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  ImGui::TextWrapped("%s", text.c_str());
  ImGui::PopStyleColor();
}

void tooltipOnHover(const char* text) {
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

}  // namespace

// ---- views lifetime (called by the run loop) ----

void AppWindow::openViews(bool testRun) {
  if (!waterfall_) waterfall_ = std::make_unique<Waterfall>(1024, 512);
  // The frequency editor's digits use a second, larger size of the default font.
  ImGuiIO& io = ImGui::GetIO();
  io.Fonts->AddFontDefault();
  ImFontConfig big;
  big.SizePixels = 13.0f * 2.2f;
  digitFont_ = io.Fonts->AddFontDefault(&big);
  layoutProbe_.open(testRun ? platform::envValue("SELVANE_LAYOUT_TEST") : std::string());
}

void AppWindow::closeViews() {
  // The texture goes while the OpenGL context still exists.
  waterfall_.reset();
  digitFont_ = nullptr;
}

// ---- tuning ----

void AppWindow::setTunedFrequency(double hz, bool snap) {
  if (snap) hz = snapToStep(hz, modeSnapStepHz(uiMode_));
  const double offset = clampedVfoOffset(hz, receiver_.activeSource()->centerFrequencyHz(),
                                         receiver_.sampleRateHz(), bandwidthHz_);
  receiver_.setVfoOffsetHz(offset);
  vfoKHz_ = static_cast<float>(offset / 1000.0);
}

void AppWindow::saveBookmarks() {
  if (bookmarksPath_.empty()) return;
  std::string error;
  if (bookmarks_.save(bookmarksPath_, error))
    bookmarksError_.clear();
  else
    bookmarksError_ = error;
}

// ---- transport bar ----

void AppWindow::drawStreamControls() {
  const bool running = receiver_.isRunning();
  if (ImGui::Button(running ? "Stop" : "Play", ImVec2(64.0f, 0.0f))) {
    if (running) {
      closeRecorders();  // each recorder is detached before it is closed
      receiver_.stop();
    } else {
      receiver_.start();
    }
  }
  layoutProbe_.noteLastItem("play");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(160.0f);
  if (ImGui::SliderFloat("##volume", &volume_, 0.0f, 1.0f, "Vol %.2f")) receiver_.audioOutput().setVolume(volume_);
  ImGui::SameLine(0.0f, ImGui::GetStyle().ItemSpacing.x + 24.0f);
  drawFrequencyEditor();
  const std::string names = mutingPluginNames();
  if (!names.empty()) {
    ImGui::SameLine();
    ImGui::TextColored(kWarningColour, "Sound muted by %s", names.c_str());
    ImGui::SameLine();
    if (ImGui::SmallButton("Stop plugin##mute_banner")) stopMutingPlugins();
  }
}

// ---- menu column ----

void AppWindow::drawMenuColumn() {
  pluginBrowserShown_ = false;
  const ImGuiStyle& style = ImGui::GetStyle();
  const float footer = 2.0f * ImGui::GetTextLineHeightWithSpacing() + style.ItemSpacing.y + 4.0f;
  ImGui::BeginChild("##menu_sections", ImVec2(0.0f, ImGui::GetContentRegionAvail().y - footer), false);
  drawUpdateBanner();
  drawSource();
  drawRadio();
  drawSinks();
  drawDisplay();
  drawAudioFilters();
  drawRecorder();
  drawBookmarks();
  drawScanner();
  const bool storeOpen = ImGui::CollapsingHeader("Plugin store###pluginstore");
  layoutProbe_.noteLastItem("store_header");
  if (storeOpen) {
    notePanelUsed("plugin store");
    if (ImGui::Button(pluginBrowserOpen_ ? "Hide browser" : "Get plugins",
                      ImVec2(ImGui::GetContentRegionAvail().x, 0.0f)))
      pluginBrowserOpen_ = !pluginBrowserOpen_;
    if (pluginBrowserOpen_) {
      notePanelUsed("plugin browser");
      pluginBrowserShown_ = true;
      drawPluginBrowser();
    }
  }
  drawPluginsPanel();
  drawWebAccessPanel();
  drawCatPanel();
  drawUpdatesPanel();
  drawUsagePanel();
  ImGui::EndChild();
  ImGui::Separator();

  source::IqSource* src = receiver_.activeSource();
  const double tuned = src->centerFrequencyHz() + receiver_.vfoOffsetHz();
  const std::string line1 = footerSourceLine(src->name(), bandPlan_, tuned);
  ImGui::TextUnformatted(line1.c_str());
  layoutProbe_.noteLastItem("footer1");
  const std::string line2 =
      footerRateLine(src->sampleRateHz(), receiver_.channelRateHz(), receiver_.audioOutput().underruns());
  ImGui::TextUnformatted(line2.c_str());
}

void AppWindow::selectUiMode(int mode) {
  uiMode_ = mode;
  receiver_.setMode(uiModeToDsp(mode));
  bandwidthIndex_ = modeDefaultBandwidth(mode);
  bandwidthHz_ = kBandwidthValuesHz[bandwidthIndex_];
  receiver_.setBandwidthHz(bandwidthHz_);
}

void AppWindow::drawRadio() {
  if (!ImGui::CollapsingHeader("Radio", ImGuiTreeNodeFlags_DefaultOpen)) return;
  const ImGuiStyle& style = ImGui::GetStyle();
  const float buttonW = (ImGui::GetContentRegionAvail().x - 3.0f * style.ItemSpacing.x) / 4.0f;
  for (int i = 0; i < kUiModeCount; ++i) {
    if (i % 4 != 0) ImGui::SameLine();
    const bool current = i == uiMode_;
    if (current) ImGui::PushStyleColor(ImGuiCol_Button, style.Colors[ImGuiCol_ButtonActive]);
    if (ImGui::Button(uiModeLabel(i), ImVec2(buttonW, 0.0f))) selectUiMode(i);
    if (current) ImGui::PopStyleColor();
    if (layoutProbe_.enabled()) layoutProbe_.noteLastItem((std::string("mode_") + uiModeLabel(i)).c_str());
  }
  if (ImGui::SliderFloat("VFO", &vfoKHz_, -500.0f, 500.0f, "%.0f kHz"))
    receiver_.setVfoOffsetHz(static_cast<double>(vfoKHz_) * 1000.0);
  if (ImGui::Combo("Bandwidth", &bandwidthIndex_, kBandwidthLabels, kBandwidthChoiceCount)) {
    bandwidthIndex_ = std::clamp(bandwidthIndex_, 0, kBandwidthChoiceCount - 1);
    bandwidthHz_ = kBandwidthValuesHz[bandwidthIndex_];
    receiver_.setBandwidthHz(bandwidthHz_);
  }
  if (ImGui::SliderFloat("Squelch", &squelchDb_, -120.0f, 0.0f, "%.0f dB")) receiver_.setSquelchDb(squelchDb_);
  const bool fmMode = uiMode_ == 0 || uiMode_ == 1;
  ImGui::BeginDisabled(!fmMode);
  if (ImGui::Combo("De-emph", &deemphasisIndex_, kDeemphasisLabels, kDeemphasisChoiceCount)) {
    deemphasisIndex_ = std::clamp(deemphasisIndex_, 0, kDeemphasisChoiceCount - 1);
    receiver_.setDeemphasisUs(kDeemphasisValuesUs[deemphasisIndex_]);
  }
  ImGui::EndDisabled();
  if (fmMode)
    tooltipOnHover(
        "Broadcast FM pre-emphasises treble; the receiver undoes it.\n50 us: Europe, Africa, Asia, "
        "Australia. 75 us: Americas, South Korea.");
  if (uiMode_ == 1) drawStereo();
  const float level = receiver_.signalDb();
  char overlay[32];
  std::snprintf(overlay, sizeof overlay, "%.1f dB", level);
  ImGui::ProgressBar(levelBarFraction(level), ImVec2(ImGui::GetContentRegionAvail().x, 0.0f), overlay);
}

void AppWindow::drawStereo() {
  if (ImGui::Checkbox("Stereo", &stereoEnabled_)) receiver_.setStereoEnabled(stereoEnabled_);
  tooltipOnHover("Decode the 38 kHz difference channel when a 19 kHz\npilot is present. Unticked forces mono.");
  ImGui::SameLine();
  const bool pilot = receiver_.pilotLocked();
  if (receiver_.stereoActive()) {
    ImGui::TextColored(kGoodColour, "ST");
    if (pilot) {
      ImGui::SameLine();
      ImGui::TextDisabled("pilot %.2f", receiver_.pilotLevel());
    }
  } else if (pilot) {
    ImGui::TextColored(kWarningColour, "ST (forced mono)");
    ImGui::SameLine();
    ImGui::TextDisabled("pilot %.2f", receiver_.pilotLevel());
  } else {
    ImGui::TextDisabled("MONO");
  }

  ImGui::Separator();
  ImGui::TextUnformatted("RDS");
  const dsp::RdsSnapshot rds = receiver_.rdsSnapshot();
  const dsp::RdsState& s = rds.state;
  if (s.psValid) {
    ImGui::Text("PS  %s", s.ps.c_str());
  } else if (s.piValid || !s.radiotext.empty()) {
    ImGui::TextDisabled("PS  --------");
  } else {
    ImGui::TextDisabled("%s", rds.synced ? "RDS: syncing..." : "RDS: no data");
    return;
  }
  if (s.piValid)
    ImGui::Text("PI  %04X   PTY %u%s%s", static_cast<unsigned>(s.pi), static_cast<unsigned>(s.pty),
                s.tp ? "  TP" : "", s.ta ? "  TA" : "");
  else
    ImGui::TextDisabled("PI  ----");
  if (!s.radiotext.empty()) ImGui::TextWrapped("%s", s.radiotext.c_str());
  ImGui::TextDisabled("groups %u | block errors %u", static_cast<unsigned>(s.groups),
                      static_cast<unsigned>(s.blockErrors));
}

void AppWindow::drawSinks() {
  if (!ImGui::CollapsingHeader("Sinks", ImGuiTreeNodeFlags_DefaultOpen)) return;
  if (!audioDevices_.empty()) {
    const bool valid = audioDeviceIndex_ >= 0 && audioDeviceIndex_ < static_cast<int>(audioDevices_.size());
    const char* preview = valid ? audioDevices_[static_cast<size_t>(audioDeviceIndex_)].name.c_str() : "";
    if (ImGui::BeginCombo("Device", preview)) {
      for (size_t i = 0; i < audioDevices_.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Selectable(audioDevices_[i].name.c_str(), static_cast<int>(i) == audioDeviceIndex_)) {
          audioDeviceIndex_ = static_cast<int>(i);
          receiver_.reopenAudio(audioDevices_[i].index);
        }
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
  } else {
    ImGui::TextDisabled("No audio output devices");
  }
  if (!audioStatus_.empty()) ImGui::TextColored(kAudioStatusColour, "%s", audioStatus_.c_str());
  const std::string names = mutingPluginNames();
  if (!names.empty()) {
    wrappedIn(kWarningColour, "Muted by " + names);
    ImGui::TextDisabled("sound returns when the plugin stops");
  }
}

void AppWindow::drawDisplay() {
  if (!ImGui::CollapsingHeader("Display", ImGuiTreeNodeFlags_DefaultOpen)) return;
  // The pair is kept one that the settings file accepts at the next start.
  bool changed = false;
  if (ImGui::SliderFloat("Min dB", &dbMin_, -160.0f, -20.0f, "%.0f")) {
    limitAfterMinChange(dbMin_, dbMax_);
    changed = true;
  }
  if (ImGui::SliderFloat("Max dB", &dbMax_, -100.0f, 20.0f, "%.0f")) {
    limitAfterMaxChange(dbMin_, dbMax_);
    changed = true;
  }
  if (changed) spectrumPlot_->setRange(dbMin_, dbMax_);
  ImGui::Checkbox("Band plan", &bandPlanOverlay_);
  if (bandPlanOverlay_) {
    if (!bandPlanError_.empty())
      wrappedIn(kErrorColour, bandPlanError_);
    else if (!bandPlan_.segments.empty())
      wrappedIn(ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled),
                bandPlan_.name + " (" + std::to_string(bandPlan_.segments.size()) + " bands)");
    else
      ImGui::TextDisabled("no band plan installed");
  }
}

void AppWindow::drawAudioFilters() {
  if (!ImGui::CollapsingHeader("Audio filters")) return;
  notePanelUsed("audio filters");
  ImGui::TextDisabled("chain: notch -> auto-notch -> noise reduction");
  if (ImGui::Checkbox("Noise reduction", &nrEnabled_)) receiver_.setNoiseReductionEnabled(nrEnabled_);
  ImGui::BeginDisabled(!nrEnabled_);
  if (ImGui::SliderFloat("Strength", &nrStrength_, 0.0f, 1.0f, "%.2f")) receiver_.setNoiseReductionStrength(nrStrength_);
  ImGui::EndDisabled();
  ImGui::Separator();
  if (ImGui::Checkbox("Notch", &notchEnabled_)) receiver_.setNotchEnabled(notchEnabled_);
  ImGui::BeginDisabled(!notchEnabled_);
  if (ImGui::SliderFloat("Freq", &notchFreqHz_, 10.0f, 20000.0f, "%.0f Hz", ImGuiSliderFlags_Logarithmic))
    receiver_.setNotchFrequencyHz(notchFreqHz_);
  if (ImGui::SliderFloat("Q", &notchQ_, 1.0f, 200.0f, "%.0f")) receiver_.setNotchQ(notchQ_);
  ImGui::EndDisabled();
  if (ImGui::Checkbox("Auto notch", &autoNotch_)) receiver_.setAutoNotchEnabled(autoNotch_);
  if (autoNotch_) {
    ImGui::SameLine();
    if (receiver_.autoNotchEngaged())
      ImGui::TextColored(kGoodColour, "on %.0f Hz", receiver_.autoNotchFrequencyHz());
    else
      ImGui::TextDisabled("searching");
  }
}

void AppWindow::drawRecorder() {
  if (!ImGui::CollapsingHeader("Recorder")) return;
  notePanelUsed("recorder");
  ImGui::TextDisabled("%s", recordingsFolder_.c_str());
  const double now = ImGui::GetTime();
  const ImVec2 full(ImGui::GetContentRegionAvail().x, 0.0f);

  if (iqRecorder_.isOpen()) {
    if (ImGui::Button("Stop IQ", full)) {
      receiver_.setIqRecorder(nullptr);
      iqRecorder_.close();
    } else {
      ImGui::TextUnformatted(
          takeLine("IQ", now - iqTakeStart_, iqRecorder_.framesWritten(), iqRecorder_.bytesWritten()).c_str());
    }
  } else if (ImGui::Button("Record IQ", full)) {
    std::string error;
    const double rate = receiver_.sampleRateHz();
    if (iqRecorder_.start(audio::WavWriter::kIq, recordingsFolder_, rate, error)) {
      recorderError_.clear();
      iqTakeRateHz_ = rate;
      iqTakeStart_ = now;
      receiver_.setIqRecorder(&iqRecorder_);
    } else {
      recorderError_ = error;
    }
  }

  if (audioRecorder_.isOpen()) {
    if (ImGui::Button("Stop audio", full)) {
      receiver_.setAudioRecorder(nullptr);
      audioRecorder_.close();
    } else {
      ImGui::TextUnformatted(takeLine("Audio", now - audioTakeStart_, audioRecorder_.framesWritten(),
                                      audioRecorder_.bytesWritten())
                                 .c_str());
      const std::string names = mutingPluginNames();
      if (receiver_.isMuted() && !names.empty()) wrappedIn(kWarningColour, "Muted by " + names + " - this take is silent");
    }
  } else if (ImGui::Button("Record audio", full)) {
    std::string error;
    if (audioRecorder_.start(audio::WavWriter::kAudio, recordingsFolder_, 48000.0, error)) {
      recorderError_.clear();
      audioTakeStart_ = now;
      receiver_.setAudioRecorder(&audioRecorder_);
    } else {
      recorderError_ = error;
    }
  }

  if (!receiver_.isRunning() && (iqRecorder_.isOpen() || audioRecorder_.isOpen()))
    ImGui::TextDisabled("(press Play to feed the recorders)");
  // A take that stopped growing (disk full, file gone) says so while it is still open.
  for (const audio::WavWriter* take : {&iqRecorder_, &audioRecorder_}) {
    if (!take->isOpen()) continue;
    const std::string problem = take->problem();
    if (!problem.empty()) wrappedIn(kErrorColour, problem);
  }
  if (!recorderError_.empty()) wrappedIn(kErrorColour, recorderError_);
}

void AppWindow::drawBookmarks() {
  const bool open = ImGui::CollapsingHeader("Bookmarks");
  layoutProbe_.noteLastItem("bookmarks_header");
  if (!open) return;
  notePanelUsed("bookmarks");
  ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 90.0f);
  ImGui::InputTextWithHint("##bm_name", "name", bookmarkName_, sizeof bookmarkName_);
  layoutProbe_.noteLastItem("bm_name");
  ImGui::SameLine();
  if (ImGui::Button("Add current")) {
    app::Bookmark b;
    b.freqHz = receiver_.activeSource()->centerFrequencyHz() + receiver_.vfoOffsetHz();
    b.name = bookmarkName_[0] ? std::string(bookmarkName_) : defaultBookmarkName(b.freqHz);
    b.mode = uiModeLabel(uiMode_);
    b.bandwidthHz = bandwidthHz_;
    bookmarks_.add(std::move(b));
    saveBookmarks();
  }
  layoutProbe_.noteLastItem("bm_add");

  // Row actions are collected while drawing and carried out after the last row.
  int selected = -1, removed = -1;
  const float square = ImGui::GetFrameHeight();
  const float rowW = ImGui::GetContentRegionAvail().x - square - ImGui::GetStyle().ItemSpacing.x;
  for (size_t i = 0; i < bookmarks_.size(); ++i) {
    const app::Bookmark& b = bookmarks_[i];
    ImGui::PushID(static_cast<int>(i));
    // The row text is drawn separately so that a name is never read as an ImGui label ("##").
    char freq[48];
    std::snprintf(freq, sizeof freq, "  %.4f MHz", b.freqHz / 1e6);
    const std::string text = b.name + freq;
    const ImVec2 textPos = ImGui::GetCursorScreenPos();
    if (ImGui::Selectable("##bookmark", false, 0, ImVec2(rowW, 0.0f))) selected = static_cast<int>(i);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PushClipRect(textPos, ImVec2(textPos.x + rowW, ImGui::GetItemRectMax().y), true);
    dl->AddText(textPos, ImGui::GetColorU32(ImGuiCol_Text), text.c_str());
    dl->PopClipRect();
    ImGui::SameLine();
    if (ImGui::Button("x", ImVec2(square, square))) removed = static_cast<int>(i);
    ImGui::PopID();
  }
  if (selected >= 0) selectBookmark(bookmarks_[static_cast<size_t>(selected)]);
  if (removed >= 0) {
    bookmarks_.removeAt(static_cast<size_t>(removed));
    saveBookmarks();
  }
  if (!bookmarksError_.empty()) wrappedIn(kErrorColour, bookmarksError_);
}

void AppWindow::selectBookmark(const app::Bookmark& b) {
  BookmarkTuning t = bookmarkTuning(b, receiver_.vfoOffsetHz(), receiver_.channelRateHz());
  retune(t.centerHz);
  if (t.uiMode >= 0) {
    uiMode_ = t.uiMode;
    receiver_.setMode(uiModeToDsp(t.uiMode));
    // The channel rate may follow the mode: the bandwidth limit is taken afterwards.
    t = bookmarkTuning(b, receiver_.vfoOffsetHz(), receiver_.channelRateHz());
  }
  bandwidthHz_ = t.bandwidthHz;
  receiver_.setBandwidthHz(t.bandwidthHz);
  bandwidthIndex_ = t.bandwidthIndex;
}

}  // namespace selvane::gui
