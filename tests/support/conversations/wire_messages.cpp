/*
 * Cuts the two byte streams of each TCP connection into TRP frames or HTTP messages, times them,
 * and replaces server addresses and chosen ports with numbered names so that runs on different
 * addresses can be compared. The server port alone decides the protocol. Requests are split before
 * responses, because a response's body can depend on the method it answers, and spans are taken
 * before names are replaced, because they count bytes of the original stream. Whatever cannot be
 * split is reported as a fault, and the messages found before it are kept. The same messages can
 * be rendered as escaped text or hex.
 */
#include "wire_messages.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

namespace conversations {
namespace {

constexpr unsigned char kFrameMark = 0xB6;

// The sizes are compared first, which keeps std::equal inside b. The casts matter because tolower
// is undefined for negative char values.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The value of the first header of that name in a head, if any.
std::optional<std::string_view> headerValue(std::string_view head, std::string_view name) {
  // `at` stands on the line break before the next header. The empty line that ends a head has no
  // colon and so matches nothing, and after a line without a break `at` becomes npos and ends the
  // loop.
  size_t at = head.find("\r\n");  // past the start line
  while (at != std::string_view::npos && at + 2 < head.size()) {
    const size_t begin = at + 2;
    const size_t end = head.find("\r\n", begin);
    const std::string_view line = head.substr(begin, end == std::string_view::npos ? end : end - begin);
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos && equalsIgnoringCase(trimmed(line.substr(0, colon)), name)) {
      return trimmed(line.substr(colon + 1));
    }
    at = end;
  }
  return std::nullopt;
}

// Looks for the word anywhere in the value, in any case, so "gzip, Chunked" counts too.
bool isChunked(std::string_view head) {
  const auto te = headerValue(head, "Transfer-Encoding");
  if (!te) return false;
  std::string lower(*te);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("chunked") != std::string::npos;
}

// Gives nothing for a missing or empty value or one with any other character than digits, such as
// "10, 10"; splitHttp then treats the message as having no stated length.
std::optional<size_t> contentLength(std::string_view head) {
  const auto value = headerValue(head, "Content-Length");
  if (!value || value->empty()) return std::nullopt;
  size_t n = 0;
  for (char c : *value) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<size_t>(c - '0');
  }
  return n;
}

// The end of a chunked body that begins at `at` (after the last chunk's
// trailers), or npos when the stream ends before it or it is malformed.
size_t chunkedEnd(const std::string& s, size_t at) {
  // One chunk a turn. For "4\r\nWiki\r\n0\r\n\r\n" from 0, the size line moves `at` to 3, the data
  // and its line break move it to 9, the zero chunk to 12, and the empty line there gives 14 as
  // the end.
  for (;;) {
    const size_t lineEnd = s.find("\r\n", at);
    if (lineEnd == std::string::npos) return std::string::npos;
    size_t size = 0, digits = 0;
    // Stops at the first character that is not a hex digit, so a chunk extension after the size is
    // passed over.
    for (size_t i = at; i < lineEnd && std::isxdigit(static_cast<unsigned char>(s[i])); ++i, ++digits) {
      const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i])));
      size = size * 16 + static_cast<size_t>(c <= '9' ? c - '0' : c - 'a' + 10);
    }
    // At most 15 digits keep the size below 2^60, so that adding to it below cannot overflow a
    // 64-bit size_t.
    if (digits == 0 || digits > 15) return std::string::npos;
    at = lineEnd + 2;
    if (size == 0) {
      for (;;) {  // trailers up to the empty line
        const size_t end = s.find("\r\n", at);
        if (end == std::string::npos) return std::string::npos;
        if (end == at) return at + 2;
        at = end + 2;
      }
    }
    // The room left is checked first, so that compare is not asked for a position past the end.
    if (s.size() - at < size + 2 || s.compare(at + size, 2, "\r\n") != 0) return std::string::npos;
    at += size + 2;
  }
}

