#pragma once
// Runs the decoding plugins inside the receiver's chain: one instance per decoder, IQ decoder and
// image decoder table of every loaded plugin that is not stopped and whose rate rule fits. The
// DSP thread feeds them every block; their text becomes lines, their pictures DecodedImage
// records for the GUI thread. Every call into a decoder instance is made under the runner's lock.
#include <atomic>
#include <complex>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/decoded_image.h"
#include "core/decoder_status.h"
#include "core/plugin_tables.h"
#include "dsp/plugin_feed.h"

namespace selvane::core {

class PluginRunner final : public dsp::PluginFeed {
 public:
  static constexpr size_t kTextBufferBytes = 8192;
  static constexpr size_t kMaxLines = 2000;
  // readText calls per decoder per block: a plugin that never returns 0 cannot hold the DSP
  // thread; the rest of its text waits for the next block.
  static constexpr int kMaxReadsPerBlock = 32;

  using Line = std::pair<std::string, std::string>;  // source name, text

  PluginRunner();
  ~PluginRunner();
  PluginRunner(const PluginRunner&) = delete;
  PluginRunner& operator=(const PluginRunner&) = delete;

  // Destroys the previous instances and starts the given plugins (GUI thread, while the
  // receiver holds no pointer to the runner).
  void start(const std::vector<PluginTables>& plugins, double audioRateHz, double iqRateHz,
             double centreHz);
  void start(const PluginHost& host, double audioRateHz, double iqRateHz, double centreHz);
  // Destroys every instance; lines and stopped ids stay.
  void clear();

  // DSP thread, once per block.
  void feedAudio(const float* samples, size_t count) override;
  void feedIq(const std::complex<float>* iq, size_t count) override;

  // A new centre frequency for the decoders that follow it.
  void retuneAll(double centreHz);
  // GUI thread, once per frame: refreshes one record per image decoder.
  void pullImages(std::vector<DecodedImage>& images);

  std::vector<Line> takeLines();
  std::vector<DecoderStatus> statusSnapshot() const;
  void setStoppedPlugins(std::vector<std::string>&& ids);
  bool isDecoding(const std::string& id) const;
  size_t activeCount() const;
  uint64_t audioFed() const;
  uint64_t iqFed() const;

 private:
  template <typename Table>
  struct Entry {
    const Table* table;
    void* instance;
    std::string name;     // the plugin's name, the source of its lines
    std::string partial;  // text after the last line end
    uint32_t input = 0;   // image decoders: 1 audio, 2 I/Q
  };

  void destroyAllLocked();
  void startPluginLocked(const PluginTables& p);
  void appendText(const std::string& source, std::string& partial, const char* bytes, size_t n);
  template <typename Table>
  void drainText(Entry<Table>& entry);
  void publishConsumersLocked();

  mutable std::mutex mutex_;
  std::vector<std::string> stopped_;
  std::vector<Entry<DecoderTable>> audioDecoders_;
  std::vector<Entry<IqDecoderTable>> iqDecoders_;
  std::vector<Entry<ImageDecoderTable>> imageDecoders_;
  size_t audioImageCount_ = 0;
  size_t iqImageCount_ = 0;
  std::vector<DecoderStatus> statuses_;
  double audioRateHz_ = 0;
  double iqRateHz_ = 0;
  double centreHz_ = 0;
  uint64_t audioFed_ = 0;
  uint64_t iqFed_ = 0;
  std::deque<Line> lines_;
  std::vector<char> textBuffer_;
  // Whether any instance takes audio or I/Q: lets the DSP thread skip the lock when none does.
  std::atomic<bool> hasAudioConsumers_{false};
  std::atomic<bool> hasIqConsumers_{false};
};

}  // namespace selvane::core
