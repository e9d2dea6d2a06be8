// The transport bar and the left menu column: Radio, Sinks, Display, Audio filters, Recorder and
// Bookmarks sections, the footer lines, and the two tuning entries the views use.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "gui/app_window.h"
#include "gui/hover_tooltip.h"
#include "gui/panel_rules.h"
#include "gui/tuning_math.h"
#include "gui/ui_fonts.h"
#include "gui/ui_modes.h"
#include "gui/window_helpers.h"
#include "gui/wrapped_text.h"
#include "platform/folders.h"

namespace selvane::gui {
namespace {

// Text colours given as red, green, blue and alpha, each from 0 to 1.
const ImVec4 kErrorColour(1.0f, 0.35f, 0.35f, 1.0f);
const ImVec4 kWarningColour(1.0f, 0.8f, 0.35f, 1.0f);
const ImVec4 kGoodColour(0.35f, 1.0f, 0.45f, 1.0f);
const ImVec4 kAudioStatusColour(1.0f, 0.75f, 0.2f, 1.0f);

// Draws one wrapped text in the given colour. The "%s" format shows a '%' in the text literally,
// and the pushed colour is always popped.
void wrappedIn(const ImVec4& colour, const std::string& text) {
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  ImGui::TextWrapped("%s", text.c_str());
  ImGui::PopStyleColor();
}

}  // namespace

// ---- views lifetime (called by the run loop) ----

void AppWindow::openViews(bool testRun) {
  // The waterfall is made only when absent, so a second openViews keeps the existing one.
  if (!centre_.waterfall) centre_.waterfall = std::make_unique<Waterfall>(1024, 512);
  // Test runs may name another font file, to see the window start without one.
  std::string fontFile = testRun ? platform::envValue("SELVANE_UI_FONT") : std::string();
  // An unset variable, or any normal run, falls back to the built-in font file.
  if (fontFile.empty()) fontFile = kUiFontFile;
  const UiFonts fonts = loadUiFonts(*ImGui::GetIO().Fonts, fontFile);
  // A font problem is reported on stderr, and start-up goes on.
  if (!fonts.problem.empty())
    std::fprintf(stderr, "selvane: %s; texts show ASCII only (dashes and other punctuation as \"?\")\n",
                 fonts.problem.c_str());
  // The frequency editor pushes this font only when it is not null.
  freqEdit_.digitFont = fonts.digits;
  // Outside test runs the probe is opened with an empty name.
  testRun_.layoutProbe.open(testRun ? platform::envValue("SELVANE_LAYOUT_TEST") : std::string());
}

void AppWindow::closeViews() {
  // The texture goes while the OpenGL context still exists.
  centre_.waterfall.reset();
  // Cleared so that the frequency editor stops pushing the font once the views are closed.
  freqEdit_.digitFont = nullptr;
}

// ---- tuning ----

void AppWindow::saveBookmarks() {
  // With no bookmark file path nothing is written, and any earlier error stays.
  if (bookmarks_.path.empty()) return;
  std::string error;
  // A good save clears the last error. A failed save keeps its message, which the Bookmarks
  // section shows in red.
  if (bookmarks_.list.save(bookmarks_.path, error))
    bookmarks_.error.clear();
  else
    bookmarks_.error = error;
}

// ---- transport bar ----

void AppWindow::drawStreamControls() {
  // Read once, so the button label and the action taken agree within this frame.
  const bool running = receiver_.isRunning();
  if (ImGui::Button(running ? "Stop" : "Play", ImVec2(64.0f, 0.0f))) {
    if (running) {
      closeRecorders();  // each recorder is detached before it is closed
      receiver_.stop();
    } else {
      receiver_.start();
    }
  }
  testRun_.layoutProbe.noteLastItem("play");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(160.0f);
  // The slider writes radio_.volume directly; the audio output is told only when the value moved.
  if (ImGui::SliderFloat("##volume", &radio_.volume, 0.0f, 1.0f, "Vol %.2f")) receiver_.audioOutput().setVolume(radio_.volume);
  // Adds 24 pixels to the usual spacing before the frequency digits.
  ImGui::SameLine(0.0f, ImGui::GetStyle().ItemSpacing.x + 24.0f);
  drawFrequencyEditor();
  // The banner names the muting plugins and offers a button that stops them.
  if (showsMuteBanner(pluginsUi_.mute)) {
    const std::string names = mutingPluginNames();
    ImGui::SameLine();
    ImGui::TextColored(kWarningColour, "Sound muted by %s", names.c_str());
    ImGui::SameLine();
    if (ImGui::SmallButton("Stop plugin##mute_banner")) stopMutingPlugins();
  }
}

// ---- menu column ----

void AppWindow::drawMenuColumn() {
  // Cleared each frame and set again only when the browser is drawn below, so it tells whether the
  // browser was shown this frame.
  store_.browserShown = false;
  source::IqSource* src = receiver_.activeSource();
  // The tuned frequency is the centre plus the VFO offset: a 100 MHz centre with a -250 kHz offset
  // gives 99.75 MHz.
  const double tuned = src->centerFrequencyHz() + receiver_.vfoOffsetHz();
  const std::string line1 = footerSourceLine(src->name(), display_.bandPlan, tuned);
  const std::string line2 =
      footerRateLine(src->sampleRateHz(), receiver_.channelRateHz(), receiver_.audioOutput().underruns());
  // A long band or device name wraps its footer line, so the sections leave room for both footer
  // lines as wrapped, each with its spacing, and for the separator.
  const ImGuiStyle& style = ImGui::GetStyle();
  const float columnW = ImGui::GetContentRegionAvail().x;
  // For example, a one-line height of 17, a two-line height of 34 and an item spacing of 4 pixels
  // reserve 17 + 34 + 12 + 4 = 67 pixels.
  const float footer = wrappedTextHeight(line1, columnW) + wrappedTextHeight(line2, columnW) +
                       3.0f * style.ItemSpacing.y + 4.0f;
  // The sections scroll inside a child that stops short of the reserved footer height, so the
  // footer lines stay in view below it.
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
  // The "###" part gives the header an ID of its own, apart from its label.
  const bool storeOpen = ImGui::CollapsingHeader("Plugin store###pluginstore");
  testRun_.layoutProbe.noteLastItem("store_header");
  if (storeOpen) {
    notePanelUsed("plugin store");
    // The button toggles browserOpen, which the settings snapshot saves.
    if (ImGui::Button(store_.browserOpen ? "Hide browser" : "Get plugins",
                      ImVec2(ImGui::GetContentRegionAvail().x, 0.0f)))
      store_.browserOpen = !store_.browserOpen;
    if (store_.browserOpen) {
      notePanelUsed("plugin browser");
      store_.browserShown = true;
      drawPluginBrowser();
    }
  }
  // These panels are drawn whether or not the store section is open.
  drawPluginsPanel();
  drawWebAccessPanel();
  drawCatPanel();
  drawUpdatesPanel();
  drawUsagePanel();
  ImGui::EndChild();
  ImGui::Separator();

  // The footer lines are drawn after the child closes, below the separator and outside the
  // scrolling area.
  wrappedText(line1);
  testRun_.layoutProbe.noteLastItem("footer1");
  wrappedText(line2);
  testRun_.layoutProbe.noteLastItem("footer2");
}

void AppWindow::drawRadio() {
  const bool open = ImGui::CollapsingHeader("Radio", ImGuiTreeNodeFlags_DefaultOpen);
  testRun_.layoutProbe.noteLastItem("radio_header");
  if (!open) return;
  const ImGuiStyle& style = ImGui::GetStyle();
  // Four buttons share each row, with three gaps between them: a 300 pixel column with 8 pixel
  // spacing gives (300 - 24) / 4 = 69 pixels per button.
  const float buttonW = (ImGui::GetContentRegionAvail().x - 3.0f * style.ItemSpacing.x) / 4.0f;
  for (int i = 0; i < kUiModeCount; ++i) {
    // A new row starts at every fourth mode.
    if (i % 4 != 0) ImGui::SameLine();
    const bool current = i == radio_.uiMode;
    // The current mode's button takes the active colour, and the matching pop follows the button.
    if (current) ImGui::PushStyleColor(ImGuiCol_Button, style.Colors[ImGuiCol_ButtonActive]);
    if (ImGui::Button(uiModeLabel(i), ImVec2(buttonW, 0.0f))) selectUiMode(i);
    if (current) ImGui::PopStyleColor();
    // The probe name is built only while the probe is enabled.
    if (testRun_.layoutProbe.enabled()) testRun_.layoutProbe.noteLastItem((std::string("mode_") + uiModeLabel(i)).c_str());
  }
  // The slider holds kilohertz and the receiver takes hertz, so -12 kHz becomes -12000 Hz. The
  // value goes straight to the receiver rather than through applyRadioChange.
  if (ImGui::SliderFloat("VFO", &radio_.vfoKHz, -500.0f, 500.0f, "%.0f kHz"))
    receiver_.setVfoOffsetHz(static_cast<double>(radio_.vfoKHz) * 1000.0);
  // A local copy, so a new choice reaches radio_ only through applyRadioChange.
  int bandwidthIndex = radio_.bandwidthIndex;
  if (ImGui::Combo("Bandwidth", &bandwidthIndex, kBandwidthLabels, kBandwidthChoiceCount)) {
    RadioChange change;
    change.bandwidthIndex = bandwidthIndex;
    applyRadioChange(change);
  }
  if (ImGui::SliderFloat("Squelch", &radio_.squelchDb, -120.0f, 0.0f, "%.0f dB")) receiver_.setSquelchDb(radio_.squelchDb);
  // The de-emphasis choice stays visible but disabled for modes that do not use it, and its
  // tooltip appears only for the modes that do.
  const bool fmMode = uiModeUsesDeemphasis(radio_.uiMode);
  ImGui::BeginDisabled(!fmMode);
  int deemphasisIndex = radio_.deemphasisIndex;
  if (ImGui::Combo("De-emph", &deemphasisIndex, kDeemphasisLabels, kDeemphasisChoiceCount)) {
    RadioChange change;
    change.deemphasisIndex = deemphasisIndex;
    applyRadioChange(change);
  }
  ImGui::EndDisabled();
  if (fmMode)
    tooltipOnHover(
        "Broadcast FM pre-emphasises treble; the receiver undoes it.\n50 us: Europe, Africa, Asia, "
        "Australia. 75 us: Americas, South Korea.");
  if (uiModeHasStereo(radio_.uiMode)) drawStereo();
  const float level = receiver_.signalDb();
  char overlay[32];
  std::snprintf(overlay, sizeof overlay, "%.1f dB", level);
  // levelBarFraction turns the dB level into the bar's fill, and the overlay shows the level with
  // one decimal.
  ImGui::ProgressBar(levelBarFraction(level), ImVec2(ImGui::GetContentRegionAvail().x, 0.0f), overlay);
}

void AppWindow::drawStereo() {
  if (ImGui::Checkbox("Stereo", &radio_.stereoEnabled)) receiver_.setStereoEnabled(radio_.stereoEnabled);
  tooltipOnHover("Decode the 38 kHz difference channel when a 19 kHz\npilot is present. Unticked forces mono.");
  ImGui::SameLine();
  const bool pilot = receiver_.pilotLocked();
  // There are three states. While stereo is decoding, a green ST shows, with the pilot level if
  // the pilot is locked. A locked pilot without stereo shows as forced mono. Anything else shows
  // MONO.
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
  // The snapshot is taken once by value, so every RDS line of this frame comes from the same
  // state.
  const dsp::RdsSnapshot rds = receiver_.rdsSnapshot();
  const dsp::RdsState& s = rds.state;
  // A valid PS is shown. With no PS but a PI or radiotext, dashes hold its place. With none of
  // these, only the sync status is shown and the rest is skipped.
  if (s.psValid) {
    ImGui::Text("PS  %s", s.ps.c_str());
  } else if (s.piValid || !s.radiotext.empty()) {
    ImGui::TextDisabled("PS  --------");
  } else {
    ImGui::TextDisabled("%s", rds.synced ? "RDS: syncing..." : "RDS: no data");
    return;
  }
  // PI prints as four upper-case hex digits, so 0x2C1A shows as 2C1A; TP and TA are appended only
  // when set.
  if (s.piValid)
    ImGui::Text("PI  %04X   PTY %u%s%s", static_cast<unsigned>(s.pi), static_cast<unsigned>(s.pty),
                s.tp ? "  TP" : "", s.ta ? "  TA" : "");
  else
    ImGui::TextDisabled("PI  ----");
  if (!s.radiotext.empty()) ImGui::TextWrapped("%s", s.radiotext.c_str());
  greyedText("groups " + std::to_string(static_cast<unsigned>(s.groups)) + " | block errors " +
             std::to_string(static_cast<unsigned>(s.blockErrors)));
}

void AppWindow::drawSinks() {
  if (!ImGui::CollapsingHeader("Sinks", ImGuiTreeNodeFlags_DefaultOpen)) return;
  if (!sinks_.devices.empty()) {
    // An index outside the list shows an empty preview instead of reading past the end.
    const bool valid = sinks_.deviceIndex >= 0 && sinks_.deviceIndex < static_cast<int>(sinks_.devices.size());
    const char* preview = valid ? sinks_.devices[static_cast<size_t>(sinks_.deviceIndex)].name.c_str() : "";
    if (ImGui::BeginCombo("Device", preview)) {
      for (size_t i = 0; i < sinks_.devices.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Selectable(sinks_.devices[i].name.c_str(), static_cast<int>(i) == sinks_.deviceIndex)) {
          sinks_.deviceIndex = static_cast<int>(i);
          // Reopens with the device's own index, which need not equal its position in the list.
          receiver_.reopenAudio(sinks_.devices[i].index);
        }
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
  } else {
    ImGui::TextDisabled("No audio output devices");
  }
  if (!sinks_.status.empty()) wrappedIn(kAudioStatusColour, sinks_.status);
  // The mute notice shows only while mutingPluginNames returns a name.
  const std::string names = mutingPluginNames();
  if (!names.empty()) {
    wrappedIn(kWarningColour, "Muted by " + names);
    greyedText("sound returns when the plugin stops");
  }
}

void AppWindow::drawDisplay() {
  if (!ImGui::CollapsingHeader("Display", ImGuiTreeNodeFlags_DefaultOpen)) return;
  // The pair is kept one that the settings file accepts at the next start.
  bool changed = false;
  // The two slider ranges overlap from -100 to -20 dB, so a moved slider can pass the other one.
  // The limit call for the slider that moved then adjusts the pair.
  if (ImGui::SliderFloat("Min dB", &display_.dbMin, -160.0f, -20.0f, "%.0f")) {
    limitAfterMinChange(display_.dbMin, display_.dbMax);
    changed = true;
  }
  if (ImGui::SliderFloat("Max dB", &display_.dbMax, -100.0f, 20.0f, "%.0f")) {
    limitAfterMaxChange(display_.dbMin, display_.dbMax);
    changed = true;
  }
  // The plot range is set only when a slider moved this frame.
  if (changed) centre_.spectrumPlot->setRange(display_.dbMin, display_.dbMax);
  ImGui::Checkbox("Band plan", &display_.bandPlanOverlay);
  if (display_.bandPlanOverlay) {
    // A load error takes precedence over the plan's name and band count; an empty plan says that
    // none is installed.
    if (!display_.bandPlanError.empty())
      wrappedIn(kErrorColour, display_.bandPlanError);
    else if (!display_.bandPlan.segments.empty())
      wrappedIn(ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled),
                display_.bandPlan.name + " (" + std::to_string(display_.bandPlan.segments.size()) + " bands)");
    else
      ImGui::TextDisabled("no band plan installed");
  }
}

void AppWindow::drawAudioFilters() {
  if (!ImGui::CollapsingHeader("Audio filters")) return;
  notePanelUsed("audio filters");
  greyedText("chain: notch -> auto-notch -> noise reduction");
  // Each control forwards its value to the receiver only in the frame it changed.
  if (ImGui::Checkbox("Noise reduction", &radio_.nrEnabled)) receiver_.setNoiseReductionEnabled(radio_.nrEnabled);
  // Strength can be changed only while noise reduction is on; the notch frequency and Q likewise
  // follow the Notch box.
  ImGui::BeginDisabled(!radio_.nrEnabled);
  if (ImGui::SliderFloat("Strength", &radio_.nrStrength, 0.0f, 1.0f, "%.2f")) receiver_.setNoiseReductionStrength(radio_.nrStrength);
  ImGui::EndDisabled();
  ImGui::Separator();
  if (ImGui::Checkbox("Notch", &radio_.notchEnabled)) receiver_.setNotchEnabled(radio_.notchEnabled);
  ImGui::BeginDisabled(!radio_.notchEnabled);
  if (ImGui::SliderFloat("Freq", &radio_.notchFreqHz, 10.0f, 20000.0f, "%.0f Hz", ImGuiSliderFlags_Logarithmic))
    receiver_.setNotchFrequencyHz(radio_.notchFreqHz);
  if (ImGui::SliderFloat("Q", &radio_.notchQ, 1.0f, 200.0f, "%.0f")) receiver_.setNotchQ(radio_.notchQ);
  ImGui::EndDisabled();
  if (ImGui::Checkbox("Auto notch", &radio_.autoNotch)) receiver_.setAutoNotchEnabled(radio_.autoNotch);
  if (radio_.autoNotch) {
    ImGui::SameLine();
    // The auto notch shows its frequency once engaged, and "searching" until then.
    if (receiver_.autoNotchEngaged())
      ImGui::TextColored(kGoodColour, "on %.0f Hz", receiver_.autoNotchFrequencyHz());
    else
      ImGui::TextDisabled("searching");
  }
}

void AppWindow::drawRecorder() {
  if (!ImGui::CollapsingHeader("Recorder")) return;
  notePanelUsed("recorder");
  greyedText(recorder_.folder());
  // The same clock reading starts a take and measures how long a running take has lasted.
  const double now = ImGui::GetTime();
  const ImVec2 full(ImGui::GetContentRegionAvail().x, 0.0f);
  const audio::WavWriter& iq = recorder_.iq();
  const audio::WavWriter& audio = recorder_.audio();

  // Each take shows either a stop button with its length, frames and bytes, or a start button; the
  // IQ and audio takes run independently.
  if (iq.isOpen()) {
    if (ImGui::Button("Stop IQ", full))
      recorder_.stopIq(receiver_);
    else
      wrappedText(takeLine("IQ", now - recorder_.iqTakeStart(), iq.framesWritten(), iq.bytesWritten()));
  } else if (ImGui::Button("Record IQ", full)) {
    recorder_.startIq(receiver_, now);
  }

  if (audio.isOpen()) {
    if (ImGui::Button("Stop audio", full)) {
      recorder_.stopAudio(receiver_);
    } else {
      wrappedText(takeLine("Audio", now - recorder_.audioTakeStart(), audio.framesWritten(), audio.bytesWritten()));
      const std::string names = mutingPluginNames();
      // The silent-take warning needs both a muted receiver and at least one muting plugin name.
      if (receiver_.isMuted() && !names.empty()) wrappedIn(kWarningColour, "Muted by " + names + " - this take is silent");
    }
  } else if (ImGui::Button("Record audio", full)) {
    recorder_.startAudio(receiver_, now);
  }

  // Open takes get nothing to record while the receiver is stopped.
  if (!receiver_.isRunning() && (iq.isOpen() || audio.isOpen()))
    greyedText("(press Play to feed the recorders)");
  // A take that stopped growing (disk full, file gone) says so while it is still open.
  for (const audio::WavWriter* take : {&iq, &audio}) {
    // A closed take's problems are not shown here.
    if (!take->isOpen()) continue;
    const std::string problem = take->problem();
    if (!problem.empty()) wrappedIn(kErrorColour, problem);
  }
  if (!recorder_.error().empty()) wrappedIn(kErrorColour, recorder_.error());
}

void AppWindow::drawBookmarks() {
  const bool open = ImGui::CollapsingHeader("Bookmarks");
  testRun_.layoutProbe.noteLastItem("bookmarks_header");
  if (!open) return;
  notePanelUsed("bookmarks");
  ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 90.0f);
  ImGui::InputTextWithHint("##bm_name", "name", bookmarks_.nameInput, sizeof bookmarks_.nameInput);
  testRun_.layoutProbe.noteLastItem("bm_name");
  ImGui::SameLine();
  // The bookmark stores the tuned frequency (centre plus VFO offset) with the current mode and
  // bandwidth, and is saved at once.
  if (ImGui::Button("Add current")) {
    app::Bookmark b;
    b.freqHz = receiver_.activeSource()->centerFrequencyHz() + receiver_.vfoOffsetHz();
    // An empty name field falls back to defaultBookmarkName for the frequency.
    b.name = bookmarks_.nameInput[0] ? std::string(bookmarks_.nameInput) : defaultBookmarkName(b.freqHz);
    b.mode = uiModeLabel(radio_.uiMode);
    b.bandwidthHz = radio_.bandwidthHz;
    bookmarks_.list.add(std::move(b));
    saveBookmarks();
  }
  testRun_.layoutProbe.noteLastItem("bm_add");