// Reads the three digits after the first space, or gives -1 when the head is no status line. The
// callers count -1 as a final response, not an interim one.
int statusOf(std::string_view head) {
  // "HTTP/1.1 200 OK"
  if (head.size() < 12 || head.substr(0, 5) != "HTTP/") return -1;
  const size_t space = head.find(' ');
  if (space == std::string_view::npos || head.size() < space + 4) return -1;
  int code = 0;
  for (size_t i = space + 1; i < space + 4; ++i) {
    if (head[i] < '0' || head[i] > '9') return -1;
    code = code * 10 + (head[i] - '0');
  }
  return code;
}

// Splits HTTP messages off a stream; bodyless(head, index) says whether a
// head has no body whatever its headers; closeDelimited whether a message
// without length runs to the end of the stream.
template <class Bodyless>
std::vector<std::string> splitHttp(const std::string& s, const char* what, Bodyless bodyless, bool closeDelimited,
                                   std::vector<std::string>& faults) {
  std::vector<std::string> out;
  size_t at = 0;
  // Each turn takes at least the blank line that ends a head, so the loop always moves on.
  while (at < s.size()) {
    const size_t headEnd = s.find("\r\n\r\n", at);
    if (headEnd == std::string::npos) {
      faults.push_back(std::to_string(s.size() - at) + " bytes after the last whole " + what + ": " +
                       renderMessage(s.substr(at, 64), Protocol::Http, ""));
      break;
    }
    const size_t bodyAt = headEnd + 4;
    // The head keeps its closing blank line.
    const std::string_view head(s.data() + at, bodyAt - at);
    size_t end = bodyAt;
    // Called exactly once for each whole head, in stream order: the test for responses counts them
    // as it goes.
    if (!bodyless(head)) {
      // Chunked coding goes before Content-Length, as HTTP has it when both are present.
      if (isChunked(head)) {
        end = chunkedEnd(s, bodyAt);
      } else if (const auto length = contentLength(head)) {
        // Compares with the bytes left instead of adding first, so a huge length cannot wrap round
        // and seem to fit.
        end = s.size() - bodyAt < *length ? std::string::npos : bodyAt + *length;
      } else if (closeDelimited) {
        end = s.size();
      }
      if (end == std::string::npos) {
        // The broken message is still kept, with all the rest of the stream as its body, since
        // nothing says where a next one would begin.
        faults.push_back(std::string("a ") + what + " whose body is cut short or malformed");
        end = s.size();
      }
    }
    out.push_back(s.substr(at, end - at));
    at = end;
  }
  return out;
}

std::string hexByte(unsigned char c) {
  char text[4];
  std::snprintf(text, sizeof text, "%02x", c);
  return text;
}

// The backslash is doubled as well, so a literal \n in a message cannot be taken for a line break
// in the output.
std::string escaped(std::string_view s) {
  std::string out;
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\\')
      out += "\\\\";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\t')
      out += "\\t";
    else if (c >= 0x20 && c < 0x7F)
      out += ch;
    else
      out += "\\x" + hexByte(c);
  }
  return out;
}

std::string hexLines(std::string_view s, const std::string& indent) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Writes 32 bytes to a line, with the separator before each byte but the first. The indent
    // goes only on later lines, so the caller places the first one.
    out += i % 32 == 0 ? (i == 0 ? "" : "\n" + indent) : " ";
    out += hexByte(static_cast<unsigned char>(s[i]));
  }
  return out;
}

bool looksLikeText(std::string_view s) {
  size_t odd = 0;
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && c != '\r' && c != '\n' && c != '\t') || c >= 0x7F) ++odd;
  }
  // Allows one odd byte in twenty: a body of 100 bytes may have five, one of 19 none. Bytes from
  // 0x7F up are odd, so text mostly in non-ASCII UTF-8 is shown as hex.
  return odd * 20 <= s.size();
}

// Replaces whole occurrences of an address text (not a piece of a longer
// address or number).
void replaceAddress(std::string& s, const std::string& from, const std::string& to) {
  auto digitAt = [&](size_t i) { return i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); };
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at)) {
    const bool before = at > 0 && (digitAt(at - 1) || s[at - 1] == '.');
    if (before || digitAt(at + from.size())) {
      ++at;
      continue;
    }
    s.replace(at, from.size(), to);
    // Goes on after the inserted name, which is therefore not searched itself.
    at += to.size();
  }
}

