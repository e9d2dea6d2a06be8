#pragma once
// One HTTP request and its response as the route handlers see them, apart from the engine that
// reads and writes them: the routes stay plain functions that tests can call directly.
#include <cstdint>
#include <functional>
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

// An IMF-fixdate for the Date header ("Sun, 06 Nov 1994 08:49:37 GMT").
std::string httpDate(std::int64_t secondsSinceEpoch);

// Reason phrase of a status code ("Not Found"); empty for an unknown code.
std::string_view statusReason(int status);

// The status line and the headers, sorted by name ignoring letter case (a repeated name keeps
// its order), ending in the empty line.
std::string serializeResponseHead(const WebResponse& response);

}  // namespace selvane::net
