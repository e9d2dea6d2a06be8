#pragma once
// What the decoder runner tells the user about each decoding capability of a plugin.
#include <string>

namespace selvane::core {

struct DecoderStatus {
  enum State { decoding = 0, rateMismatch = 1, createFailed = 2, noDecoder = 3 };
  enum Input { audio = 0, iq = 1, none = 2 };

  std::string name;      // the plugin's name
  std::string pluginId;  // the plugin's file name
  int state = decoding;
  int input = audio;
  int image = 0;          // 1 for an image decoder
  double neededRateHz = 0;  // the rate the decoder asked for (rate mismatch only)
  std::string message;
};

// "\"name\" needs 44100 Hz audio and the receiver is producing 48000 Hz, so it is not being fed."
// `what` is "audio" or "raw I/Q". At most 319 characters.
std::string rateMismatchText(const std::string& name, double neededHz, double producingHz,
                             const char* what);

// The other messages: the quoted name followed by a fixed sentence.
std::string decodingText(const std::string& name, DecoderStatus::Input input, bool image);
std::string createFailedText(const std::string& name);
std::string noDecoderText(const std::string& name);

}  // namespace selvane::core
