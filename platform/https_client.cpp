/*
 * Runs one HTTPS request per exchange call on a single reused libcurl easy handle and reports how
 * it ended as an HttpsOutcome. exchange configures the handle and points the header, write and
 * progress callbacks at an Exchange on its own stack. Those callbacks parse head lines into an
 * HttpsResponseHead, pass the final head and then body blocks to the caller's handlers, and record
 * cancellation, handler stops, handler exceptions and conflicting Content-Length values as flags.
 * After curl_easy_perform returns, judge reads those flags before the libcurl result code, and
 * stageOf places any remaining error code at the stage where it arose.
 */
#include "platform/https_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string_view>

namespace selvane::platform {

namespace {

// call_once runs the global libcurl initialisation once per process; a constructor on another
// thread blocks until that first run has finished.
void initialiseLibraryOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Strips spaces and tabs from the front, and also CR and LF from the back, because header lines
// arrive with their line ending; for example " gzip \r\n" becomes "gzip".
std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// ASCII-only case folding: only A to Z are lowered, so every other byte must match exactly.
// Strings of different length fail at once.
bool sameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// State of one exchange, shared with the libcurl callbacks.
struct Exchange {
  // Read back by the callbacks for the final status code and for the TLS handshake time.
  CURL* handle = nullptr;
  // These point at the caller's objects only for the duration of one exchange call. A null onHead
  // or cancel pointer is treated as absent.
  const HttpsHeadHandler* onHead = nullptr;
  const HttpsBodyHandler* onBody = nullptr;
  const std::atomic<bool>* cancel = nullptr;
  // Rebuilt from scratch at every status line, so only the final head's fields reach the head
  // handler.
  HttpsResponseHead head;
  // Set at the blank line that ends the final head. Later header lines are trailers and are
  // ignored, and judge uses this flag to tell a body failure from a head failure.
  bool headDone = false;
  // A handler asked to stop; judge then reports success with handlerStopped instead of libcurl's
  // write error.
  bool handlerStopped = false;
  bool handlerFailed = false;  // a handler threw; exceptions never cross libcurl's C frames
  // Set by whichever callback saw the cancel flag and returned the abort value.
  bool cancelled = false;
  bool lengthsConflict = false;  // the head carried two different Content-Length values