// The span of each message of a stream, from its first byte to its last.
std::vector<Span> spansOf(const std::vector<std::string>& messages, const std::vector<Piece>& pieces) {
  std::vector<Span> out;
  // Holds only for messages that lie end to end from the start of the stream and still have their
  // captured length, as the splitters give them. None is empty, so the offset of the last byte is
  // valid.
  size_t at = 0;
  for (const std::string& m : messages) {
    out.push_back({timeAt(pieces, at), timeAt(pieces, at + m.size() - 1)});
    at += m.size();
  }
  return out;
}

// Each request and its responses (interim ones too) take the span of
// their exchange.
void exchangeSpans(Conversation& v) {
  std::vector<Span>& requests = v.sentSpans;
  std::vector<Span>& responses = v.answeredSpans;
  // For each response, the index of the request it answers.
  std::vector<size_t> answering(responses.size());
  size_t finals = 0;
  for (size_t j = 0; j < responses.size(); ++j) {
    // An interim response gets the index of the final one that follows it: statuses 100, 200, 200
    // give 0, 0, 1.
    answering[j] = finals;
    const int status = statusOf(v.answered[j]);
    if (status < 100 || status >= 200) {
      // The later of the two ends is kept, since a server may answer before the request has been
      // sent in full.
      if (finals < requests.size()) requests[finals].end = std::max(requests[finals].end, responses[j].end);
      ++finals;
    }
  }
  // Needs a second pass: a request's end is settled only once its final response has been seen,
  // and the interim ones come earlier. Responses beyond the last request keep their own span.
  for (size_t j = 0; j < responses.size(); ++j) {
    if (answering[j] < requests.size()) responses[j] = requests[answering[j]];
  }
}

}  // namespace

std::vector<std::string> splitTrpFrames(const std::string& s, std::vector<std::string>& faults) {
  std::vector<std::string> out;
  size_t at = 0;
  // `at` moves over whole frames only, so the subtraction cannot wrap.
  while (s.size() - at >= 4) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data() + at);
    // Big-endian count of the bytes after the four-byte header: 00 05 makes a frame of nine bytes.
    const size_t length = static_cast<size_t>(p[2] << 8 | p[3]);
    // Once a header is wrong there is no telling where the next frame begins, so splitting ends
    // here with the frames found so far.
    if (p[0] != kFrameMark || (length & 0x8000) != 0) {
      faults.push_back("no TRP frame header at offset " + std::to_string(at) + ": " + hexLines(s.substr(at, 8), ""));
      return out;
    }
    if (s.size() - at - 4 < length) break;
    out.push_back(s.substr(at, 4 + length));
    at += 4 + length;
  }
  if (at < s.size()) faults.push_back(std::to_string(s.size() - at) + " bytes after the last whole TRP frame");
  return out;
}

// A request with neither chunked coding nor a length has no body, so it never runs on to the end
// of the stream as a response can.
std::vector<std::string> splitHttpRequests(const std::string& stream, std::vector<std::string>& faults) {
  return splitHttp(
      stream, "request", [](std::string_view) { return false; }, false, faults);
}

std::vector<std::string> splitHttpResponses(const std::string& stream, const std::vector<std::string>& requests,
                                            std::vector<std::string>& faults) {
  size_t answered = 0;  // final responses so far: the n-th answers the n-th request
  auto bodyless = [&](std::string_view head) {
    const int status = statusOf(head);
    // Returns before the count goes up, because the final response to the same request is still to
    // come.
    if (status >= 100 && status < 200) return true;
    // The answer to a HEAD may state the length of a body it does not carry; believing it would
    // swallow the responses after it.
    const bool headRequest = answered < requests.size() && requests[answered].rfind("HEAD ", 0) == 0;
    ++answered;
    return headRequest || status == 204 || status == 304;
  };
  return splitHttp(stream, "response", bodyless, true, faults);
}

