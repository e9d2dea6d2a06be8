#pragma once
// Answers of the track-info plugin (registration, type, operator, country of a target), keyed
// by the target's id; and the plugin's text lines. One provider at a time; GUI thread only.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/plugin_abi.h"

namespace selvane::core {

struct TrackInfoEntry {
  bool found = false;  // the plugin answered with a record
  std::string registration;
  std::string type;
  std::string typeDetail;
  std::string reservedText;
  std::string operatorName;
  std::string country;
};

class TrackInfoCache {
 public:
  static constexpr size_t kMaxAnswers = 2048;
  static constexpr size_t kMaxText = 128;        // bytes kept of each answered text
  static constexpr int kReadsPerFrame = 32;
  static constexpr size_t kTextBufferBytes = 4096;

  TrackInfoCache() = default;
  ~TrackInfoCache();
  TrackInfoCache(const TrackInfoCache&) = delete;
  TrackInfoCache& operator=(const TrackInfoCache&) = delete;

  // The same table again keeps everything; another one (or null) closes the old provider first.
  void setProvider(const TrackInfoTable* table);
  // Destroys the plugin instance and forgets every answer.
  void closeProvider();
  bool isActive() const { return table_ && instance_; }
  const TrackInfoTable* table() const { return table_; }

  // The answer for one target, asking the plugin when it is not cached; null while the answer
  // is pending or without a provider. Valid until the entry is evicted or the cache closed.
  const TrackInfoEntry* lookup(const std::string& key, uint32_t kind);
  // The complete lines the plugin wrote since the last call (at most 32 reads).
  std::vector<std::string> takeLines();

  size_t size() const { return answers_.size(); }

 private:
  const TrackInfoTable* table_ = nullptr;
  void* instance_ = nullptr;
  std::unordered_map<std::string, TrackInfoEntry> answers_;
  std::unordered_map<std::string, uint64_t> order_;
  uint64_t serial_ = 0;
  std::vector<char> textBuffer_;
  std::string partialLine_;
};

}  // namespace selvane::core
