// The engine frame: construction, sources, start/stop, rate changes, the two worker threads,
// spectrum publication and the error record. The chain itself is in receiver_chain.cpp.
#include "dsp/receiver.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>

#include "dsp/agc.h"
#include "dsp/auto_notch.h"
#include "dsp/demodulator.h"
#include "dsp/downconverter.h"
#include "dsp/fm_stereo_decoder.h"
#include "dsp/level_meter.h"
#include "dsp/noise_reducer.h"
#include "dsp/notch_filter.h"
#include "dsp/rds_decoder.h"
#include "dsp/squelch.h"
#include "dsp/window.h"

namespace selvane::dsp {
namespace {

// setSampleRate accepts only rates from kMinRateHz to kMaxRateHz. The decimation is chosen so that
// the channel rate lands as close to kChannelTargetHz as a whole divisor allows.
constexpr double kMinRateHz = 8000.0;
constexpr double kMaxRateHz = 61.44e6;
constexpr double kChannelTargetHz = 200000.0;

// Runs inside the constructor's initialiser list, so NaN, infinity, zero or a negative rate throws
// before the generator, ring or FFT are built.
double checkedRate(double hz) {
  if (!std::isfinite(hz) || hz <= 0.0)
    throw std::invalid_argument("receiver: the sample rate must be a positive finite number");
  return hz;
}

// Rounds rate/200 kHz to the nearest divisor and never goes below 1. For example, 2e6 gives 10,
// 2.4e6 gives 12, and 48000 gives 0.24, which rounds to 0 and is raised to 1.
uint32_t decimationFor(double rateHz) {
  return static_cast<uint32_t>(std::max<long long>(1, std::llround(rateHz / kChannelTargetHz)));
}

}  // namespace

// Members are initialised in declaration order, so generator_ sees the checked rate before the
// ring and spectrum estimator are sized for the construction rate and fftSize.
Receiver::Receiver(const ReceiverConfig& config)
    : config_(config),
      generator_(checkedRate(config.sampleRateHz)),
      active_(&generator_),
      ring_(std::make_unique<SpscRing>(SpscRing::capacityFor(config.sampleRateHz, config.fftSize))),
      spectrum_(config.fftSize, kBlackmanHarris),
      row_(config.fftSize, 0.0f) {
  spectrum_.setAveraging(config.spectrumAveraging);
  agc_ = std::make_unique<Agc>();
  level_ = std::make_unique<LevelMeter>();
  history_.assign(kHistoryFrames * 2, 0.0f);
  {
    std::lock_guard<std::mutex> lock(dspMutex_);
    // buildChain requires dspMutex_ to be held, and it runs before the notch, auto-notch and noise
    // blocks exist.
    buildChain(config_.sampleRateHz, decimationFor(config_.sampleRateHz));
    notchLeft_ = std::make_unique<NotchFilter>();
    notchRight_ = std::make_unique<NotchFilter>();
    notchLeft_->enabled = false;
    notchRight_->enabled = false;
    autoNotchLeft_ = std::make_unique<AutoNotch>(kAudioRateHz, 512, 30.0);
    autoNotchRight_ = std::make_unique<AutoNotch>(kAudioRateHz, 512, 30.0);
    autoNotchLeft_->enabled = false;
    autoNotchRight_->enabled = false;
    noiseLeft_ = std::make_unique<NoiseReducer>(kAudioRateHz, 512);
    noiseRight_ = std::make_unique<NoiseReducer>(kAudioRateHz, 512);
    for (NoiseReducer* nr : {noiseLeft_.get(), noiseRight_.get()}) {
      nr->setEnabled(false);
      nr->setStrength(0.5f);
    }
  }
  audio_ = std::make_unique<audio::AudioOutput>();
  // Tries stereo, then mono. When openAudio is false or both opens fail, the count stays 1.
  int channels = 1;
  if (config_.openAudio) {
    if (audio_->open(-1, kAudioRateHz, 2))
      channels = 2;
    else if (audio_->open(-1, kAudioRateHz, 1))
      channels = 1;
  }
  // Written under dspMutex_ because outputChannels() and reopenAudio readers take that lock.
  std::lock_guard<std::mutex> lock(dspMutex_);
  outputChannels_ = channels;
}

Receiver::~Receiver() {
  std::lock_guard<std::mutex> lock(controlMutex_);
  running_ = false;
  sourceFlag_ = false;
  dspFlag_ = false;
  joinSourceThread();
  active_->stop();
  if (dspThread_.joinable()) dspThread_.join();
}

// Caller holds dspMutex_. Builds every block whose design depends on the I/Q or channel rate,
// keeping the tuning offset, mode and stored settings.
void Receiver::buildChain(double rateHz, uint32_t decimation) {
  // The offset is read from the old downconverter before it is replaced, so the tuning survives a
  // rate change. On the first build down_ is null and the offset is 0.
  const double offset = down_ ? down_->offsetHz() : 0.0;
  decimation_ = decimation;
  // Channel rate. Every block built after the downconverter is designed at this rate, for example
  // 2e6 / 10 = 200000.
  const double g = rateHz / decimation;
  down_ = std::make_unique<Downconverter>(rateHz, decimation, bandwidthHz_);
  down_->setOffsetHz(offset);
  demod_ = std::make_unique<Demodulator>(g);
  demod_->setMode(mode_);
  demod_->setDeemphasisUs(0.0);  // WFM is de-emphasised by the stereo decoder
  stereo_ = std::make_unique<FmStereoDecoder>(g);
  stereo_->setDeemphasisUs(deemphasisUs_);
  stereo_->forceMono = !stereoEnabled_;
  rds_ = std::make_unique<RdsDecoder>(g);
  resetChainLocked();
  squelch_ = std::make_unique<Squelch>(2.0 * g);
  squelch_->setThresholdDb(squelchDb_);
  // setSampleRate admits only rates whose channel rate is whole, so on that path this rounding
  // loses nothing.
  const auto channelRate = static_cast<uint32_t>(std::llround(g));
  resampleLeft_ = Resampler(48000, channelRate, 16);
  resampleRight_ = Resampler(48000, channelRate, 16);
  resamplePlugin_ = Resampler(48000, channelRate, 16);
  agc_->gain = 1.0f;
  level_->value = 0.0f;
  // Scales linearly with the channel rate: doubling g doubles fmGain_.
  fmGain_ = static_cast<float>(g * 0.5 / 471238.89803846896);
}

void Receiver::joinSourceThread() {
  // The reader is joined before its source is stopped: no source ever sees stop() while its
  // read() is still running on the source thread.
  if (sourceThread_.joinable()) sourceThread_.join();
}

void Receiver::launchSourceThread() {
  try {
    // The thread receives copies of active_, the ring pointer and the rate at launch. This is why
    // setSource and setSampleRate join the reader before they swap the source or the ring.
    sourceThread_ = std::thread(&Receiver::sourceThreadEntry, this, active_, ring_.get(), config_.sampleRateHz);
  } catch (const std::exception& e) {
    // A failed launch goes through fail(), which clears running_ and both loop flags.
    fail("source thread", e.what());
  }
}

void Receiver::launchDspThread() {
  try {
    dspThread_ = std::thread(&Receiver::dspThreadEntry, this, ring_.get());
  } catch (const std::exception& e) {
    fail("DSP thread", e.what());
  }
}

void Receiver::start() {
  std::lock_guard<std::mutex> lock(controlMutex_);
  // Checked under controlMutex_, so a second start() while running does nothing.
  if (running_) return;
  faulted_ = false;
  {
    std::lock_guard<std::mutex> errorLock(errorMutex_);
    error_.clear();
  }
  // Threads that ended through fail() are still joinable. Assigning a new std::thread over a
  // joinable one would call std::terminate, so they are joined here first.
  if (sourceThread_.joinable()) {
    sourceFlag_ = false;
    joinSourceThread();
    active_->stop();
  }
  if (dspThread_.joinable()) dspThread_.join();
  // The ring is drained and the chain state cleared so that samples and filter state from the
  // previous run never reach the new one.
  spectrum_.clearAverage();
  ring_->drain();
  {
    std::lock_guard<std::mutex> dspLock(dspMutex_);
    down_->reset();
    demod_->reset();
    agc_->gain = 1.0f;
    resampleLeft_.reset();
    resampleRight_.reset();
    resamplePlugin_.reset();
    level_->value = 0.0f;
    resetChainLocked();
    notchLeft_->z1 = notchLeft_->z2 = 0.0;
    notchRight_->z1 = notchRight_->z2 = 0.0;
    autoNotchLeft_->reset();
    autoNotchRight_->reset();
    noiseLeft_->resetAll();
    noiseRight_->resetAll();
  }
  channelLevelDb_ = -200.0f;
  // The source is started before the flags are raised and the threads launched, so the first
  // read() finds it streaming.
  active_->start();  // a device that fails reports it through hasFailed on the source thread
  running_ = true;
  sourceFlag_ = true;
  dspFlag_ = true;
  launchSourceThread();
  launchDspThread();
}

void Receiver::stop() {
  std::lock_guard<std::mutex> lock(controlMutex_);
  running_ = false;
  sourceFlag_ = false;
  dspFlag_ = false;
  joinSourceThread();
  active_->stop();
  if (dspThread_.joinable()) dspThread_.join();
}

void Receiver::setSource(std::unique_ptr<source::IqSource> src) {
  std::lock_guard<std::mutex> lock(controlMutex_);
  const bool wasRunning = running_;
  // Only the reader is stopped. A running DSP thread keeps reading the same ring across the swap.
  if (sourceThread_.joinable()) {
    sourceFlag_ = false;
    joinSourceThread();
    active_->stop();
  }
  // The previous external source is destroyed by this move or by the reset, which happens only
  // after its reader has been joined and it has been stopped.
  if (src) {
    external_ = std::move(src);
    active_ = external_.get();
  } else {
    active_ = &generator_;
    external_.reset();
  }
  {
    std::lock_guard<std::mutex> dspLock(dspMutex_);
    resetChainLocked();
  }
  // Restarts only if the receiver was running and running_ was not cleared meanwhile, for example
  // by fail() on the DSP thread.
  if (wasRunning && running_) {
    active_->start();
    sourceFlag_ = true;
    launchSourceThread();
  }
}

source::IqSource* Receiver::activeSource() {
  std::lock_guard<std::mutex> lock(controlMutex_);
  return active_;
}

const char* Receiver::sourceName() {
  std::lock_guard<std::mutex> lock(controlMutex_);
  return active_->name();
}

bool Receiver::setSampleRate(double x) {
  std::lock_guard<std::mutex> lock(controlMutex_);
  // An exact match returns true without rebuilding anything.
  if (x == config_.sampleRateHz) return true;
  if (!(x >= kMinRateHz && x <= kMaxRateHz)) return false;  // NaN fails too
  // Snaps x to the nearest whole hertz when it lies within max(x·1e-7, 0.001). For example,
  // 2048000.0001 becomes 2048000, but 2000000.5 (tolerance 0.2) stays, gives g = 200000.05, and is
  // refused.
  const double r = static_cast<double>(std::llround(x));
  const double c = std::fabs(x - r) <= std::max(x * 1e-7, 0.001) ? r : x;
  const uint32_t d = decimationFor(c);
  const double g = c / d;
  if (g != std::floor(g)) return false;
  // Snapping can land on the current rate, which again needs no rebuild.
  if (c == config_.sampleRateHz) return true;

  // The ring follows the rate: 40 ms at 61.44 MS/s is far more than the construction rate's
  // ring holds. Resizing needs the producer stopped too; the source itself keeps streaming.
  const size_t capacity = SpscRing::capacityFor(c, config_.fftSize);
  const bool resize = capacity != ring_->capacity();
  // The DSP thread always stops because buildChain replaces the objects it uses. The reader stops
  // only when the ring is replaced, since it writes through the pointer it captured at launch.
  if (dspThread_.joinable()) {
    dspFlag_ = false;
    dspThread_.join();
  }
  bool sourceThreadStopped = false;
  if (resize && sourceThread_.joinable()) {
    sourceFlag_ = false;
    joinSourceThread();
    sourceThreadStopped = true;
  }
  {
    std::lock_guard<std::mutex> dspLock(dspMutex_);
    buildChain(c, d);
  }
  channelLevelDb_ = -200.0f;
  // Updated after the rebuild; a reader launched later takes this value as its fallback rate.
  config_.sampleRateHz = c;
  // The old ring is freed only after every thread holding its pointer has been joined.
  if (resize) ring_ = std::make_unique<SpscRing>(capacity);
  // When not running, no thread is relaunched; start() launches them later.
  if (running_) {
    if (sourceThreadStopped) {
      sourceFlag_ = true;
      launchSourceThread();
    }
    dspFlag_ = true;
    launchDspThread();
  }
  return true;
}

double Receiver::sampleRateHz() {
  std::lock_guard<std::mutex> lock(controlMutex_);
  return config_.sampleRateHz;
}

double Receiver::channelRateHz() {
  std::lock_guard<std::mutex> lock(dspMutex_);
  return down_->outputRate();
}

uint32_t Receiver::decimation() {
  std::lock_guard<std::mutex> lock(dspMutex_);
  return decimation_;
}

size_t Receiver::ringCapacity() {
  std::lock_guard<std::mutex> lock(controlMutex_);
  return ring_->capacity();
}

int Receiver::outputChannels() {
  std::lock_guard<std::mutex> lock(dspMutex_);
  return outputChannels_;
}

bool Receiver::takeSpectrum(SpectrumFrame& frame) {
  std::lock_guard<std::mutex> lock(spectrumMutex_);
  // A caller's seq starts at 0 and the first published row is 1, so the first call after
  // publication always delivers. Repeated calls with no new row return false.
  if (frame.seq >= publishedSeq_) return false;
  frame.binsDb = publishedRow_;
  frame.seq = publishedSeq_;
  return true;
}

void Receiver::publishSpectrum(const float* row) {
  std::lock_guard<std::mutex> lock(spectrumMutex_);
  publishedRow_.assign(row, row + config_.fftSize);
  ++publishedSeq_;
}

std::string Receiver::lastError() const {
  std::lock_guard<std::mutex> lock(errorMutex_);
  return error_;
}

// Never joins: it is called from the worker threads themselves, and clearing the flags makes both
// loops return. Each call overwrites the message, so the last failure wins.
void Receiver::fail(const char* label, const char* what) {
  {
    std::lock_guard<std::mutex> lock(errorMutex_);
    error_ = std::string(label) + ": " + (what ? what : "unknown");
  }
  faulted_ = true;
  sourceFlag_ = false;
  dspFlag_ = false;
  running_ = false;
}

void Receiver::sourceThreadEntry(source::IqSource* src, SpscRing* ring, double fallbackRateHz) {
  try {
    sourceThreadMain(src, ring, fallbackRateHz);
  } catch (const std::exception& e) {
    fail("source thread", e.what());
  } catch (...) {
    fail("source thread", "non-standard exception");
  }
}

void Receiver::sourceThreadMain(source::IqSource* src, SpscRing* ring, double fallbackRateHz) {
  using Clock = std::chrono::steady_clock;
  const double srcRate = src->sampleRateHz();
  // The source's own rate is preferred; when it reports 0 or less, the rate at launch is used.
  const double rate = srcRate > 0.0 ? srcRate : fallbackRateHz;
  // About 10 ms of samples per read: 2e6 gives 20000. Rates below 50 Hz round to 0 and are raised
  // to 1.
  auto n = static_cast<size_t>(rate * 0.01 + 0.5);
  if (n == 0) n = 1;
  std::vector<std::complex<float>> block(n);
  auto keepGoing = [this] { return running_.load(std::memory_order_acquire) && sourceFlag_.load(std::memory_order_acquire); };
  auto push = [&](size_t got) {
    const size_t pushed = ring->write(block.data(), got);
    if (pushed < got) dropped_.fetch_add(got - pushed, std::memory_order_relaxed);
  };

  // A self-pacing source blocks in read(); the loop sleeps for 1 ms only when a read returned
  // nothing.
  if (src->pacesItself()) {
    while (keepGoing()) {
      const size_t got = src->read(block.data(), n);
      push(got);
      // Samples from the read that failed are still pushed before the error is recorded.
      if (src->hasFailed()) {
        fail("source thread", src->lastError());
        return;
      }
      if (got == 0) std::this_thread::sleep_until(Clock::now() + std::chrono::milliseconds(1));
    }
    return;
  }
  // A source that does not pace itself is read every 10 ms on a fixed deadline schedule, so sleep
  // overruns do not accumulate into drift.
  constexpr auto kPeriod = std::chrono::milliseconds(10);
  constexpr auto kMaxLate = std::chrono::milliseconds(250);
  auto deadline = Clock::now() + kPeriod;
  while (keepGoing()) {
    push(src->read(block.data(), n));
    std::this_thread::sleep_until(deadline);
    deadline += kPeriod;
    const auto now = Clock::now();
    // After a 400 ms stall the deadline is more than 250 ms behind, so the schedule restarts from
    // now instead of issuing some 40 reads back to back.
    if (now > deadline + kMaxLate) deadline = now;  // give up lost time rather than burst
  }
}

void Receiver::dspThreadEntry(SpscRing* ring) {
  try {
    dspThreadMain(ring);
  } catch (const std::exception& e) {
    fail("DSP thread", e.what());
  } catch (...) {
    fail("DSP thread", "non-standard exception");
  }
}

void Receiver::dspThreadMain(SpscRing* ring) {
  const size_t n = config_.fftSize;
  std::vector<std::complex<float>> block(n);
  for (;;) {
    size_t have = 0;
    while (have < n) {
      // Checked before every read, so a stop is seen within about 1 ms. A partly filled block is
      // discarded.
      if (!running_.load(std::memory_order_acquire) || !dspFlag_.load(std::memory_order_acquire)) return;
      have += ring->read(block.data() + have, n - have);
      if (have < n) std::this_thread::sleep_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(1));
    }
    runBlock(block.data());
  }
}

// The spectrum row is computed and published before the chain runs on the same samples.
void Receiver::runBlock(const std::complex<float>* block) {
  spectrum_.compute(block, row_.data());
  publishSpectrum(row_.data());
  processBlock(block, config_.fftSize);
}

}  // namespace selvane::dsp
