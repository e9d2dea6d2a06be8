#pragma once
// Command-line self-tests: each builds only what it tests, prints one result line on standard
// output beginning with its name and PASS or FAIL (plus a few diagnostic lines) and returns the
// process exit code, 0 for PASS and 1 for FAIL.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dsp/receiver.h"

namespace selvane::app {

// Synthetic spectrum peak and the CW audio path of a receiver on the signal generator.
int runSelfTest();
// The first SoapySDR radio (sound cards skipped) opened and streamed for two seconds.
int runSoapyCheck();
// A one-second IQ and audio take written to a fresh folder under TEMP and read back.
int runRecordCheck();
// Two seconds of a 1 kHz tone on the default audio output.
int runToneCheck();
// Live RDS reception at hz from the first radio; SELVANE_RDS_REPLAY switches to runRdsReplay.
int runRdsCheck(double hz);
// Decodes a headerless float32 composite capture at 250 kHz.
int runRdsReplay(const char* path);

// Engine settings of the tests that build a receiver: the defaults without the sound card.
dsp::ReceiverConfig selfTestReceiverConfig();

// Minimal WAV reader: true when a "fmt " and a "data" chunk were both seen (in any order).
bool readWavHeader(const std::string& path, uint32_t& rate, uint16_t& channels, uint16_t& bits,
                   uint64_t& dataBytes);

// A block of real samples for componentDbc: the first `valid` entries of `samples` at rateHz.
struct ComponentRecord {
  const size_t& valid;
  const double& rateHz;
  const std::vector<float>& samples;
};

// Power at one frequency over the first 4096 samples relative to their mean power, in dB;
// -200 for fewer samples or silence.
double componentDbc(const ComponentRecord& record, double hz);

}  // namespace selvane::app
