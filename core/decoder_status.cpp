/*
 * Builds the decoder runner's status sentences for the user, each starting with the plugin name in
 * double quotes; only the rate message formats numbers.
 */
#include "core/decoder_status.h"

#include <cstdio>

namespace selvane::core {

namespace {

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

}  // namespace

std::string rateMismatchText(const std::string& name, double neededHz, double producingHz,
                             const char* what) {
  char buf[320];
  // Rates print rounded to whole hertz, so 44100.4 shows as 44100; snprintf cuts longer text at
  // 319 characters plus the terminating NUL.
  std::snprintf(buf, sizeof buf,
                "\"%s\" needs %.0f Hz %s and the receiver is producing %.0f Hz, so it is not being fed.",
                name.c_str(), neededHz, what, producingHz);
  return buf;
}

std::string decodingText(const std::string& name, DecoderStatus::Input input, bool image) {
  // Only iq selects the raw-band wording; audio and none both give "tuned audio."
  const char* band = input == DecoderStatus::iq ? "raw receiver band (it ignores the VFO)."
                                                 : "tuned audio.";
  return quoted(name) + (image ? " is building an image from the " : " is decoding the ") + band;
}

std::string createFailedText(const std::string& name) {
  return quoted(name) + " failed to start (its create() returned nothing).";
}

std::string noDecoderText(const std::string& name) {
  return quoted(name) + " provides no decoder this build can drive.";
}

}  // namespace selvane::core
