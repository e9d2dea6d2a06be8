#pragma once
// The receiver engine: sources, the sample ring, the source and DSP threads, the published
// spectrum and the signal chain up to the audio output.
//
// Locks, in the only order they may nest: controlMutex_ before dspMutex_ and before
// errorMutex_; dspMutex_ before rdsMutex_ and before the plugin runner's own lock.
// spectrumMutex_ and errorMutex_ are taken alone. Neither worker thread takes controlMutex_,
// so stop() joins them while holding it.
#include <atomic>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_output.h"
#include "dsp/mode.h"
#include "dsp/rds_state.h"
#include "dsp/resampler.h"
#include "dsp/spectrum_estimator.h"
#include "dsp/spsc_ring.h"
#include "source/iq_source.h"
#include "source/sig_gen.h"

namespace selvane::audio {
class WavWriter;
}

namespace selvane::dsp {

struct Agc;
class AutoNotch;
class Demodulator;
class Downconverter;
class FmStereoDecoder;
struct LevelMeter;
class NoiseReducer;
struct NotchFilter;
class PluginFeed;
class RdsDecoder;
struct Squelch;

struct ReceiverConfig {
  double sampleRateHz = 2e6;
  uint64_t fftSize = 1024;
  float spectrumAveraging = 0.5f;
  bool openAudio = true;
};

struct SpectrumFrame {
  std::vector<float> binsDb;  // fftSize bins, lowest frequency first, dB
  uint64_t seq = 0;           // 0: no row taken yet
};

struct RdsSnapshot {
  bool synced = false;
  RdsState state;
};

class Receiver {
 public:
  static constexpr size_t kHistoryFrames = 4096;
  static constexpr double kAudioRateHz = 48000.0;

  // Throws std::invalid_argument for a sample rate that is not a positive finite number or an
  // FFT size the FFT refuses. A missing sound device is not an error: the chain runs silent.
  explicit Receiver(const ReceiverConfig& config = ReceiverConfig{});
  ~Receiver();
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;

  // --- engine frame ---
  void start();
  void stop();
  bool isRunning() const { return running_.load(std::memory_order_acquire); }
  // Empty owner: back to the built-in generator. Keeps the running state.
  void setSource(std::unique_ptr<source::IqSource> src);
  source::IqSource* activeSource();
  const char* sourceName();
  // The built-in generator's synthesiser. The source thread runs it without a lock: change its
  // tones and noise while the generator is not streaming.
  source::SigGenSynth& signalGenerator() { return generator_.synth(); }
  bool setSampleRate(double hz);
  double sampleRateHz();
  double channelRateHz();
  bool takeSpectrum(SpectrumFrame& frame);
  std::string lastError() const;
  bool hasError() const { return faulted_.load(std::memory_order_acquire); }
  audio::AudioOutput& audioOutput() { return *audio_; }

  uint64_t fftSize() const { return config_.fftSize; }
  uint32_t decimation();
  size_t ringCapacity();
  // I/Q samples the source delivered that found no room in the ring (the chain fell behind).
  uint64_t droppedSamples() const { return dropped_.load(std::memory_order_relaxed); }
  int outputChannels();

  // --- chain controls (each waits for the block in progress) ---
  void setMode(Mode mode);
  Mode mode();
  // Non-finite values are refused (false) and the previous setting stays.
  bool setBandwidthHz(double hz);
  double bandwidthHz();
  bool setVfoOffsetHz(double hz);
  double vfoOffsetHz();
  void setSquelchDb(float db);
  float squelchDb();
  void setDeemphasisUs(double us);
  double deemphasisUs();
  void setStereoEnabled(bool on);
  bool stereoEnabled();
  void setNotchEnabled(bool on);
  bool setNotchFrequencyHz(double hz);
  bool setNotchQ(double q);
  void setAutoNotchEnabled(bool on);
  void setNoiseReductionEnabled(bool on);
  void setNoiseReductionStrength(float strength);
  void setMuted(bool on) { muted_.store(on, std::memory_order_relaxed); }
  // After these return the chain no longer touches the previous recorder or runner.
  void setIqRecorder(audio::WavWriter* writer);
  void setAudioRecorder(audio::WavWriter* writer);
  void setPluginRunner(PluginFeed* runner);
  void resetDemodulator();
  // Reopens the output (2 channels, else 1) on `device` (-1: default). The chain waits while
  // the stream is reopened, so it never writes one layout into a stream of the other.
  bool reopenAudio(int device = -1);

  // --- measurements ---
  float signalDb() const { return channelLevelDb_.load(std::memory_order_relaxed); }
  bool isMuted() const { return muted_.load(std::memory_order_relaxed); }
  uint64_t audioFramesProduced() const { return framesProduced_.load(std::memory_order_relaxed); }
  bool autoNotchEngaged() const { return autoNotchEngaged_.load(std::memory_order_relaxed); }
  double autoNotchFrequencyHz() const { return autoNotchFrequencyHz_.load(std::memory_order_relaxed); }
  float pilotLevel() const { return pilotLevel_.load(std::memory_order_relaxed); }
  bool pilotLocked() const { return pilotLocked_.load(std::memory_order_relaxed); }
  bool stereoActive() const { return stereoActive_.load(std::memory_order_relaxed); }
  RdsSnapshot rdsSnapshot() const;
  // The newest min(n, available) 48 kHz frames as mono, oldest first.
  size_t copyRecentAudio(float* out, size_t n);

