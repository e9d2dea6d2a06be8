/*
 * Runs the loaded plugins' decoders over the live audio and I/Q streams and collects what they
 * produce. start rebuilds the three decoder lists from each plugin's tables and records one status
 * per decoder, or one per plugin that has none. feedAudio and feedIq push samples into the
 * matching decoders and then drain their text into a bounded line queue, while pullImages copies
 * each image decoder's current frame. All state sits behind one mutex, taken through RunnerLock
 * wherever plugin code is called. The two atomic consumer flags let the feed paths return without
 * locking when nothing is listening.
 */
#include "core/plugin_runner.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/plugin_host.h"
#include "core/runner_call_scope.h"
#include "core/text_lines.h"

namespace selvane::core {

namespace {

// The runner's lock, marked so that a host-API call from inside a decoder function knows it
// must not come back into the runner on this thread.
struct RunnerLock {
  explicit RunnerLock(std::mutex& m) : lock(m) {}
  // The lock is declared before scope, so the mutex is held before the mark is set and is still
  // held when the mark goes away, because members are destroyed in reverse order.
  std::lock_guard<std::mutex> lock;
  RunnerCallScope scope;
};

// Rejects null pixels, zero or oversized edges, unknown formats and a stride shorter than one row;
// e.g. RGB8 at width 100 needs a stride of at least 300. The pixel count is multiplied in 64 bits
// so large edges cannot wrap.
bool frameIsValid(const ImageFrame& f) {
  if (!f.pixels || f.width == 0 || f.height == 0) return false;
  if (f.width > SELVANE_IMAGE_MAX_EDGE || f.height > SELVANE_IMAGE_MAX_EDGE) return false;
  if (f.format != SELVANE_PIXELS_GREY8 && f.format != SELVANE_PIXELS_RGB8) return false;
  const uint64_t bpp = f.format == SELVANE_PIXELS_RGB8 ? 3 : 1;
  if (f.stride < f.width * bpp) return false;
  return uint64_t{f.width} * f.height <= SELVANE_IMAGE_MAX_PIXELS;
}

}  // namespace

std::vector<PluginTables> pluginTables(const PluginHost& host) {
  std::vector<PluginTables> out;
  out.reserve(host.plugins().size());
  for (const LoadedPlugin& p : host.plugins()) {
    PluginTables t;
    t.id = pluginId(p);
    t.name = p.name;
    t.loaded = p.loaded;
    // Assigns only the CapabilityTables part of t from p; id, name and loaded above are set by
    // hand.
    static_cast<CapabilityTables&>(t) = p;
    out.push_back(std::move(t));
  }
  return out;
}

void PluginRunner::start(const PluginHost& host, double audioRateHz, double iqRateHz, double centreHz) {
  start(pluginTables(host), audioRateHz, iqRateHz, centreHz);
}

PluginRunner::PluginRunner() : textBuffer_(kTextBufferBytes) {}

PluginRunner::~PluginRunner() {
  RunnerLock lock(mutex_);
  destroyAllLocked();
}

void PluginRunner::destroyAllLocked() {
  for (auto& d : audioDecoders_) d.table->destroy(d.instance);
  for (auto& d : iqDecoders_) d.table->destroy(d.instance);
  for (auto& d : imageDecoders_) d.table->destroy(d.instance);
  audioDecoders_.clear();
  iqDecoders_.clear();
  imageDecoders_.clear();
  // Resetting the counts and then republishing makes the feed paths stop at their unlocked check.
  audioImageCount_ = iqImageCount_ = 0;
  statuses_.clear();
  audioFed_ = iqFed_ = 0;
  publishConsumersLocked();
}

void PluginRunner::publishConsumersLocked() {
  // The feeds read these flags without the lock, so every change to the decoder lists or image
  // counts must be followed by this call.
  hasAudioConsumers_.store(!audioDecoders_.empty() || audioImageCount_ > 0);
  hasIqConsumers_.store(!iqDecoders_.empty() || iqImageCount_ > 0);
}

void PluginRunner::start(const std::vector<PluginTables>& plugins, double audioRateHz,
                         double iqRateHz, double centreHz) {
  RunnerLock lock(mutex_);
  // Everything from a previous start is destroyed first, so calling start again replaces the
  // running set rather than adding to it.
  destroyAllLocked();
  audioRateHz_ = audioRateHz;
  iqRateHz_ = iqRateHz;
  centreHz_ = centreHz;
  textBuffer_.assign(kTextBufferBytes, 0);
  for (const PluginTables& p : plugins) {
    if (!p.loaded || containsString(stopped_, p.id)) continue;
    const size_t first = statuses_.size();
    startPluginLocked(p);
    // Statuses pushed by startPluginLocked are tagged with the plugin id afterwards, starting from
    // the index where that plugin's statuses began.
    for (size_t i = first; i < statuses_.size(); ++i) statuses_[i].pluginId = p.id;
  }
  publishConsumersLocked();
}

void PluginRunner::startPluginLocked(const PluginTables& p) {
  auto status = [&](int state, int input, int image, double needed, std::string message) {
    DecoderStatus s;
    s.name = p.name;
    s.state = state;
    s.input = input;
    s.image = image;
    s.neededRateHz = needed;
    s.message = std::move(message);
    statuses_.push_back(std::move(s));
  };

  if (const DecoderTable* t = p.decoder) {
    const double needed = t->rateHz;
    // A required rate of 0 means the decoder takes the stream's rate; otherwise the match must be
    // exact. E.g. a required 48000 against an audio rate of 44100 gives rateMismatch and no
    // instance is created.
    if (needed != 0 && needed != audioRateHz_) {
      status(DecoderStatus::rateMismatch, DecoderStatus::audio, 0, needed,
             rateMismatchText(p.name, needed, audioRateHz_, "audio"));
    } else if (void* inst = t->create(static_cast<uint32_t>(needed != 0 ? needed : audioRateHz_))) {
      audioDecoders_.push_back({t, inst, p.name, {}, 0});
      status(DecoderStatus::decoding, DecoderStatus::audio, 0, 0,
             decodingText(p.name, DecoderStatus::audio, false));
    } else {
      status(DecoderStatus::createFailed, DecoderStatus::audio, 0, 0, createFailedText(p.name));
    }
  }

  if (const IqDecoderTable* t = p.iqDecoder) {
    const double needed = t->requiredRateHz;
    if (needed != 0 && needed != iqRateHz_) {
      status(DecoderStatus::rateMismatch, DecoderStatus::iq, 0, needed,
             rateMismatchText(p.name, needed, iqRateHz_, "raw I/Q"));
    } else if (void* inst = t->create(needed != 0 ? needed : iqRateHz_, centreHz_)) {
      iqDecoders_.push_back({t, inst, p.name, {}, 0});
      status(DecoderStatus::decoding, DecoderStatus::iq, 0, 0,
             decodingText(p.name, DecoderStatus::iq, false));
    } else {
      status(DecoderStatus::createFailed, DecoderStatus::iq, 0, 0, createFailedText(p.name));
    }
  }

  if (const ImageDecoderTable* t = p.imageDecoder) {
    const bool iq = t->input == SELVANE_IMAGE_INPUT_IQ;
    const double rate = iq ? iqRateHz_ : audioRateHz_;
    const double centre = iq ? centreHz_ : 0.0;
    const int input = iq ? DecoderStatus::iq : DecoderStatus::audio;
    const double needed = t->requiredRateHz;
    if (needed != 0 && needed != rate) {
      status(DecoderStatus::rateMismatch, input, 1, needed,
             rateMismatchText(p.name, needed, rate, iq ? "raw I/Q" : "audio"));
    } else if (void* inst = t->create(needed != 0 ? needed : rate, centre)) {
      imageDecoders_.push_back({t, inst, p.name, {}, t->input});
      // Image decoders are counted per input so that the consumer flags also cover image-only
      // listeners.
      ++(iq ? iqImageCount_ : audioImageCount_);
      status(DecoderStatus::decoding, input, 1, 0,
             decodingText(p.name, static_cast<DecoderStatus::Input>(input), true));
    } else {
      status(DecoderStatus::createFailed, input, 1, 0, createFailedText(p.name));
    }
  }

  // A plugin without any decoder still gets one status, so it shows up in the snapshot.
  if (!p.decoder && !p.iqDecoder && !p.imageDecoder)
    status(DecoderStatus::noDecoder, DecoderStatus::none, 0, 0, noDecoderText(p.name));
}

void PluginRunner::clear() {
  RunnerLock lock(mutex_);
  destroyAllLocked();
}

void PluginRunner::appendText(const std::string& source, std::string& partial, const char* bytes,
                              size_t n) {
  // partial holds an unfinished line between calls. When the queue grows past kMaxLines, the
  // oldest lines are dropped from the front.
  splitTextLines(partial, bytes, n,
                 [&](std::string&& line) { lines_.emplace_back(source, std::move(line)); });
  while (lines_.size() > kMaxLines) lines_.pop_front();
}

template <typename Table>
void PluginRunner::drainText(Entry<Table>& entry) {
  // The number of reads per block is bounded, so a plugin that keeps reporting text cannot hold
  // the lock indefinitely. A result of 0 or less ends the drain.
  for (int i = 0; i < kMaxReadsPerBlock; ++i) {
    const int n = entry.table->readText(entry.instance, textBuffer_.data(), textBuffer_.size());
    if (n <= 0) break;
    // The reported count is clamped to the buffer size before any bytes are taken from the buffer.
    const size_t take = std::min(static_cast<size_t>(n), textBuffer_.size());
    appendText(entry.name, entry.partial, textBuffer_.data(), take);
  }
}

void PluginRunner::feedAudio(const float* samples, size_t count) {
  if (!samples || count == 0) return;
  if (!hasAudioConsumers_.load(std::memory_order_relaxed)) return;
  RunnerLock lock(mutex_);
  // The flag check above is relaxed and may be stale, so the lists are checked again under the
  // lock.
  if (audioDecoders_.empty() && audioImageCount_ == 0) return;
  audioFed_ += count;
  // Every matching decoder processes the block before any text is drained.
  for (auto& d : audioDecoders_) d.table->process(d.instance, samples, count);
  for (auto& d : imageDecoders_)
    if (d.input == SELVANE_IMAGE_INPUT_AUDIO) d.table->process(d.instance, samples, count);
  for (auto& d : audioDecoders_) drainText(d);
  for (auto& d : imageDecoders_)
    if (d.input == SELVANE_IMAGE_INPUT_AUDIO) drainText(d);
}

void PluginRunner::feedIq(const std::complex<float>* iq, size_t count) {
  if (!iq || count == 0) return;
  if (!hasIqConsumers_.load(std::memory_order_relaxed)) return;
  RunnerLock lock(mutex_);
  if (iqDecoders_.empty() && iqImageCount_ == 0) return;
  iqFed_ += count;
  // std::complex<float> is laid out as two floats, I then Q.
  const float* interleaved = reinterpret_cast<const float*>(iq);
  for (auto& d : iqDecoders_) d.table->process(d.instance, interleaved, count);
  for (auto& d : imageDecoders_)
    if (d.input == SELVANE_IMAGE_INPUT_IQ) d.table->process(d.instance, interleaved, count);
  for (auto& d : iqDecoders_) drainText(d);
  for (auto& d : imageDecoders_)
    if (d.input == SELVANE_IMAGE_INPUT_IQ) drainText(d);
}

void PluginRunner::retuneAll(double centreHz) {
  RunnerLock lock(mutex_);
  if (centreHz == centreHz_) return;  // NaN on either side compares unequal
  centreHz_ = centreHz;
  for (auto& d : iqDecoders_)
    if (d.table->retune) d.table->retune(d.instance, centreHz);
  for (auto& d : imageDecoders_)
    if (d.input == SELVANE_IMAGE_INPUT_IQ && d.table->retune) d.table->retune(d.instance, centreHz);
}

void PluginRunner::pullImages(std::vector<DecodedImage>& images) {
  RunnerLock lock(mutex_);
  // images stays aligned with imageDecoders_ by index. It is rebuilt, losing the old pixels, only
  // when the count or a source name differs.
  bool same = images.size() == imageDecoders_.size();
  for (size_t i = 0; same && i < images.size(); ++i) same = images[i].source == imageDecoders_[i].name;
  if (!same) {
    images.assign(imageDecoders_.size(), DecodedImage{});
    for (size_t i = 0; i < images.size(); ++i) images[i].source = imageDecoders_[i].name;
  }
  for (size_t i = 0; i < imageDecoders_.size(); ++i) {
    auto& d = imageDecoders_[i];
    ImageFrame frame{};
    frame.size = sizeof(ImageFrame);
    // A result of 0 or less means there is no frame, and no release follows. An invalid frame is
    // still released below.
    if (d.table->getImage(d.instance, &frame) <= 0) continue;
    if (frameIsValid(frame)) {
      DecodedImage& img = images[i];
      const size_t rowBytes = size_t{frame.width} * (frame.format == SELVANE_PIXELS_RGB8 ? 3 : 1);
      img.width = frame.width;
      img.height = frame.height;
      img.format = frame.format;
      img.complete = frame.complete != 0;
      img.sequence = frame.sequence;
      // Rows are copied one by one to drop the stride padding: width 10 in RGB8 with stride 32
      // copies 30 of every 32 bytes.
      img.pixels.resize(rowBytes * frame.height);
      for (uint32_t y = 0; y < frame.height; ++y)
        std::memcpy(img.pixels.data() + y * rowBytes, frame.pixels + size_t{y} * frame.stride, rowBytes);
      // revision rises once per copied frame, so a reader can tell that new pixels arrived.
      ++img.revision;
    }
    d.table->releaseImage(d.instance, &frame);
  }
}

std::vector<PluginRunner::Line> PluginRunner::takeLines() {
  // A plain lock_guard is enough here because no plugin function is called; the lines are moved
  // out and the queue is emptied.
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Line> out(std::make_move_iterator(lines_.begin()), std::make_move_iterator(lines_.end()));
  lines_.clear();
  return out;
}

std::vector<DecoderStatus> PluginRunner::statusSnapshot() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return statuses_;
}

void PluginRunner::setStoppedPlugins(std::vector<std::string>&& ids) {
  std::lock_guard<std::mutex> lock(mutex_);
  stopped_ = std::move(ids);
}

// True only while one of the plugin's statuses is decoding; rate mismatches and failed creates do
// not count.
bool PluginRunner::isDecoding(const std::string& id) const {
  if (id.empty()) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  return std::any_of(statuses_.begin(), statuses_.end(), [&](const DecoderStatus& s) {
    return s.pluginId == id && s.state == DecoderStatus::decoding;
  });
}

size_t PluginRunner::activeCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return audioDecoders_.size() + iqDecoders_.size() + imageDecoders_.size();
}

uint64_t PluginRunner::audioFed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return audioFed_;
}

uint64_t PluginRunner::iqFed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return iqFed_;
}

}  // namespace selvane::core
