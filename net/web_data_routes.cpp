// The signed-in data routes: status, control, spectrum, decoded pictures and map tiles.
#include <string>

#include "net/control_parser.h"
#include "net/route_numbers.h"
#include "net/status_json.h"
#include "net/web_server_impl.h"
#include "net/web_spectrum.h"

namespace selvane::net {
namespace {

constexpr char kSignInFirst[] = "sign in first";

// A body this thread served last for one server, and the number it was built for (a status
// generation or a spectrum row). While the number stands the thread serves it again without a
// lock; a shared slot under a mutex saves the other threads building the same body anew.
struct ThreadBody {
  std::uint64_t instance = 0;
  std::uint64_t epoch = 0;
  std::uint64_t key = 0;
  std::shared_ptr<const std::string> body;

  bool holds(const WebServer::Impl& impl, std::uint64_t wanted) const {
    return body && instance == impl.instance && epoch == impl.startCount.load(std::memory_order_acquire) &&
           key == wanted;
  }
  const std::string& keep(const WebServer::Impl& impl, std::uint64_t k, std::shared_ptr<const std::string> b) {
    instance = impl.instance;
    epoch = impl.startCount.load(std::memory_order_acquire);
    key = k;
    body = std::move(b);
    return *body;
  }
};

}  // namespace

void handleStatus(WebServer::Impl& impl, const WebRequest& req, WebResponse& res) {
  if (!impl.isAuthorized(req)) {
    replyJsonError(res, kSignInFirst, 401);
    return;
  }
  res.setContent(impl.currentStatusBody(), "application/json");
}

const std::string& WebServer::Impl::currentStatusBody() {
  static thread_local ThreadBody mine;
  auto build = [this] {
    RadioStatus status;
    if (statusProvider) status = statusProvider();
    return std::make_shared<const std::string>(browserJson(statusToJson(status)));
  };
  if (!statusGeneration) return mine.keep(*this, 0, build());
  // The generation is read before the status: a body is never older than the number it is
  // kept under, so a new publish is served at once.
  const std::uint64_t generation = statusGeneration();
  if (mine.holds(*this, generation)) return *mine.body;
  {
    std::lock_guard<std::mutex> lock(statusBodyMutex);
    if (statusBody && statusBodyGeneration == generation) return mine.keep(*this, generation, statusBody);
  }
  auto body = build();
  {
    std::lock_guard<std::mutex> lock(statusBodyMutex);
    statusBody = body;
    statusBodyGeneration = generation;
  }
  return mine.keep(*this, generation, std::move(body));
}

void handleControl(WebServer::Impl& impl, const WebRequest& req, WebResponse& res) {
  if (!impl.isAuthorized(req)) {
    replyJsonError(res, kSignInFirst, 401);
    return;
  }
  if (req.header("Content-Type").rfind("application/json", 0) != 0) {
    replyJsonError(res, "expected a JSON body", 415);
    return;
  }
  ControlRequest request;
  std::string error;
  if (!parseControlBody(req.body, request, error)) {
    replyJsonError(res, error, 400);
    return;
  }
  impl.queueControlRequest(std::move(request));
  res.status = 202;
  res.setContent(R"({"accepted":true})", "application/json");
}

void handleSpectrum(WebServer::Impl& impl, const WebRequest& req, WebResponse& res) {
  if (!impl.isAuthorized(req)) {
    replyJsonError(res, kSignInFirst, 401);
    return;
  }
  std::uint64_t since = 0;
  if (req.hasParam("since")) since = parseSinceValue(req.param("since"));
  // A page left open across a restart of the program asks for a row from the old numbering.
  if (since > impl.lastSpectrumSeq.load()) since = 0;

  SpectrumSnapshot snapshot;
  snapshot.seq = since;
  const bool fresh = impl.spectrumProvider && impl.spectrumProvider(snapshot);
  if (fresh) {
    std::uint64_t seen = impl.lastSpectrumSeq.load();
    while (snapshot.seq > seen && !impl.lastSpectrumSeq.compare_exchange_weak(seen, snapshot.seq)) {
    }
  }
  if (!fresh) {
    replyJson(res, nlohmann::json{{"seq", snapshot.seq},
                                  {"fresh", false},
                                  {"dbMin", kWebSpectrumDbMin},
                                  {"dbMax", kWebSpectrumDbMax}});
    return;
  }
  // A row number names one row, so every client fresh for it gets the same bytes.
  static thread_local ThreadBody mine;
  if (mine.holds(impl, snapshot.seq)) {
    res.setContent(*mine.body, "application/json");
    return;
  }
  std::shared_ptr<const std::string> body;
  {
    std::lock_guard<std::mutex> lock(impl.spectrumBodyMutex);
    if (impl.spectrumBody && impl.spectrumBodySeq == snapshot.seq) body = impl.spectrumBody;
  }
  if (!body) {
    body = std::make_shared<const std::string>(browserJson(nlohmann::json{
        {"seq", snapshot.seq},
        {"fresh", true},
        {"dbMin", kWebSpectrumDbMin},
        {"dbMax", kWebSpectrumDbMax},
        {"centerHz", snapshot.centerHz},
        {"spanHz", snapshot.spanHz},
        {"bins", base64Encode(spectrumDbToBytes(snapshot.bins))}}));
    std::lock_guard<std::mutex> lock(impl.spectrumBodyMutex);
    impl.spectrumBody = body;
    impl.spectrumBodySeq = snapshot.seq;
  }
  res.setContent(mine.keep(impl, snapshot.seq, std::move(body)), "application/json");
}

void handleImage(WebServer::Impl& impl, const WebRequest& req, WebResponse& res) {
  if (!impl.isAuthorized(req)) {
    replyJsonError(res, kSignInFirst, 401);
    return;
  }
  std::uint32_t index = 0;
  if (!parseDecimalU32(req.matches[1], index)) {
    replyJsonError(res, "bad image index", 400);
    return;
  }
  std::string bytes;
  {
    std::lock_guard<std::mutex> lock(impl.imagesMutex);
    if (index < impl.images.size()) {
      const std::vector<std::uint8_t>& bmp = impl.images[index].bmp;
      bytes.assign(bmp.begin(), bmp.end());
    }
  }
  if (bytes.empty()) {
    replyJsonError(res, "no such image", 404);
    return;
  }
  res.setContent(std::move(bytes), "image/bmp");
}

void handleTile(WebServer::Impl& impl, const WebRequest& req, WebResponse& res) {
  if (!impl.isAuthorized(req)) {
    replyJsonError(res, kSignInFirst, 401);
    return;
  }
  std::uint32_t z = 0, x = 0, y = 0;
  if (!parseDecimalU32(req.matches[1], z) || !parseDecimalU32(req.matches[2], x) ||
      !parseDecimalU32(req.matches[3], y) || !isValidTileAddress(z, x, y)) {
    replyJsonError(res, "bad tile address", 400);
    return;
  }
  std::vector<std::uint8_t> bytes;
  switch (impl.tiles.lookup(z, x, y, bytes)) {
    case WebTileCache::Lookup::Cached:
      res.setContent(std::string(bytes.begin(), bytes.end()), "image/bmp");
      return;
    case WebTileCache::Lookup::Missing:
      replyJsonError(res, "no such tile", 404);
      return;
    case WebTileCache::Lookup::Pending:
      res.status = 202;
      res.setContent(R"({"pending":true})", "application/json");
      return;
  }
}

}  // namespace selvane::net
