/*
 * Starts and stops the IQ and audio WAV takes and attaches them to the receiver. Starting a take
 * that is already open returns true and changes nothing. A failed start keeps the writer's error,
 * and a good one clears it and records the start time, plus the rate for IQ. Stopping detaches a
 * take from the receiver before closing its file. followChainRate stops an open IQ take once
 * iqTakeRateChanged reports that the receiver's rate moved.
 */
#include "gui/recorder_section.h"

#include "dsp/receiver.h"
#include "gui/source_jobs.h"

namespace selvane::gui {

bool RecorderSection::startIq(dsp::Receiver& rx, double nowSeconds) {
  if (iq_.isOpen()) return true;
  std::string error;
  const double rate = rx.sampleRateHz();
  if (!iq_.start(audio::WavWriter::kIq, folder_, rate, error)) {
    error_ = error;
    return false;
  }
  error_.clear();
  iqTakeRateHz_ = rate;
  iqTakeStart_ = nowSeconds;
  rx.setIqRecorder(&iq_);
  return true;
}

bool RecorderSection::startAudio(dsp::Receiver& rx, double nowSeconds) {
  if (audio_.isOpen()) return true;
  std::string error;
  if (!audio_.start(audio::WavWriter::kAudio, folder_, kAudioRateHz, error)) {
    error_ = error;
    return false;
  }
  error_.clear();
  audioTakeStart_ = nowSeconds;
  rx.setAudioRecorder(&audio_);
  return true;
}

void RecorderSection::stopIq(dsp::Receiver& rx) {
  rx.setIqRecorder(nullptr);
  iq_.close();
}

void RecorderSection::stopAudio(dsp::Receiver& rx) {
  rx.setAudioRecorder(nullptr);
  audio_.close();
}

void RecorderSection::closeAll(dsp::Receiver& rx) {
  stopIq(rx);
  stopAudio(rx);
}

void RecorderSection::followChainRate(dsp::Receiver& rx) {
  if (iq_.isOpen() && iqTakeRateChanged(iqTakeRateHz_, rx.sampleRateHz())) stopIq(rx);
}

}  // namespace selvane::gui
