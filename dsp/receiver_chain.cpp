// The signal chain run on every block, and the controls and measurements around it.
#include <algorithm>
#include <cmath>

#include "audio/wav_writer.h"
#include "dsp/agc.h"
#include "dsp/auto_notch.h"
#include "dsp/demodulator.h"
#include "dsp/downconverter.h"
#include "dsp/fm_stereo_decoder.h"
#include "dsp/level_meter.h"
#include "dsp/mode.h"
#include "dsp/noise_reducer.h"
#include "dsp/notch_filter.h"
#include "dsp/rds_decoder.h"
#include "dsp/plugin_feed.h"
#include "dsp/receiver.h"
#include "dsp/squelch.h"

namespace selvane::dsp {
namespace {

// Returns storage for at least n elements, growing the vector but never shrinking it, so steady
// blocks reuse the same memory; the pointer is valid only until that vector grows again.
template <typename T>
T* grow(std::vector<T>& v, size_t n) {
  if (v.size() < n) v.resize(n);
  return v.data();
}

}  // namespace

// dspMutex_ is held for the whole block, so every setter below waits for a block boundary and
// never sees the chain half-changed. The recorder and plugin get the raw IQ before any processing.
void Receiver::processBlock(const std::complex<float>* iq, size_t n) {
  std::lock_guard<std::mutex> lock(dspMutex_);
  if (!iq || n == 0) return;
  if (iqRecorder_) iqRecorder_->writeIq(iq, n);
  if (plugin_) plugin_->feedIq(iq, n);

  // Channel selection: everything after this runs at the channel rate.
  const size_t capacity = n / decimation_ + 1;
  // This is one slot above n / decimation_; e.g. n = 4096 at decimation 8 gives room for 513, and
  // that room is passed to the downconverter.
  std::complex<float>* chan = grow(channel_, capacity);
  const size_t c = down_->process(iq, n, chan, capacity);
  // When the downconverter yields nothing, no later stage runs and the published readings keep
  // their last values.
  if (c == 0) return;

  level_->process(chan, c);
  // Atomic, so other threads read the level without taking dspMutex_.
  channelLevelDb_.store(LevelMeter::toDb(level_->value), std::memory_order_relaxed);

  float* demod = grow(demodulated_, c);
  demod_->process(chan, c, demod);
  if (mode_ == Mode::kWfm) {
    rds_->process(demod, c);  // the composite before the FM gain
    publishRdsSnapshot();
  }
  // Other modes pass the demodulator output on unscaled.
  if (mode_ == Mode::kNfm || mode_ == Mode::kWfm)
    for (size_t k = 0; k < c; ++k) demod[k] *= fmGain_;

  float* left = grow(left_, c);
  float* right = grow(right_, c);
  if (mode_ == Mode::kWfm) {
    stereo_->process(demod, c, left, right);
    const bool locked = stereo_->pilotLocked();
    pilotLocked_.store(locked, std::memory_order_relaxed);
    pilotLevel_.store(stereo_->pilotLevel(), std::memory_order_relaxed);
    // Stereo counts as active only when the user allows it, the pilot is locked and the decoder
    // reports stereo possible.
    stereoActive_.store(stereoEnabled_ && locked && stereo_->stereoPossible(), std::memory_order_relaxed);
  } else {
    // Outside WFM both channels carry the same mono signal, and the pilot readings are cleared so
    // values from an earlier WFM session do not linger.
    std::copy(demod, demod + c, left);
    std::copy(demod, demod + c, right);
    pilotLocked_.store(false, std::memory_order_relaxed);
    pilotLevel_.store(0.0f, std::memory_order_relaxed);
    stereoActive_.store(false, std::memory_order_relaxed);
  }

  // Plugin decoders hear the channel before AGC, squelch, filters and mute.
  if (PluginFeed* plugin = plugin_) {
    float* mono = grow(pluginMono_, c);
    for (size_t k = 0; k < c; ++k) mono[k] = (left[k] + right[k]) * 0.5f;
    // The plugin resampler keeps its own phase and history, so feeding plugins leaves the
    // listener's left and right resamplers untouched.
    const size_t room = resamplePlugin_.maxOutput(c);
    float* out = grow(plugin48_, room);
    const size_t got = resamplePlugin_.process(mono, c, out, room);
    if (got > 0) plugin->feedAudio(out, got);
  }

  // One AGC gain and one squelch gain serve both channels: run them over the interleaved pair.
  // The squelch runs at twice the channel rate and sees each channel sample twice.
  float* inter = grow(interleaved_, 2 * c);
  // The detector repeats each channel sample so index i lines up with interleaved audio sample i;
  // e.g. det[4] and det[5] both hold chan[2], paired with left[2] and right[2].
  std::complex<float>* det = grow(detector_, 2 * c);
  for (size_t k = 0; k < c; ++k) {
    inter[2 * k] = left[k];
    inter[2 * k + 1] = right[k];
    det[2 * k] = det[2 * k + 1] = chan[k];
  }
  agc_->process(inter, inter, 2 * c);
  Squelch& sq = *squelch_;
  for (size_t i = 0; i < 2 * c; ++i) sq.step(det[i], inter[i]);
  for (size_t k = 0; k < c; ++k) {
    left[k] = inter[2 * k];
    right[k] = inter[2 * k + 1];
  }

  const size_t room = resampleLeft_.maxOutput(c);
  float* l48 = grow(left48_, room);
  float* r48 = grow(right48_, room);
  const size_t ml = resampleLeft_.process(left, c, l48, room);
  const size_t mr = resampleRight_.process(right, c, r48, room);
  // Only min(ml, mr) frames go on, so both channels stay the same length.
  const size_t m = std::min(ml, mr);
  if (m == 0) return;

  notchLeft_->process(l48, m);
  notchRight_->process(r48, m);
  autoNotchLeft_->process(l48, m);
  autoNotchRight_->process(r48, m);
  // The left auto-notch's state is published as the reading for both channels.
  autoNotchEngaged_.store(autoNotchLeft_->engaged, std::memory_order_relaxed);
  autoNotchFrequencyHz_.store(autoNotchLeft_->engagedFrequencyHz, std::memory_order_relaxed);
  noiseLeft_->process(l48, m, l48);
  noiseRight_->process(r48, m, r48);

  // Muting happens after all filters have run, so their states keep following the signal; the
  // history, recorder and device then all receive silence.
  if (muted_.load(std::memory_order_relaxed)) {
    std::fill(l48, l48 + m, 0.0f);
    std::fill(r48, r48 + m, 0.0f);
  }
  float* mono = grow(mono48_, m);
  for (size_t k = 0; k < m; ++k) mono[k] = (l48[k] + r48[k]) * 0.5f;

  // history_ is a ring of kHistoryFrames interleaved stereo frames; historyWrite_ is the next
  // frame to overwrite and historyFill_ counts valid frames, capped at the ring size.
  for (size_t k = 0; k < m; ++k) {
    history_[2 * historyWrite_] = l48[k];
    history_[2 * historyWrite_ + 1] = r48[k];
    historyWrite_ = (historyWrite_ + 1) % kHistoryFrames;
  }
  historyFill_ = std::min(historyFill_ + m, kHistoryFrames);
  framesProduced_.fetch_add(m, std::memory_order_relaxed);

  if (audioRecorder_) audioRecorder_->writeAudio(mono, m);
  // outputChannels_ comes from reopenAudio: 2 sends interleaved stereo, any other value sends the
  // mono mix.
  if (outputChannels_ == 2) {
    float* out = grow(output48_, 2 * m);
    for (size_t k = 0; k < m; ++k) {
      out[2 * k] = l48[k];
      out[2 * k + 1] = r48[k];
    }
    audio_->writeStereo(out, m);
  } else {
    audio_->writeMono(mono, m);
  }
}

// Publishes only when the group or block-error counter has changed, so rdsMutex_ is taken only on
// blocks that bring new RDS data.
void Receiver::publishRdsSnapshot() {
  const RdsState& state = rds_->state;
  if (state.groups == rdsGroupsPublished_ && state.blockErrors == rdsErrorsPublished_) return;
  rdsGroupsPublished_ = state.groups;
  rdsErrorsPublished_ = state.blockErrors;
  std::lock_guard<std::mutex> lock(rdsMutex_);
  rdsSynced_ = rds_->synced();
  rdsState_ = state;
}

// Clears the RDS and stereo decoders and every published RDS and pilot reading; the callers shown
// hold dspMutex_.
void Receiver::resetChainLocked() {
  rds_->reset();
  stereo_->reset();
  rdsGroupsPublished_ = 0;
  rdsErrorsPublished_ = 0;
  {
    std::lock_guard<std::mutex> lock(rdsMutex_);
    rdsSynced_ = false;
    rdsState_ = RdsState{};
  }
  pilotLocked_.store(false, std::memory_order_relaxed);
  pilotLevel_.store(0.0f, std::memory_order_relaxed);
  stereoActive_.store(false, std::memory_order_relaxed);
}

// Needs only rdsMutex_, so a reader never waits for a whole DSP block.
RdsSnapshot Receiver::rdsSnapshot() const {
  std::lock_guard<std::mutex> lock(rdsMutex_);
  return RdsSnapshot{rdsSynced_, rdsState_};
}

// Returns the min(n, historyFill_) most recent frames, oldest first, each as the mean of left and
// right.
size_t Receiver::copyRecentAudio(float* out, size_t n) {
  std::lock_guard<std::mutex> lock(dspMutex_);
  if (!out) return 0;
  const size_t k = std::min(n, historyFill_);
  for (size_t j = 0; j < k; ++j) {
    // E.g. with a ring of 8, historyWrite_ = 3 and k = 5, j = 0 reads frame 6 and j = 4 reads
    // frame 2, the newest.
    const size_t at = (historyWrite_ + kHistoryFrames - k + j) % kHistoryFrames;
    out[j] = (history_[2 * at] + history_[2 * at + 1]) * 0.5f;
  }
  return k;
}

// Setting the current mode does nothing. A real change sets the demodulator's de-emphasis to 0,
// puts the AGC gain back to 1 and resets the chain.
void Receiver::setMode(Mode mode) {
  std::lock_guard<std::mutex> lock(dspMutex_);
  if (mode == mode_) return;
  mode_ = mode;
  demod_->setMode(mode);
  demod_->setDeemphasisUs(0.0);
  agc_->gain = 1.0f;
  resetChainLocked();
}

Mode Receiver::mode() {
  std::lock_guard<std::mutex> lock(dspMutex_);
  return mode_;
}

bool Receiver::setBandwidthHz(double hz) {
  if (!std::isfinite(hz)) return false;
  std::lock_guard<std::mutex> lock(dspMutex_);
  bandwidthHz_ = hz;
  down_->setBandwidthHz(hz);
  return true;
}

double Receiver::bandwidthHz() {
  std::lock_guard<std::mutex> lock(dspMutex_);
  return bandwidthHz_;
}

// Retuning to the current offset returns true without a reset. Any real change resets RDS and
// stereo, whose state belonged to the old frequency.
bool Receiver::setVfoOffsetHz(double hz) {
  if (!std::isfinite(hz)) return false;
  std::lock_guard<std::mutex> lock(dspMutex_);
  if (hz == down_->offsetHz()) return true;
  down_->setOffsetHz(hz);
  resetChainLocked();
  return true;
}

double Receiver::vfoOffsetHz() {
  std::lock_guard<std::mutex> lock(dspMutex_);
  return down_->offsetHz();
}

void Receiver::setSquelchDb(float db) {
  std::lock_guard<std::mutex> lock(dspMutex_);
  squelchDb_ = db;
  squelch_->setThresholdDb(db);  // ignores a non-finite value and keeps its thresholds
}

float Receiver::squelchDb() {
  std::lock_guard<std::mutex> lock(dspMutex_);
  return squelchDb_;
}

void Receiver::setDeemphasisUs(double us) {
  std::lock_guard<std::mutex> lock(dspMutex_);
  deemphasisUs_ = us;
  stereo_->setDeemphasisUs(us);
}

double Receiver::deemphasisUs() {
  std::lock_guard<std::mutex> lock(dspMutex_);
  return deemphasisUs_;
}

void Receiver::setStereoEnabled(bool on) {
  std::lock_guard<std::mutex> lock(dspMutex_);
  stereoEnabled_ = on;
  stereo_->forceMono = !on;
}

bool Receiver::stereoEnabled() {
  std::lock_guard<std::mutex> lock(dspMutex_);
  return stereoEnabled_;
}

// The delay line is cleared only on an off-to-on change, so the filter restarts from rest. Only
// the left flag is checked, because both flags are always set together.
void Receiver::setNotchEnabled(bool on) {
  std::lock_guard<std::mutex> lock(dspMutex_);
  if (on && !notchLeft_->enabled) {
    notchLeft_->z1 = notchLeft_->z2 = 0.0;
    notchRight_->z1 = notchRight_->z2 = 0.0;
  }
  notchLeft_->enabled = on;
  notchRight_->enabled = on;
}

bool Receiver::setNotchFrequencyHz(double hz) {
  if (!std::isfinite(hz)) return false;
  std::lock_guard<std::mutex> lock(dspMutex_);
  for (NotchFilter* f : {notchLeft_.get(), notchRight_.get()}) {
    f->frequencyHz = hz;
    f->updateCoefficients();
  }
  return true;
}

// One Q serves both manual notches and both auto-notches.
bool Receiver::setNotchQ(double q) {
  if (!std::isfinite(q)) return false;
  std::lock_guard<std::mutex> lock(dspMutex_);
  for (NotchFilter* f : {notchLeft_.get(), notchRight_.get()}) {
    f->q = q;
    f->updateCoefficients();
  }
  autoNotchLeft_->setQ(q);
  autoNotchRight_->setQ(q);
  return true;
}

void Receiver::setAutoNotchEnabled(bool on) {
  std::lock_guard<std::mutex> lock(dspMutex_);
  if (on && !autoNotchLeft_->enabled) {
    autoNotchLeft_->reset();
    autoNotchRight_->reset();
  }
  autoNotchLeft_->enabled = on;
  autoNotchRight_->enabled = on;
  // Turning off clears the published flag at once instead of waiting for the next block.
  if (!on) autoNotchEngaged_.store(false, std::memory_order_relaxed);
}

void Receiver::setNoiseReductionEnabled(bool on) {
  std::lock_guard<std::mutex> lock(dspMutex_);
  noiseLeft_->setEnabled(on);
  noiseRight_->setEnabled(on);
}

void Receiver::setNoiseReductionStrength(float strength) {
  std::lock_guard<std::mutex> lock(dspMutex_);
  noiseLeft_->setStrength(strength);
  noiseRight_->setStrength(strength);
}

void Receiver::setIqRecorder(audio::WavWriter* writer) {
  std::lock_guard<std::mutex> lock(dspMutex_);
  iqRecorder_ = writer;
}

void Receiver::setAudioRecorder(audio::WavWriter* writer) {
  std::lock_guard<std::mutex> lock(dspMutex_);
  audioRecorder_ = writer;
}

void Receiver::setPluginRunner(PluginFeed* runner) {
  std::lock_guard<std::mutex> lock(dspMutex_);
  plugin_ = runner;
}

void Receiver::resetDemodulator() {
  std::lock_guard<std::mutex> lock(dspMutex_);
  resetChainLocked();
}

// Tries stereo first and falls back to mono. outputChannels_ becomes 2 only if stereo opened;
// otherwise it is 1, even when both attempts fail and false is returned.
bool Receiver::reopenAudio(int device) {
  std::lock_guard<std::mutex> lock(dspMutex_);
  int channels = 1;
  bool ok = audio_->open(device, kAudioRateHz, 2);
  if (ok)
    channels = 2;
  else
    ok = audio_->open(device, kAudioRateHz, 1);
  outputChannels_ = channels;
  return ok;
}

}  // namespace selvane::dsp
