// rogue-service: a service that misbehaves on purpose, for the tests and
// benchmarks that show what tarn-scan does when the other end is broken or
// hostile: answers of any size, a compressed answer that inflates without
// end, error bodies that try to forge log lines, bytes dripped one at a time,
// redirects. It speaks raw HTTP/1.1 over loopback sockets, since a well-behaved
// HTTP library will not send most of these. One mode per process.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

namespace {

// Printed to stderr with exit status 2 when the mode is unknown, or when a mode that needs ARG has
// none. Only forged-500 and record run without one.
constexpr const char* usage =
    "usage: rogue-service MODE [ARG]\n"
    "\n"
    "Listens on a free loopback port, prints \"listening on 127.0.0.1:PORT\" as its\n"
    "first line, and answers every request the same way (after reading it whole):\n"
    "  big-201 BYTES     201 {\"id\":7,\"pad\":[0,0,...]} of about BYTES bytes\n"
    "  big-200 BYTES     200 with BYTES bytes of job lines, as \"list BYTES\" prints\n"
    "  list BYTES        print that body on stdout and exit (to compare with)\n"
    "  gzip-bomb GIB     201, Content-Encoding gzip, inflating to GIB GiB of spaces\n"
    "  forged-500        500 whose body holds line breaks and a fake summary line\n"
    "  drip-body SECS    200 headers, then one body byte every SECS seconds\n"
    "  drip-headers SECS one byte of the status line and headers every SECS seconds\n"
    "  redirect URL      307 to URL\n"
    "  record            200 \"ok\"; prints \"received N bytes\" per connection\n";

// Keeps calling send until every byte is out, because one send may take only part of the string.
// MSG_NOSIGNAL makes a peer that has closed return an error instead of raising SIGPIPE, so a
// client hanging up ends that connection rather than the process. Any zero or negative return
// counts as failure.
bool sendAll(int fd, const std::string& s) {
  size_t off = 0;
  while (off < s.size()) {
    ssize_t n = ::send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
    if (n <= 0) return false;
    off += static_cast<size_t>(n);
  }
  return true;
}

// Reads one request: headers, then as many body bytes as Content-Length says.
// Returns the bytes read, or -1 when the client went away first.
long long readRequest(int fd) {
  std::string head;
  char buf[65536];
  long long total = 0;
  size_t end;
  // Reads until the empty line that ends the headers. Bytes that arrived past it in the same recv
  // are body bytes, counted below.
  while ((end = head.find("\r\n\r\n")) == std::string::npos) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return -1;
    head.append(buf, static_cast<size_t>(n));
    total += n;
  }
  long long length = 0;
  // Only these two spellings of the header name are matched, and when both appear the later one
  // wins. atoll skips leading spaces and stops at the first non-digit, so "Content-Length: 12\r\n"
  // gives 12.
  for (const char* name : {"\r\nContent-Length:", "\r\ncontent-length:"}) {
    if (auto at = head.find(name); at != std::string::npos) length = std::atoll(head.c_str() + at + std::strlen(name));
  }
  // Body bytes that came in with the headers: everything after the four-byte terminator. For
  // example, 100 bytes read with the terminator starting at offset 60 leaves 36 body bytes.
  long long have = static_cast<long long>(head.size() - end - 4);
  while (have < length) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return -1;
    have += n;
    total += n;
  }
  return total;
}

// The job lines of big-200 and list: the same bytes every time.
template <class F>
void jobLines(long long bytes, F&& out) {
  // Lines are gathered into chunks of at least 64 KiB before out sees them, and the last chunk is
  // cut so exactly bytes bytes go out in all. Each early line is 41 bytes, so with bytes 50 the
  // second line brings the chunk to 82, it is cut to 50 and the loop ends. A bytes of zero or less
  // sends nothing, and out returning false stops early.
  std::string chunk;
  for (long long id = 1; bytes > 0; ++id) {
    chunk += "{\"id\":" + std::to_string(id) + ",\"status\":\"pending\",\"game\":\"mtg\"}\n";
    if (chunk.size() >= 65536 || static_cast<long long>(chunk.size()) >= bytes) {
      if (static_cast<long long>(chunk.size()) > bytes) chunk.resize(static_cast<size_t>(bytes));
      bytes -= static_cast<long long>(chunk.size());
      if (!out(chunk)) return;
      chunk.clear();
    }
  }
}

