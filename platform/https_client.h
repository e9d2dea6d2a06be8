#pragma once
// One HTTPS client over libcurl: https only, peer and host-name verification always on,
// TLS 1.2 as the lowest protocol, no automatic redirects, no content decoding. The trusted
// certificates are the system bundle, or the file that SSL_CERT_FILE names when it is set.
//
// The client runs one request per `exchange` on the calling thread and hands the caller the
// response head and then the body in blocks; what to make of them (redirects, limits, status
// codes) is the caller's business. One client holds one libcurl handle; a redirect may reuse
// it (and its connection). Clients share nothing, so any thread may run one.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace selvane::platform {

struct HttpsRequest {
  std::string url;           // absolute https URL
  std::string method = "GET";  // "GET" or "POST"
  std::string contentType;   // POST only
  std::string body;          // POST only
  std::string userAgent;
  long connectTimeoutMs = 20000;  // name resolution, TCP connect and TLS handshake together
  long stallTimeoutMs = 30000;    // the longest stretch in which no data moves either way
};

// The head of the final response (interim 1xx heads are skipped).
struct HttpsResponseHead {
  int status = 0;
  bool hasLocation = false;
  std::string location;  // first Location header, surrounding blanks removed
  bool hasContentLength = false;
  std::string contentLength;  // Content-Length as sent, surrounding blanks removed (a second
                              // header with another value ends the exchange as a bad reply)
};

enum class HttpsHeadAction { ReadBody, Stop };

// Where a failed exchange stopped.
enum class HttpsStage {
  None,     // no failure
  Setup,    // the request could not be prepared
  Connect,  // resolving, connecting or the TLS handshake (certificate checks included)
  Send,     // sending the request
  Receive,  // waiting for or reading the response head
  Body,     // reading the body
  Reply,    // the server's reply breaks the protocol (status line, header size, framing)
};

struct HttpsOutcome {
  bool ok = false;           // the exchange ended normally (or the head handler stopped it)
  bool cancelled = false;    // the cancel flag ended it
  bool handlerStopped = false;  // a head or body handler ended it
  HttpsStage stage = HttpsStage::None;
  std::string message;  // failures: the library's text + " (error " + code + ")"
};

// Called once with the final head; ReadBody goes on to the body, Stop ends the exchange
// without reading it.
using HttpsHeadHandler = std::function<HttpsHeadAction(const HttpsResponseHead&)>;
// Called per body block of 1 to 65536 bytes; false ends the exchange.
using HttpsBodyHandler = std::function<bool(const std::uint8_t* data, std::size_t count)>;

// Largest block handed to a body handler.
inline constexpr std::size_t kHttpsBlockBytes = 65536;

class HttpsClient {
 public:
  HttpsClient();
  ~HttpsClient();
  HttpsClient(const HttpsClient&) = delete;
  HttpsClient& operator=(const HttpsClient&) = delete;

  // False when the library could not give us a handle.
  bool valid() const { return handle_ != nullptr; }

  // Runs one request. The cancel flag (may be null) is looked at while connecting and waiting
  // (at least once a second) and before each body block.
  HttpsOutcome exchange(const HttpsRequest& request, const HttpsHeadHandler& onHead,
                        const HttpsBodyHandler& onBody, const std::atomic<bool>* cancel);

 private:
  void* handle_ = nullptr;
};

}  // namespace selvane::platform