  // A null cancel pointer means this exchange can never be cancelled.
  bool cancelRaised() const { return cancel && cancel->load(std::memory_order_relaxed); }
};

// Called once per header line, including status lines and the blank line that ends each head.
// Returning any value other than length makes libcurl abort the transfer, which is how Stop and a
// Content-Length conflict end it.
size_t onHeaderLine(Exchange& x, char* data, size_t size, size_t count) {
  const size_t length = size * count;
  if (x.headDone) return length;  // trailers of a chunked body
  const std::string_view raw(data, length);
  const std::string_view line = trimBlanks(raw);
  // Tests raw, not the trimmed line, so only a line that starts exactly with HTTP/ counts as a
  // status line. For example, the 200 line after a 100 Continue discards whatever the interim head
  // gathered.
  if (raw.size() >= 5 && raw.substr(0, 5) == "HTTP/") {
    x.head = HttpsResponseHead{};  // a new head (after an interim 1xx one)
    x.lengthsConflict = false;
    return length;
  }
  // An empty trimmed line ends a head. A 1xx status means another head follows, so nothing is
  // reported yet. Otherwise the status is taken from libcurl rather than parsed from the status
  // line.
  if (line.empty()) {
    long status = 0;
    curl_easy_getinfo(x.handle, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 100 && status <= 199) return length;  // interim response, the real one follows
    x.head.status = static_cast<int>(status);
    x.headDone = true;
    // The head handler runs at most once per exchange, because headDone sends every later line
    // back at the top.
    if (x.onHead && (*x.onHead)(x.head) == HttpsHeadAction::Stop) {
      x.handlerStopped = true;
      return 0;  // ends the transfer without reading the body
    }
    return length;
  }
  // A line without a colon is passed over without error.
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return length;
  const std::string_view name = trimBlanks(line.substr(0, colon));
  const std::string_view value = trimBlanks(line.substr(colon + 1));
  // Only the first Location header is kept. Later ones fall through to the Content-Length test and
  // are otherwise ignored.
  if (!x.head.hasLocation && sameNameIgnoringCase(name, "location")) {
    x.head.hasLocation = true;
    x.head.location.assign(value);
  } else if (sameNameIgnoringCase(name, "content-length")) {
    if (!x.head.hasContentLength) {
      x.head.hasContentLength = true;
      x.head.contentLength.assign(value);
    } else if (x.head.contentLength != value) {
      // The limit would be judged by one value and the body framed by another.
      x.lengthsConflict = true;
      return 0;
    }
  }
  return length;
}

// Splits each delivery into blocks of at most kHttpsBlockBytes and checks the cancel flag before
// every block. For example, 150000 bytes reach the handler as 65536, 65536 and 18928 bytes.
// Returning 0 makes libcurl abort the transfer.
size_t onBodyData(Exchange& x, char* data, size_t size, size_t count) {
  const size_t length = size * count;
  size_t offset = 0;
  while (offset < length) {
    if (x.cancelRaised()) {
      x.cancelled = true;
      return 0;
    }
    const size_t n = std::min(length - offset, kHttpsBlockBytes);
    // A false return from the handler ends the exchange, and judge reports that as a requested
    // stop, not a failure.
    if (x.onBody && !(*x.onBody)(reinterpret_cast<const std::uint8_t*>(data + offset), n)) {
      x.handlerStopped = true;
      return 0;
    }
    offset += n;
  }
  return length;
}

// Has the C signature libcurl expects. Any exception from parsing or from a handler becomes
// handlerFailed plus the abort value 0.
size_t headerCallback(char* data, size_t size, size_t count, void* user) {
  auto& x = *static_cast<Exchange*>(user);
  try {
    return onHeaderLine(x, data, size, count);
  } catch (...) {
    x.handlerFailed = true;
    return 0;
  }
}

// Same conversion for body data: an exception becomes handlerFailed and an abort.
size_t writeCallback(char* data, size_t size, size_t count, void* user) {
  auto& x = *static_cast<Exchange*>(user);
  try {
    return onBodyData(x, data, size, count);
  } catch (...) {
    x.handlerFailed = true;
    return 0;
  }
}

// libcurl calls this at least once a second, also while it resolves, connects or waits.
int progressCallback(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A nonzero return aborts the transfer. The cancelled flag makes judge report a cancellation
  // whatever code libcurl then returns.
  auto& x = *static_cast<Exchange*>(user);
  if (x.cancelRaised()) {
    x.cancelled = true;
    return 1;
  }
  return 0;
}

// CURLINFO_APPCONNECT_TIME_T is the time until the TLS handshake completed. A positive value
// therefore means the server was reached over TLS.
bool tlsEstablished(const Exchange& x) {
  curl_off_t tlsDone = 0;
  curl_easy_getinfo(x.handle, CURLINFO_APPCONNECT_TIME_T, &tlsDone);
  return tlsDone > 0;
}

// Classifies a libcurl error once judge has ruled out the callback flags. Codes that can only come
// from preparing the request are Setup, and any other error after the final head is Body. Before
// the head, resolve, connect and TLS errors are Connect, a send error is Send, and the rest are
// Receive.
HttpsStage stageOf(CURLcode code, const Exchange& x) {
  switch (code) {
    // Once the server has been reached these mean its reply was unusable: an unknown protocol
    // version or status line, or a header line too long to hold.
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_OUT_OF_MEMORY:
      // Before any handshake these codes come from the request itself, for example a non-https URL
      // refused by CURLOPT_PROTOCOLS_STR.
      return tlsEstablished(x) ? HttpsStage::Reply : HttpsStage::Setup;
    case CURLE_URL_MALFORMAT:
    case CURLE_BAD_FUNCTION_ARGUMENT:
    case CURLE_NOT_BUILT_IN:
    case CURLE_UNKNOWN_OPTION:
    case CURLE_FAILED_INIT:
      return HttpsStage::Setup;
    default:
      break;
  }
  if (x.headDone) return HttpsStage::Body;
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_PROXY:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED:
      return HttpsStage::Connect;
    case CURLE_OPERATION_TIMEDOUT:
      // A time-out before the handshake finished is the connect time-out. After it, the stall
      // limit ran out while waiting for the head.
      return tlsEstablished(x) ? HttpsStage::Receive : HttpsStage::Connect;
    case CURLE_SEND_ERROR:
      return HttpsStage::Send;
    default:
      // Any other error before the head, such as a connection reset while waiting, counts as
      // Receive.
      return HttpsStage::Receive;
  }
}

// Prefers libcurl's per-call detail buffer over the generic text for the code, strips trailing
// line ends, spaces and dots, and appends the number. For example, detail "Connection refused."
// with code 7 gives "Connection refused (error 7)".
std::string failureText(CURLcode code, const char* detail) {
  std::string text = (detail && *detail) ? detail : curl_easy_strerror(code);
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
    text.pop_back();
  // An empty text, or one made only of dots, still yields a readable message.
  if (text.empty()) text = "unknown error";
  return text + " (error " + std::to_string(static_cast<int>(code)) + ")";
}

// Callback flags win over the result code, because aborting from a callback makes libcurl return
// an error code that would otherwise read as a failure. Cancellation is checked first, so a cancel
// that races a handler stop still reports as cancelled.
HttpsOutcome judge(CURLcode code, const Exchange& x, const char* detail) {
  HttpsOutcome out;
  if (x.cancelled) {
    out.cancelled = true;
    out.stage = x.headDone ? HttpsStage::Body : HttpsStage::Connect;
    out.message = "cancelled";
  } else if (x.lengthsConflict) {
    out.stage = HttpsStage::Reply;
    out.message = "two different Content-Length headers (error 0)";
  } else if (x.handlerFailed) {
    out.stage = x.headDone ? HttpsStage::Body : HttpsStage::Receive;
    out.message = "a response handler failed (error 0)";
  } else if (x.handlerStopped) {
    out.ok = true;
    out.handlerStopped = true;
  } else if (code == CURLE_OK && x.headDone) {
    out.ok = true;
  } else if (code == CURLE_OK) {
    out.stage = HttpsStage::Receive;
    out.message = "the response had no head (error 0)";
  } else {
    out.stage = stageOf(code, x);
    // The library says only "Out of memory" when a reply's header line is beyond its limit.
    const bool oversizedLine = out.stage == HttpsStage::Reply && code == CURLE_OUT_OF_MEMORY;
    out.message = failureText(code, oversizedLine ? "a header line too long to hold" : detail);
  }
  return out;
}

}  // namespace

