/*
 * Speaks just enough HTTP over plain sockets to test a server, with the raw request text left to
 * the caller. exchange opens a connection, sends, and reads until the server closes; exchangeOn
 * reads a single reply from a connection it neither opens nor closes, so several can follow each
 * other. Both pass the head to parseHead and set ok last, so an early return leaves it false.
 */
#include "http_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <sstream>

namespace orvelin::httptest {

std::string HttpReply::header(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
  return {};
}

namespace {

// send may take part of the data, so the loop goes on from what was sent. MSG_NOSIGNAL turns a
// write to a closed peer into an error return instead of a SIGPIPE that would end the test
// process.
bool sendAll(int fd, const std::string& data) {
  for (std::size_t sent = 0; sent < data.size();) {
    const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Status line and headers of `raw` up to the blank line at `end`.
bool parseHead(const std::string& raw, std::size_t end, HttpReply& reply) {
  std::istringstream head(raw.substr(0, end));
  std::string line;
  std::getline(head, line);
  if (line.rfind("HTTP/1.1 ", 0) != 0 && line.rfind("HTTP/1.0 ", 0) != 0) return false;
  // The version and its space take nine characters, so in "HTTP/1.1 200 OK" the code is at 9 to
  // 11.
  reply.status = std::stoi(line.substr(9, 3));
  while (std::getline(head, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    // A value that is empty or all spaces finds npos and is erased whole.
    value.erase(0, value.find_first_not_of(' '));
    reply.headers.emplace_back(line.substr(0, colon), value);
  }
  return true;
}

}  // namespace

int connectTo(unsigned short port) { return connectTo("127.0.0.1", port); }

int connectTo(const std::string& address, unsigned short port) {
  sockaddr_storage addr{};
  socklen_t length = 0;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&addr);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&addr);
  if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    length = sizeof *v4;
  } else if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    length = sizeof *v6;
  } else {
    return -1;
  }
  const int fd = socket(addr.ss_family, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  timeval timeout{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  // at most 2 s to connect: a full listen queue drops the attempt instead
  fcntl(fd, F_SETFL, O_NONBLOCK);
  int failure = connect(fd, reinterpret_cast<sockaddr*>(&addr), length) == 0 ? 0 : errno;
  // The attempt is still under way: the socket turns writable when it ends, and SO_ERROR then
  // holds the outcome, 0 for connected.
  if (failure == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    socklen_t size = sizeof failure;
    if (poll(&p, 1, 2000) != 1 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &size) != 0) failure = ETIMEDOUT;
  }
  // Blocking again, so that later reads wait for data, up to the receive timeout.
  fcntl(fd, F_SETFL, 0);
  if (failure != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

HttpReply exchange(unsigned short port, const std::string& request) { return exchange("127.0.0.1", port, request); }

HttpReply exchange(const std::string& address, unsigned short port, const std::string& request) {
  HttpReply reply;
  const int fd = connectTo(address, port);
  if (fd < 0) return reply;
  sendAll(fd, request);
  std::string raw;
  char buffer[65536];
  for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) raw.append(buffer, static_cast<std::size_t>(n));
  close(fd);

  const std::size_t end = raw.find("\r\n\r\n");
  if (end == std::string::npos || !parseHead(raw, end, reply)) return reply;
  reply.body = raw.substr(end + 4);
  reply.ok = true;
  return reply;
}

HttpReply exchangeOn(int fd, const std::string& request) {
  HttpReply reply;
  // An empty request sends nothing, which lets a caller collect the replies to requests it
  // pipelined earlier.
  if (!sendAll(fd, request)) return reply;
  std::string raw;
  // One byte at a time, so that nothing past the blank line is taken from the socket: it may
  // belong to the body or the next reply.
  char c;
  while (raw.find("\r\n\r\n") == std::string::npos && recv(fd, &c, 1, 0) == 1) raw += c;
  if (raw.find("\r\n\r\n") == std::string::npos || !parseHead(raw, raw.size() - 4, reply)) return reply;
  const std::string length = reply.header("Content-Length");
  std::size_t left = length.empty() ? 0 : std::stoul(length);
  char buffer[65536];
  while (left > 0) {
    const ssize_t n = recv(fd, buffer, std::min(left, sizeof buffer), 0);
    if (n <= 0) return reply;
    reply.body.append(buffer, static_cast<std::size_t>(n));
    left -= static_cast<std::size_t>(n);
  }
  reply.ok = true;
  return reply;
}

bool closedWithin(int fd, int ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    // The wait shrinks as data arrives, since the deadline is fixed. It is held at 0 or more
    // because a negative timeout makes poll wait forever.
    if (poll(&p, 1, static_cast<int>(std::max<long>(0, left.count()))) <= 0) return false;
    char buffer[4096];
    const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno == ECONNRESET)) return true;
  }
}

std::string requestText(const std::string& method, const std::string& path, const std::string& host) {
  return method + " " + path + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
}

unsigned short freePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 asks the system to pick one, which getsockname then reads back.
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t size = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size);
  close(fd);
  return ntohs(addr.sin_port);
}

}  // namespace orvelin::httptest