bool answerBig201(int fd, long long bytes) {
  const std::string head = "{\"id\":7,\"pad\":[", tail = "0]}";
  // The space left after head and tail is filled with pairs of "0,"; an odd leftover byte is
  // dropped, and a too-small BYTES gives no pairs. head is 15 bytes and tail 3, so BYTES 1001
  // gives (1001 - 18) / 2 = 491 pairs and a Content-Length of 1000. The tail's 0 follows the last
  // comma, so the body stays valid JSON.
  long long pairs = std::max(0LL, (bytes - static_cast<long long>(head.size() + tail.size())) / 2);
  long long length = static_cast<long long>(head.size() + tail.size()) + 2 * pairs;
  if (!sendAll(fd, "HTTP/1.1 201 Created\r\nContent-Type: application/json\r\nContent-Length: " +
                       std::to_string(length) + "\r\n\r\n" + head))
    return false;
  std::string chunk;
  // A 64 KiB run of "0," built once; each send takes a prefix of 2*n bytes from it.
  for (int i = 0; i < 32768; ++i) chunk += "0,";
  while (pairs > 0) {
    long long n = std::min<long long>(pairs, 32768);
    if (!sendAll(fd, chunk.substr(0, static_cast<size_t>(2 * n)))) return false;
    pairs -= n;
  }
  return sendAll(fd, tail);
}

bool answerBig200(int fd, long long bytes) {
  if (!sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/x-ndjson\r\nContent-Length: " +
                       std::to_string(bytes) + "\r\n\r\n"))
    return false;
  bool ok = true;
  jobLines(bytes, [&](const std::string& s) { return ok = sendAll(fd, s); });
  return ok;
}

