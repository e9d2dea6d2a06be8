/*
 * Holds one track-info plugin instance and caches its answers by target id, up to kMaxAnswers.
 * order_ keeps an insertion serial per key to choose what to evict. lookup asks the plugin only on
 * a miss, and copies each text before releasing the plugin's record. takeLines drains the plugin's
 * text through a fixed buffer and splitTextLines, keeping an unfinished line in partialLine_
 * between calls.
 */
#include "core/track_info_cache.h"

#include <algorithm>
#include <cstring>

#include "core/text_lines.h"

namespace selvane::core {

namespace {

std::string boundedText(const char* text) {
  if (!text) return {};
  // Stops at the first NUL or after kMaxText bytes, so an unterminated field is never read past
  // 128 bytes.
  const void* end = std::memchr(text, '\0', TrackInfoCache::kMaxText);
  const size_t n = end ? static_cast<const char*>(end) - text : TrackInfoCache::kMaxText;
  return std::string(text, n);
}

}  // namespace

TrackInfoCache::~TrackInfoCache() { closeProvider(); }

void TrackInfoCache::setProvider(const TrackInfoTable* table) {
  if (table == table_) return;
  closeProvider();
  if (!table) return;
  void* instance = table->create ? table->create() : nullptr;
  if (!instance) return;
  table_ = table;
  instance_ = instance;
  textBuffer_.assign(kTextBufferBytes, 0);
}

void TrackInfoCache::closeProvider() {
  if (table_ && instance_) table_->destroy(instance_);
  table_ = nullptr;
  instance_ = nullptr;
  answers_.clear();
  order_.clear();
  partialLine_.clear();
}

const TrackInfoEntry* TrackInfoCache::lookup(const std::string& key, uint32_t kind) {
  if (!isActive() || key.empty()) return nullptr;
  if (auto it = answers_.find(key); it != answers_.end()) return &it->second;
  TrackInfo info{};
  info.size = sizeof(TrackInfo);
  const int result = table_->lookup(instance_, key.c_str(), kind, &info);
  if (result == SELVANE_INFO_NOT_YET) return nullptr;
  TrackInfoEntry entry;
  // Every answer except pending is cached. A not-found answer is cached with found false, so that
  // key is not asked for again.
  if (result == SELVANE_INFO_FOUND) {
    entry.found = true;
    entry.registration = boundedText(info.registration);
    entry.type = boundedText(info.type);
    entry.typeDetail = boundedText(info.typeDetail);
    entry.reservedText = boundedText(info.reservedText);
    entry.operatorName = boundedText(info.operatorName);
    entry.country = boundedText(info.country);
    table_->release(instance_, &info);
  }
  // Evicts the lowest serial by a linear scan. Hits return before any serial is set, so this is
  // the oldest inserted answer.
  if (answers_.size() >= kMaxAnswers) {
    auto oldest = std::min_element(order_.begin(), order_.end(),
                                   [](const auto& a, const auto& b) { return a.second < b.second; });
    answers_.erase(oldest->first);
    order_.erase(oldest);
  }
  order_[key] = ++serial_;
  return &(answers_[key] = std::move(entry));
}

std::vector<std::string> TrackInfoCache::takeLines() {
  std::vector<std::string> lines;
  if (!isActive()) return lines;
  for (int i = 0; i < kReadsPerFrame; ++i) {
    const int n = table_->readText(instance_, textBuffer_.data(), textBuffer_.size());
    if (n < 1) break;
    // A count reported beyond the buffer is clamped to the buffer's size.
    const size_t take = std::min(static_cast<size_t>(n), textBuffer_.size());
    splitTextLines(partialLine_, textBuffer_.data(), take,
                   [&lines](std::string&& line) { lines.push_back(std::move(line)); });
  }
  return lines;
}

}  // namespace selvane::core