// The constructor cannot fail. A null handle from curl_easy_init shows through valid() and makes
// exchange report a Setup failure.
HttpsClient::HttpsClient() {
  initialiseLibraryOnce();
  handle_ = curl_easy_init();
}

// Copying is deleted, so exactly one client owns and frees each handle.
HttpsClient::~HttpsClient() {
  if (handle_) curl_easy_cleanup(static_cast<CURL*>(handle_));
}

HttpsOutcome HttpsClient::exchange(const HttpsRequest& request, const HttpsHeadHandler& onHead,
                                   const HttpsBodyHandler& onBody,
                                   const std::atomic<bool>* cancel) {
  HttpsOutcome out;
  CURL* h = static_cast<CURL*>(handle_);
  // Without a handle nothing can be prepared, and the message uses CURLE_FAILED_INIT's library
  // text.
  if (!h) {
    out.stage = HttpsStage::Setup;
    out.message = failureText(CURLE_FAILED_INIT, nullptr);
    return out;
  }
  // Every exchange starts from a clean handle; the connection cache survives the reset.
  curl_easy_reset(h);

  // x lives in this stack frame, and the callbacks reach it through the HEADERDATA, WRITEDATA and
  // XFERINFODATA pointers. So the transfer and the closing reset must both happen before this
  // function returns.
  Exchange x;
  x.handle = h;
  x.onHead = &onHead;
  x.onBody = &onBody;
  x.cancel = cancel;
  // libcurl writes its detailed failure text here. It starts empty so failureText can tell when
  // nothing was written.
  char detail[CURL_ERROR_SIZE] = {};
  curl_slist* headers = nullptr;

  // Every setopt result passes through set. A single refused option therefore fails the whole
  // request at Setup instead of letting it run half-configured.
  bool setupOk = true;
  auto set = [&](CURLcode rc) {
    if (rc != CURLE_OK) setupOk = false;
  };
  set(curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detail));
  set(curl_easy_setopt(h, CURLOPT_URL, request.url.c_str()));
  set(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https"));
  set(curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https"));
  set(curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L));
  set(curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L));
  set(curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L));
  set(curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L));
  set(curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2)));
  // Read at every exchange, so a change to the environment applies from the next request.
  const char* caFile = std::getenv("SSL_CERT_FILE");
  if (caFile && *caFile) {
    // The named file replaces the system's trust, as it does for OpenSSL itself.
    set(curl_easy_setopt(h, CURLOPT_CAINFO, caFile));
    set(curl_easy_setopt(h, CURLOPT_CAPATH, nullptr));
  }
  set(curl_easy_setopt(h, CURLOPT_USERAGENT, request.userAgent.c_str()));
  set(curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L));
  set(curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, request.connectTimeoutMs));
  // No data moving either way for the stall time aborts the transfer.
  set(curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L));
  set(curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME,
                       std::max(1L, (request.stallTimeoutMs + 999) / 1000)));
  set(curl_easy_setopt(h, CURLOPT_BUFFERSIZE, static_cast<long>(kHttpsBlockBytes)));
  set(curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L));
  set(curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, headerCallback));
  set(curl_easy_setopt(h, CURLOPT_HEADERDATA, &x));
  set(curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, writeCallback));
  set(curl_easy_setopt(h, CURLOPT_WRITEDATA, &x));
  set(curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, progressCallback));
  set(curl_easy_setopt(h, CURLOPT_XFERINFODATA, &x));
  set(curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L));
  // Only the exact strings "GET" and "POST" are accepted. Any other method, including "get", fails
  // setup.
  if (request.method == "GET") {
    set(curl_easy_setopt(h, CURLOPT_HTTPGET, 1L));
  } else if (request.method == "POST") {
    set(curl_easy_setopt(h, CURLOPT_POST, 1L));
    set(curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data()));
    set(curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size())));
    // curl_slist_append copies each string, so type may go out of scope. The empty Expect: header
    // stops libcurl from sending Expect: 100-continue and waiting before the body.
    const std::string type = "Content-Type: " + request.contentType;
    headers = curl_slist_append(headers, type.c_str());
    // If the first append failed, headers stays null, the second append is skipped and setup
    // fails.
    if (headers) headers = curl_slist_append(headers, "Expect:");
    if (!headers) setupOk = false;
    set(curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers));
  } else {
    setupOk = false;
  }

  // The reset detaches the error buffer and the header list before the list is freed.
  if (!setupOk) {
    out.stage = HttpsStage::Setup;
    out.message = failureText(CURLE_BAD_FUNCTION_ARGUMENT, detail);
    curl_easy_reset(h);
    curl_slist_free_all(headers);
    return out;
  }

  // The whole transfer runs on this thread, and every callback fires inside this call.
  const CURLcode code = curl_easy_perform(h);
  // judge reads detail while it still holds this call's message.
  out = judge(code, x, detail);
  // Nothing may point at this call's stack or header list once it returns; the connection
  // cache survives the reset for the next exchange on this handle.
  curl_easy_reset(h);
  // Freed only after the reset, so the handle never points at a freed list.
  curl_slist_free_all(headers);
  return out;
}

}  // namespace selvane::platform
