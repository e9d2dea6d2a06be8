#pragma once
// The Recorder panel: the IQ and audio takes and the rules that start, stop and close them.
// A take is attached to the receiver only while its file is open, and detached before it closes.
#include <string>

#include "audio/wav_writer.h"

namespace selvane::dsp {
class Receiver;
}

namespace selvane::gui {

class RecorderSection {
 public:
  // Audio takes are written at the output rate.
  static constexpr double kAudioRateHz = 48000.0;

  // Starts a take in folder() at the receiver's rate (IQ) or kAudioRateHz (audio) and attaches
  // it; on failure error() says why. nowSeconds is the take's start on the UI clock.
  bool startIq(dsp::Receiver& rx, double nowSeconds);
  bool startAudio(dsp::Receiver& rx, double nowSeconds);
  void stopIq(dsp::Receiver& rx);
  void stopAudio(dsp::Receiver& rx);
  void closeAll(dsp::Receiver& rx);
  // A take's header names the rate it was started with: after the chain's rate changed the IQ
  // take is closed rather than mix rates.
  void followChainRate(dsp::Receiver& rx);

  const audio::WavWriter& iq() const { return iq_; }
  const audio::WavWriter& audio() const { return audio_; }
  double iqTakeStart() const { return iqTakeStart_; }
  double audioTakeStart() const { return audioTakeStart_; }
  const std::string& error() const { return error_; }
  const std::string& folder() const { return folder_; }
  void setFolder(std::string folder) { folder_ = std::move(folder); }

 private:
  audio::WavWriter iq_;
  audio::WavWriter audio_;
  std::string folder_;
  std::string error_;
  double iqTakeStart_ = 0.0;
  double audioTakeStart_ = 0.0;
  double iqTakeRateHz_ = 0.0;
};

}  // namespace selvane::gui
