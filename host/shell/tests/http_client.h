#pragma once
// A minimal HTTP/1.1 client over a loopback socket, for the tests of the
// content listener and of the content tool.
#include <string>
#include <utility>
#include <vector>

namespace orvelin::httptest {

struct HttpReply {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool ok = false;  // a whole reply was read
  std::string header(const std::string& name) const;  // "" when absent
};

// Sends `request` (the whole text) to 127.0.0.1:port and reads the reply
// until the server closes the connection.
HttpReply exchange(unsigned short port, const std::string& request);
// The same to address:port ("127.0.0.1", "::1").
HttpReply exchange(const std::string& address, unsigned short port, const std::string& request);

// A loopback socket connected within 2 s (10 s receive timeout), or -1.
int connectTo(unsigned short port);
int connectTo(const std::string& address, unsigned short port);

// Sends `request` on `fd` and reads one reply, its body by Content-Length; the
// connection stays open.
HttpReply exchangeOn(int fd, const std::string& request);

// Whether the server closes `fd` within `ms` milliseconds; what it sends
// meanwhile is read and dropped.
bool closedWithin(int fd, int ms);

// "<method> <path> HTTP/1.1" with the Host header and Connection: close.
std::string requestText(const std::string& method, const std::string& path, const std::string& host);

// A port that was free a moment ago.
unsigned short freePort();

}  // namespace orvelin::httptest
