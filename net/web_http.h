#pragma once
// One HTTP request and its response as the route handlers see them, apart from the engine that
// reads and writes them: the routes stay plain functions that tests can call directly.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace selvane::net {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct WebRequest {
  std::string method;  // as sent, e.g. "GET"
  std::string target;  // as sent, path and query
  std::string path;    // the target's path, percent-decoded
  HttpHeaders params;  // query parameters in order, decoded ("+" is a space)
  HttpHeaders headers; // in arrival order
  std::string body;
  std::string remoteAddr;            // client address without the port
  std::vector<std::string> matches;  // the route's match: [0] whole path, then the groups
  // The session check's answer (true too where no sign-in is needed), taken from the head
  // before routing (again after a body). While it holds, the connection is trusted: the last
  // to be closed to make room for another.
  std::optional<bool> authorized;

  // First value of the header named so (any letter case); empty when absent.
  std::string header(std::string_view name) const;
  bool hasHeader(std::string_view name) const;
  bool hasParam(std::string_view name) const;
  // First value of the parameter; empty when absent.
  std::string param(std::string_view name) const;
};

// What an endless body's source hands the engine each time the previous piece has gone out.
enum class ChunkStep { data, wait, end };

struct WebResponse {
  int status = 200;
  HttpHeaders headers;
  std::string body;

  // Adds a header (a repeated name is sent repeatedly); values with a line break are dropped.
  void setHeader(std::string name, std::string value);
  bool hasHeader(std::string_view name) const;
  std::string header(std::string_view name) const;
  // Replaces the body and the Content-Type.
  void setContent(std::string content, std::string_view contentType);

  // An endless chunked body (the audio stream). Called on an I/O thread, never blocking: it
  // fills `chunk` and answers data, or answers wait (asked again shortly) or end (the
  // connection closes). Whatever it holds is released when the response ends.
  std::function<ChunkStep(std::string& chunk)> chunkSource;

  // Slow work (the sign-in's key derivation) run on the worker pool instead of an I/O thread;
  // it completes this response. The engine answers 503 itself when the pool's queue is full.
  std::function<void(WebResponse&)> slowWork;
};

// Decodes %XX escapes (and "+" as a space when asked); malformed escapes stay as they are.
std::string decodeUrl(std::string_view text, bool plusIsSpace);
// Splits "a=1&b=2" into decoded pairs; a part without "=" is a key with an empty value.
HttpHeaders parseQueryText(std::string_view query);
// Fills path and params from target; false when the target holds more than one "?".
bool splitTarget(WebRequest& request);

// How a request's Transfer-Encoding (every field's value, joined by ",") frames its body. Only
// "chunked" alone is taken: any other list leaves the length unknown to one of two parsers that
// may read the same bytes (a proxy's and ours), which is how requests are smuggled.
enum class TransferCoding {
  chunked,      // exactly one coding, chunked (any letter case, optional whitespace)
  unframed,     // chunked is missing or not last (or twice): 400, and the connection closes
  unsupported,  // chunked after a coding this server does not decode: 501, and it closes
};
TransferCoding classifyTransferEncoding(std::string_view value);

// Where a request's head ends, read as it arrives: the head runs from the first byte of the
// request line through the empty line, and every byte of it counts against the limit, however
// it was split into reads.
struct RequestHeadScan {
  enum Outcome {
    incomplete,  // no empty line yet, and no more than the limit
    complete,    // the head is the first `bytes` bytes, no more than the limit
    tooLarge,    // more than the limit before the empty line
    malformed,   // a line ends in a bare LF, or a CR stands without its LF
  };
  Outcome outcome = incomplete;
  std::size_t bytes = 0;
  // With tooLarge: no line had ended either (414 rather than 431).
  bool inRequestLine = false;
  // Where the next call goes on, so that a head trickled a byte at a time is read once.
  std::size_t scanned = 0;
  bool lineEnded = false;
};
// Goes on scanning `received` (what has come of this request so far, from its first byte).
// Every line of a head ends in CRLF. A bare LF or a lone CR is refused as soon as it arrives,
// whatever the field: a reader in front of this server may take either for part of a value, or
// for a line end, and the two would then frame the message apart.
void scanRequestHead(RequestHeadScan& scan, std::string_view received, std::size_t limit);

// Several Transfer-Encoding field lines are one list (RFC 9110 section 5.3): fills `joined`
// with the head in which they stand as one line, where the first stood, and answers true;
// false, leaving `joined` alone, when the head has fewer than two. The head's lines end in
// CRLF (scanRequestHead refuses any other line end before a head gets here).
bool joinTransferEncodingLines(std::string_view head, std::string& joined);

// Whether the connection stays open after the answer, from the values of every Connection field
// joined by ",": a "close" option anywhere closes it; HTTP/1.0 stays open only when asked with
// "keep-alive" (RFC 9112 section 9.3).
bool keepsConnectionOpen(unsigned version, std::string_view connectionOptions);

// An IMF-fixdate for the Date header ("Sun, 06 Nov 1994 08:49:37 GMT").
std::string httpDate(std::int64_t secondsSinceEpoch);

// Reason phrase of a status code ("Not Found"); empty for an unknown code.
std::string_view statusReason(int status);

// The status line and the headers, sorted by name ignoring letter case (a repeated name keeps
// its order), ending in the empty line.
std::string serializeResponseHead(const WebResponse& response);

}  // namespace selvane::net
