/*
 * Helpers for reading an HTTP/1.1 request and writing its reply: header lookup, percent-decoding
 * and query parsing for the target, framing checks on the head, and serialization of the response
 * head. scanRequestHead is resumable: its progress lives in the RequestHeadScan it is given, so
 * each call must receive the same request bytes from the first one on, only longer.
 * joinTransferEncodingLines and classifyTransferEncoding then settle how a complete head frames
 * its body, and splitTarget fills path and params through parseQueryText and decodeUrl.
 */
#include "net/web_http.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace selvane::net {
namespace {

// Folds only ASCII A to Z, so any other byte must match exactly; a length mismatch fails before
// any byte is compared.
bool equalsIgnoreCaseAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Returns the first match in arrival order, as a pointer into `headers` that stays valid only
// while the vector is unchanged.
const std::pair<std::string, std::string>* findHeader(const HttpHeaders& headers, std::string_view name) {
  for (const auto& h : headers)
    if (equalsIgnoreCaseAscii(h.first, name)) return &h;
  return nullptr;
}

// A result of -1 makes decodeUrl keep a malformed escape literally.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The elements of a comma-separated field value, whitespace trimmed; empty elements are
// ignored (RFC 9110 section 5.6.1).
std::vector<std::string_view> listElements(std::string_view value) {
  std::vector<std::string_view> elements;
  std::size_t pos = 0;
  // The `<=` visits the element after the last comma too: "a,,b" yields "a" and "b", and the empty
  // middle element is skipped.
  while (pos <= value.size()) {
    std::size_t end = value.find(',', pos);
    if (end == std::string_view::npos) end = value.size();
    std::string_view item = value.substr(pos, end - pos);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (!item.empty()) elements.push_back(item);
    pos = end + 1;
  }
  return elements;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string WebRequest::header(std::string_view name) const {
  const auto* h = findHeader(headers, name);
  return h ? h->second : std::string();
}

bool WebRequest::hasHeader(std::string_view name) const { return findHeader(headers, name) != nullptr; }

bool WebRequest::hasParam(std::string_view name) const {
  return std::any_of(params.begin(), params.end(), [&](const auto& p) { return p.first == name; });
}

std::string WebRequest::param(std::string_view name) const {
  for (const auto& p : params)
    if (p.first == name) return p.second;
  return {};
}

// A name or value containing CR or LF is dropped without notice, so no value can open a new header
// line in the serialized head.
void WebResponse::setHeader(std::string name, std::string value) {
  auto hasBreak = [](const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; };
  if (hasBreak(name) || hasBreak(value)) return;
  headers.emplace_back(std::move(name), std::move(value));
}

bool WebResponse::hasHeader(std::string_view name) const { return findHeader(headers, name) != nullptr; }

std::string WebResponse::header(std::string_view name) const {
  const auto* h = findHeader(headers, name);
  return h ? h->second : std::string();
}

// Every Content-Type in any letter case is removed first, leaving at most one; if contentType
// holds a line break, setHeader drops it and none remains.
void WebResponse::setContent(std::string content, std::string_view contentType) {
  body = std::move(content);
  headers.erase(std::remove_if(headers.begin(), headers.end(),
                               [](const auto& h) { return equalsIgnoreCaseAscii(h.first, "Content-Type"); }),
                headers.end());
  setHeader("Content-Type", std::string(contentType));
}

std::string decodeUrl(std::string_view text, bool plusIsSpace) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // An escape needs two more bytes: "%20" becomes a space, while "%2" at the end or "%zz" stay
    // as written. A decoded "%2B" skips the plus check and stays "+".
    if (c == '%' && i + 2 < text.size()) {
      const int hi = hexValue(text[i + 1]);
      const int lo = hexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(char(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(plusIsSpace && c == '+' ? ' ' : c);
  }
  return out;
}

HttpHeaders parseQueryText(std::string_view query) {
  HttpHeaders out;
  std::size_t pos = 0;
  // Empty parts are skipped, and only the first "=" splits: "k=a=b&&x" gives ("k", "a=b") and
  // ("x", "").
  while (pos <= query.size()) {
    std::size_t end = query.find('&', pos);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view part = query.substr(pos, end - pos);
    if (!part.empty()) {
      const std::size_t eq = part.find('=');
      if (eq == std::string_view::npos)
        out.emplace_back(decodeUrl(part, true), std::string());
      else
        out.emplace_back(decodeUrl(part.substr(0, eq), true), decodeUrl(part.substr(eq + 1), true));
    }
    pos = end + 1;
  }
  return out;
}

// The target is split at "?" before decoding, so an escaped "%3F" in the path never starts a
// query. A second "?" returns false before path or params change.
bool splitTarget(WebRequest& request) {
  const std::string_view target = request.target;
  const std::size_t q = target.find('?');
  if (q != std::string_view::npos && target.find('?', q + 1) != std::string_view::npos) return false;
  // Paths decode without plusIsSpace, so "+" in a path stays "+".
  request.path = decodeUrl(target.substr(0, q), false);
  request.params.clear();
  if (q != std::string_view::npos) request.params = parseQueryText(target.substr(q + 1));
  return true;
}

// "chunked" gives chunked; "gzip, chunked" gives unsupported; "chunked, chunked", "chunked, gzip"
// or an empty value give unframed.
TransferCoding classifyTransferEncoding(std::string_view value) {
  const std::vector<std::string_view> codings = listElements(value);
  const auto isChunked = [](std::string_view c) { return equalsIgnoreCaseAscii(c, "chunked"); };
  if (codings.empty() || !isChunked(codings.back())) return TransferCoding::unframed;
  if (codings.size() == 1) return TransferCoding::chunked;
  if (std::any_of(codings.begin(), codings.end() - 1, isChunked)) return TransferCoding::unframed;
  return TransferCoding::unsupported;
}

void scanRequestHead(RequestHeadScan& scan, std::string_view received, std::size_t limit) {
  if (scan.outcome != RequestHeadScan::incomplete) return;
  // Only the first limit + 1 bytes are ever looked at: past them the answer is known.
  const std::size_t look = std::min(received.size(), limit + 1);
  for (std::size_t i = scan.scanned; i < look; ++i) {
    const char c = received[i];
    // Reads the byte before `i` even when it was scanned in an earlier call, so a CR that ended
    // one read still pairs with the LF that starts the next.
    const bool afterCr = i > 0 && received[i - 1] == '\r';
    if (afterCr != (c == '\n')) {  // a CR without its LF, or an LF without its CR
      scan.outcome = RequestHeadScan::malformed;
      scan.bytes = i + 1;
      return;
    }
    if (c != '\n') continue;
    // An empty line is a CRLF right after another.
    const bool empty = scan.lineEnded && i >= 3 && received[i - 2] == '\n';
    scan.lineEnded = true;
    if (!empty) continue;
    scan.bytes = i + 1;
    // The scan reaches limit + 1 bytes, so an empty line ending exactly one byte past the limit is
    // still tooLarge.
    scan.outcome = scan.bytes <= limit ? RequestHeadScan::complete : RequestHeadScan::tooLarge;
    return;
  }
  // The scan resumes here next time; once the outcome is final, later calls return at once.
  scan.scanned = look;
  if (received.size() > limit) {
    scan.outcome = RequestHeadScan::tooLarge;
    scan.bytes = received.size();
    // Without any LF before the limit, the overflow is in the request line, which the engine
    // answers with 414.
    scan.inRequestLine = !scan.lineEnded;
  }
}

bool joinTransferEncodingLines(std::string_view head, std::string& joined) {
  constexpr std::string_view kName = "transfer-encoding";
  auto isCoding = [&](std::string_view line) {
    return line.size() > kName.size() && line[kName.size()] == ':' &&
           equalsIgnoreCaseAscii(line.substr(0, kName.size()), kName);
  };
  // Nearly every head has at most one such line: count them before splitting anything.
  std::size_t fields = 0;
  // Starts after the first LF, so the request line is never counted; counting stops at two. The
  // colon must follow the name directly, so "Transfer-Encoding :" does not match.
  for (std::size_t at = head.find('\n'); at != std::string_view::npos && fields < 2; at = head.find('\n', at + 1))
    fields += isCoding(head.substr(at + 1));
  if (fields < 2) return false;

  std::vector<std::string_view> lines;  // each with its line end
  for (std::size_t pos = 0; pos < head.size();) {
    std::size_t end = head.find('\n', pos);
    end = end == std::string_view::npos ? head.size() : end + 1;
    lines.push_back(head.substr(pos, end - pos));
    pos = end;
  }
  auto content = [](std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    while (!line.empty() && isBlank(line.front())) line.remove_prefix(1);
    while (!line.empty() && isBlank(line.back())) line.remove_suffix(1);
    return line;
  };

  // The values in order; a folded continuation line belongs to the field above it.
  std::string values;
  std::size_t first = 0;
  // Starting at index 1 skips the request line. Because two matching lines were counted above,
  // `first` is always set here.
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (!isCoding(lines[i])) continue;
    if (!first) first = i;
    if (!values.empty()) values += ", ";
    values += content(lines[i].substr(lines[i].find(':') + 1));
    // Continuation lines join the value with one space: "Transfer-Encoding: gzip" and
    // "transfer-encoding:  chunked " become "Transfer-Encoding: gzip, chunked".
    for (; i + 1 < lines.size() && !lines[i + 1].empty() && isBlank(lines[i + 1].front()); ++i) {
      values += ' ';
      values += content(lines[i + 1]);
    }
  }
  std::string out;
  out.reserve(head.size());
  // The other lines keep their place and their original line ends; only the merged field moves to
  // where the first one stood.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i == first) {
      out += "Transfer-Encoding: ";
      out += values;
      out += "\r\n";
    }
    if (i > 0 && isCoding(lines[i])) {
      // Skip the field and its continuation lines.
      while (i + 1 < lines.size() && !lines[i + 1].empty() && isBlank(lines[i + 1].front())) ++i;
      continue;
    }
    out += lines[i];
  }
  joined = std::move(out);
  return true;
}