// Numbers hosts and ports in the order the connections first show them, then builds one list of
// replacements that is applied to every conversation.
std::vector<Conversation> conversationsOf(const std::vector<TcpConnection>& connections, uint16_t trpPort) {
  std::map<std::string, std::string> hosts;                       // address -> "host<n>"
  std::map<uint16_t, std::string> ports;                          // chosen port -> "port<n>"
  std::vector<std::pair<std::string, std::string>> replacements;  // longest texts first
  for (const TcpConnection& c : connections) {
    auto host = hosts.try_emplace(c.server.address, "host" + std::to_string(hosts.size() + 1)).first->second;
    const uint16_t port = c.server.port;
    std::string portName = std::to_string(port);
    if (port >= 1024 && port != trpPort)
      portName = ports.try_emplace(port, "port" + std::to_string(ports.size() + 1)).first->second;
    const std::string from = c.server.address + ":" + std::to_string(port);
    if (std::none_of(replacements.begin(), replacements.end(), [&](const auto& r) { return r.first == from; })) {
      replacements.emplace_back(from, host + ":" + portName);
    }
  }
  // Bare addresses come after those with a port: replaced first, they would leave host1:40123,
  // which the longer text no longer matches.
  for (const auto& [address, name] : hosts) replacements.emplace_back(address, name);

  std::vector<Conversation> out;
  for (const TcpConnection& c : connections) {
    Conversation v;
    v.destination = c.server.address + ":" + std::to_string(c.server.port);
    for (const auto& [from, to] : replacements) replaceAddress(v.destination, from, to);
    v.protocol = c.server.port == trpPort ? Protocol::Trp : Protocol::Http;
    v.accepted = c.accepted;
    v.faults = c.faults;
    if (v.protocol == Protocol::Trp) {
      v.sent = splitTrpFrames(c.clientBytes, v.faults);
      v.answered = splitTrpFrames(c.serverBytes, v.faults);
    } else {
      v.sent = splitHttpRequests(c.clientBytes, v.faults);
      // v.sent must be filled by now, as it tells which responses answer a HEAD.
      v.answered = splitHttpResponses(c.serverBytes, v.sent, v.faults);
    }
    // Must come before the replacement below, which can change the length of messages while the
    // pieces count captured bytes.
    v.sentSpans = spansOf(v.sent, c.clientPieces);
    v.answeredSpans = spansOf(v.answered, c.serverPieces);
    if (v.protocol == Protocol::Http) exchangeSpans(v);
    for (auto* messages : {&v.sent, &v.answered}) {
      for (std::string& m : *messages) {
        for (const auto& [from, to] : replacements) replaceAddress(m, from, to);
      }
    }
    out.push_back(std::move(v));
  }
  return out;
}

std::string renderMessage(const std::string& m, Protocol protocol, const std::string& indent) {
  if (protocol == Protocol::Trp) {
    // Too short for a frame header, so there are no fields to set apart.
    if (m.size() < 4) return indent + hexLines(m, indent);
    return indent + hexLines(m.substr(0, 1), "") + " " + hexLines(m.substr(1, 1), "") + " " +
           hexLines(m.substr(2, 2), "") + (m.size() > 4 ? " | " + hexLines(m.substr(4), indent + "    ") : "");
  }
  std::string out;
  const size_t headEnd = m.find("\r\n\r\n");
  // Without a blank line all of it is shown as head, as happens with the unfinished rest that
  // splitHttp quotes in a fault.
  const size_t bodyAt = headEnd == std::string::npos ? m.size() : headEnd + 4;
  for (size_t at = 0; at < bodyAt;) {
    size_t end = m.find("\r\n", at);
    // Each line keeps its line break, which is then shown escaped, so a difference in line endings
    // stays visible.
    end = end == std::string::npos || end + 2 > bodyAt ? bodyAt : end + 2;
    out += (out.empty() ? "" : "\n") + indent + escaped(std::string_view(m).substr(at, end - at));
    at = end;
  }
  if (bodyAt < m.size()) {
    const std::string_view body = std::string_view(m).substr(bodyAt);
    out += "\n" + indent + "body, " + std::to_string(body.size()) + " bytes:";
    if (looksLikeText(body)) {
      for (size_t at = 0; at < body.size();) {
        size_t end = body.find('\n', at);
        end = end == std::string_view::npos ? body.size() : end + 1;
        out += "\n" + indent + "  " + escaped(body.substr(at, end - at));
        at = end;
      }
    } else {
      out += "\n" + indent + "  " + hexLines(body, indent + "  ");
    }
  }
  return out;
}

}  // namespace conversations
