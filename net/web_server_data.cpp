// What the window hands the web server once per frame: audio, pictures and map tiles.
#include "net/web_server_impl.h"

namespace selvane::net {

void WebServer::pushAudio(const float* samples, std::uint64_t count) {
  impl_->audioRing.write(samples, count);
}

void WebServer::setImages(std::vector<WebImage> images) {
  {
    std::lock_guard<std::mutex> lock(impl_->imagesMutex);
    impl_->images.swap(images);
  }
  // The old list is freed here, after the lock.
}

void WebServer::putTile(std::uint32_t z, std::uint32_t x, std::uint32_t y,
                        std::vector<std::uint8_t> bytes) {
  impl_->tiles.put(z, x, y, std::move(bytes));
}

std::vector<TileRequest> WebServer::takeTileRequests() { return impl_->tiles.takeRequests(); }

void WebServer::clearTiles() { impl_->tiles.clear(); }

}  // namespace selvane::net