  // --- synchronous drive (benchmarks, tests; never while the DSP thread runs) ---
  // What the DSP thread does with each block of fftSize samples: spectrum row, publication,
  // then the chain.
  void runBlock(const std::complex<float>* block);
  // The chain alone on n I/Q samples.
  void processBlock(const std::complex<float>* iq, size_t n);

 private:
  void buildChain(double rateHz, uint32_t decimation);
  void resetChainLocked();
  void publishRdsSnapshot();
  void fail(const char* label, const char* what);
  void launchSourceThread();
  void launchDspThread();
  void joinSourceThread();
  void sourceThreadEntry(source::IqSource* src, SpscRing* ring, double fallbackRateHz);
  void sourceThreadMain(source::IqSource* src, SpscRing* ring, double fallbackRateHz);
  void dspThreadEntry(SpscRing* ring);
  void dspThreadMain(SpscRing* ring);
  void publishSpectrum(const float* row);

  // configuration, sources and the sample ring
  ReceiverConfig config_;
  source::SigGenSource generator_;
  std::unique_ptr<source::IqSource> external_;
  source::IqSource* active_;
  std::unique_ptr<SpscRing> ring_;
  std::atomic<uint64_t> dropped_{0};
  // spectrum
  SpectrumEstimator spectrum_;
  std::vector<float> row_;
  mutable std::mutex spectrumMutex_;
  std::vector<float> publishedRow_;
  uint64_t publishedSeq_ = 0;
  // error record
  mutable std::mutex errorMutex_;
  std::atomic<bool> faulted_{false};
  std::string error_;
  // the chain
  mutable std::mutex dspMutex_;
  uint32_t decimation_ = 1;
  double bandwidthHz_ = 150000.0;
  float squelchDb_ = -50.0f;
  Mode mode_ = Mode::kWfm;
  std::unique_ptr<Downconverter> down_;
  std::unique_ptr<Demodulator> demod_;
  double deemphasisUs_ = 50.0;
  std::unique_ptr<FmStereoDecoder> stereo_;
  std::unique_ptr<RdsDecoder> rds_;
  bool stereoEnabled_ = true;
  uint32_t rdsGroupsPublished_ = 0;
  uint32_t rdsErrorsPublished_ = 0;
  std::unique_ptr<Agc> agc_;
  std::unique_ptr<Squelch> squelch_;
  std::unique_ptr<LevelMeter> level_;
  Resampler resampleLeft_;
  Resampler resampleRight_;
  Resampler resamplePlugin_;
  std::unique_ptr<NotchFilter> notchLeft_;
  std::unique_ptr<NotchFilter> notchRight_;
  std::unique_ptr<AutoNotch> autoNotchLeft_;
  std::unique_ptr<AutoNotch> autoNotchRight_;
  std::unique_ptr<NoiseReducer> noiseLeft_;
  std::unique_ptr<NoiseReducer> noiseRight_;
  std::unique_ptr<audio::AudioOutput> audio_;
  int outputChannels_ = 1;
  float fmGain_ = 0.0f;
  std::vector<std::complex<float>> channel_;
  std::vector<float> demodulated_;
  std::vector<float> left_;
  std::vector<float> right_;
  std::vector<float> pluginMono_;
  std::vector<float> plugin48_;
  std::vector<float> interleaved_;
  std::vector<std::complex<float>> detector_;
  std::vector<float> left48_;
  std::vector<float> right48_;
  std::vector<float> output48_;
  std::vector<float> mono48_;
  PluginFeed* plugin_ = nullptr;
  std::vector<float> history_;  // kHistoryFrames (left, right) pairs
  size_t historyWrite_ = 0;
  size_t historyFill_ = 0;
  // published measurements
  std::atomic<float> channelLevelDb_{-200.0f};
  std::atomic<uint64_t> framesProduced_{0};
  std::atomic<bool> pilotLocked_{false};
  std::atomic<float> pilotLevel_{0.0f};
  std::atomic<bool> stereoActive_{false};
  std::atomic<bool> autoNotchEngaged_{false};
  std::atomic<bool> muted_{false};
  std::atomic<double> autoNotchFrequencyHz_{0.0};
  // RDS publication
  mutable std::mutex rdsMutex_;
  bool rdsSynced_ = false;
  RdsState rdsState_;
  // recorders (not owned)
  audio::WavWriter* iqRecorder_ = nullptr;
  audio::WavWriter* audioRecorder_ = nullptr;
  // control
  std::mutex controlMutex_;
  std::atomic<bool> running_{false};
  std::atomic<bool> sourceFlag_{false};
  std::atomic<bool> dspFlag_{false};
  std::thread sourceThread_;
  std::thread dspThread_;
};

}  // namespace selvane::dsp