// A "close" option wins even next to "keep-alive". Version 10 with "keep-alive" stays open;
// version 11 with no options stays open.
bool keepsConnectionOpen(unsigned version, std::string_view connectionOptions) {
  bool keepAlive = false;
  for (std::string_view option : listElements(connectionOptions)) {
    if (equalsIgnoreCaseAscii(option, "close")) return false;
    keepAlive = keepAlive || equalsIgnoreCaseAscii(option, "keep-alive");
  }
  return version >= 11 || keepAlive;
}

std::string httpDate(std::int64_t secondsSinceEpoch) {
  const std::time_t t = static_cast<std::time_t>(secondsSinceEpoch);
  std::tm utc{};
  gmtime_r(&t, &utc);
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char text[40];
  // The modulo operations keep the table indices in range; for four-digit years the text is 29
  // characters, well inside the buffer.
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[utc.tm_wday % 7], utc.tm_mday,
                kMonths[utc.tm_mon % 12], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text;
}

std::string_view statusReason(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    // An unknown code leaves the status line as, say, "HTTP/1.1 299 " with nothing after the
    // space.
    default: return {};
  }
}

std::string serializeResponseHead(const WebResponse& response) {
  auto lower = [](std::string s) {
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
  };
  // Lowercased copies of the names are sorted, each beside a pointer into response.headers;
  // stable_sort keeps repeated names in insertion order, and "cache-control" sorts before
  // "content-type".
  std::vector<std::pair<std::string, const std::pair<std::string, std::string>*>> sorted;
  sorted.reserve(response.headers.size());
  for (const auto& h : response.headers) sorted.emplace_back(lower(h.first), &h);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out = "HTTP/1.1 " + std::to_string(response.status) + " ";
  out += statusReason(response.status);
  out += "\r\n";
  for (const auto& entry : sorted) {
    out += entry.second->first;
    out += ": ";
    out += entry.second->second;
    out += "\r\n";
  }
  out += "\r\n";
  return out;
}

}  // namespace selvane::net