// gzip of GIB GiB of spaces, made as it goes: about a thousandth of its
// inflated size travels.
bool answerGzipBomb(int fd, long long gib) {
  if (!sendAll(fd, "HTTP/1.1 201 Created\r\nContent-Type: application/json\r\nContent-Encoding: gzip\r\n"
                   "Transfer-Encoding: chunked\r\n\r\n"))
    return false;
  z_stream z{};
  // windowBits 31 (15 plus 16) asks zlib for a gzip wrapper. Level 9 and memLevel 9 are the most
  // compression and memory zlib offers.
  if (deflateInit2(&z, 9, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  std::string in(1 << 20, ' ');
  // The brace appears only in the first block, because it is set back to a space after that block.
  in[0] = '{';  // not even JSON, once inflated
  std::string out(1 << 16, '\0');
  bool ok = true;
  // Each block is 1 MiB of input, so GIB GiB is GIB * 1024 blocks. The extra pass where b equals
  // blocks feeds no input and uses Z_FINISH to flush the gzip trailer.
  long long blocks = gib * 1024;
  for (long long b = 0; ok && b <= blocks; ++b) {
    z.next_in = reinterpret_cast<Bytef*>(in.data());
    z.avail_in = b < blocks ? static_cast<uInt>(in.size()) : 0;
    int flush = b < blocks ? Z_NO_FLUSH : Z_FINISH;
    // deflate is called again as long as it fills the whole output buffer, since a full buffer may
    // mean more output is waiting. Each nonempty output goes out as one chunk, preceded by its
    // length in hex.
    do {
      z.next_out = reinterpret_cast<Bytef*>(out.data());
      z.avail_out = static_cast<uInt>(out.size());
      deflate(&z, flush);
      size_t n = out.size() - z.avail_out;
      if (n > 0) {
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", n);
        ok = sendAll(fd, size + out.substr(0, n) + "\r\n");
      }
    } while (ok && z.avail_out == 0);
    in[0] = ' ';
  }
  deflateEnd(&z);
  // The zero-length chunk ends the chunked body.
  return ok && sendAll(fd, "0\r\n\r\n");
}

// Each byte goes out in its own send and is followed by the sleep, the last byte included. A
// 1000-byte body at 0.5 seconds therefore takes about 500 seconds.
bool drip(int fd, const std::string& bytes, double seconds) {
  for (char c : bytes) {
    if (!sendAll(fd, std::string(1, c))) return false;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Missing arguments become empty strings, which the checks below treat as absent.
  const std::string mode = argc > 1 ? argv[1] : "";
  const std::string arg = argc > 2 ? argv[2] : "";
  // list needs no socket. It prints exactly the bytes big-200 would send so a test can compare
  // them; atoll of a non-number gives 0 and prints nothing.
  if (mode == "list") {
    jobLines(std::atoll(arg.c_str()), [](const std::string& s) { return std::fwrite(s.data(), 1, s.size(), stdout) == s.size(); });
    return 0;
  }
  const bool known = mode == "big-201" || mode == "big-200" || mode == "gzip-bomb" || mode == "forged-500" ||
                     mode == "drip-body" || mode == "drip-headers" || mode == "redirect" || mode == "record";
  if (!known || (mode != "forged-500" && mode != "record" && arg.empty())) {
    std::cerr << usage;
    return 2;
  }

  int srv = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(srv, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // The port is left 0 by value-initialisation, so bind lets the kernel pick a free loopback port,
  // and getsockname reads the chosen port back into addr.
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(srv, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(srv, 16) != 0 ||
      ::getsockname(srv, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    std::perror("rogue-service");
    return 1;
  }
  // std::endl flushes, so a parent reading the pipe learns the port before accept blocks.
  std::cout << "listening on 127.0.0.1:" << ntohs(addr.sin_port) << std::endl;

  for (;;) {
    int fd = ::accept(srv, nullptr, nullptr);
    if (fd < 0) continue;
    // Requests on one connection are answered in turn until the client closes.
    long long received = 0;
    for (;;) {
      long long n = readRequest(fd);
      // A client that closes or fails ends only this connection; the outer loop goes on accepting
      // new ones.
      if (n < 0) break;
      received += n;
      bool ok = true;
      if (mode == "big-201") {
        ok = answerBig201(fd, std::atoll(arg.c_str()));
      } else if (mode == "big-200") {
        ok = answerBig200(fd, std::atoll(arg.c_str()));
      } else if (mode == "gzip-bomb") {
        ok = answerGzipBomb(fd, std::atoll(arg.c_str()));
      } else if (mode == "forged-500") {
        static const char forged[] =
            "boom\nuploaded=1 skipped=0 failed=0 ignored=0\nFAIL /scans/other.jpg: fake\x1b[2J\0tail";
        // sizeof forged counts the array's terminating NUL, so subtracting one keeps the embedded
        // \0 and "tail". Building the string from a plain C string would stop at that \0.
        const std::string body(forged, sizeof forged - 1);
        ok = sendAll(fd, "HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/plain\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n" + body);
      } else if (mode == "drip-body") {
        ok = sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 1000\r\n\r\n") &&
             drip(fd, std::string(1000, 'x'), std::atof(arg.c_str()));
      } else if (mode == "drip-headers") {
        std::string head = "HTTP/1.1 200 OK\r\n";
        // The hundred extra header lines make the head long, so dripping it takes many intervals.
        // The head has no closing empty line, so a client waiting for the end of the headers is
        // still waiting after the last byte.
        for (int i = 0; i < 100; ++i) head += "X-Drip-" + std::to_string(i) + ": y\r\n";
        ok = drip(fd, head, std::atof(arg.c_str()));
      } else if (mode == "redirect") {
        ok = sendAll(fd, "HTTP/1.1 307 Temporary Redirect\r\nLocation: " + arg + "\r\nContent-Length: 0\r\n\r\n");
      } else if (mode == "record") {
        ok = sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
      }
      // A failed send ends this connection.
      if (!ok) break;
    }
    // Printed once per connection, after the client has gone, with the byte count summed over
    // every request it sent.
    if (mode == "record") std::cout << "received " << received << " bytes" << std::endl;
    ::close(fd);
  }
}