  // Row actions are collected while drawing and carried out after the last row.
  int selected = -1, removed = -1;
  const float square = ImGui::GetFrameHeight();
  // Each row leaves room for the square remove button and one item gap.
  const float rowW = ImGui::GetContentRegionAvail().x - square - ImGui::GetStyle().ItemSpacing.x;
  for (size_t i = 0; i < bookmarks_.list.size(); ++i) {
    const app::Bookmark& b = bookmarks_.list[i];
    // The index ID keeps each row's "##bookmark" and "x" widgets distinct.
    ImGui::PushID(static_cast<int>(i));
    // The row text is drawn separately so that a name is never read as an ImGui label ("##").
    char freq[48];
    // A bookmark at 145.5 MHz, for example, reads "  145.5000 MHz" after its name.
    std::snprintf(freq, sizeof freq, "  %.4f MHz", b.freqHz / 1e6);
    const std::string text = b.name + freq;
    const ImVec2 textPos = ImGui::GetCursorScreenPos();
    if (ImGui::Selectable("##bookmark", false, 0, ImVec2(rowW, 0.0f))) selected = static_cast<int>(i);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The clip rectangle cuts a long name at the row's width instead of drawing it under the
    // remove button.
    dl->PushClipRect(textPos, ImVec2(textPos.x + rowW, ImGui::GetItemRectMax().y), true);
    dl->AddText(textPos, ImGui::GetColorU32(ImGuiCol_Text), text.c_str());
    dl->PopClipRect();
    ImGui::SameLine();
    if (ImGui::Button("x", ImVec2(square, square))) removed = static_cast<int>(i);
    ImGui::PopID();
  }
  // The actions run only after the loop, so the list is not changed while its rows are being
  // drawn.
  if (selected >= 0) selectBookmark(bookmarks_.list[static_cast<size_t>(selected)]);
  if (removed >= 0) {
    bookmarks_.list.removeAt(static_cast<size_t>(removed));
    saveBookmarks();
  }
  if (!bookmarks_.error.empty()) wrappedIn(kErrorColour, bookmarks_.error);
}

}  // namespace selvane::gui
