// What one connection may cost the server: time to send a request, the size of
// a body however it is sent, the size of an answer however it is asked for.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "fixture.h"

namespace orvelin::bo::test {

namespace {

using Clock = std::chrono::steady_clock;

bool sendText(int fd, const std::string& text) {
  // MSG_NOSIGNAL makes a write to a closed connection fail instead of raising SIGPIPE, which would
  // end the test process. A partial send counts as failure too.
  return send(fd, text.data(), text.size(), MSG_NOSIGNAL) == ssize_t(text.size());
}

// `count` bytes of `fill` after `head`, gzip-compressed a piece at a time.
std::string gzip(const std::string& head, size_t count = 0, char fill = ' ') {
  z_stream z{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
  // format.
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
  std::string out, piece(64 * 1024, fill);
  char buf[64 * 1024];
  // Feeds one input and drains the output. A completely filled buffer means that deflate may hold
  // more, so it is called again until some room is left.
  auto pump = [&](const std::string& in, size_t size, int flush) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = uInt(size);
    do {
      z.next_out = reinterpret_cast<Bytef*>(buf);
      z.avail_out = sizeof buf;
      deflate(&z, flush);
      out.append(buf, sizeof buf - z.avail_out);
    } while (z.avail_out == 0);
  };
  pump(head, head.size(), Z_NO_FLUSH);
  // Reuses one 64 KiB piece, so 200 MiB takes 3200 rounds without ever being held in memory.
  for (size_t left = count; left > 0;) {
    size_t n = std::min(left, piece.size());
    pump(piece, n, Z_NO_FLUSH);
    left -= n;
  }
  // No new input: this flushes what deflate still holds and writes the trailer, without which the
  // stream would be incomplete.
  pump(piece, 0, Z_FINISH);
  deflateEnd(&z);
  return out;
}

// `body` in chunks of at most 64 KiB.
std::string chunked(const std::string& body) {
  std::string out;
  // Each chunk is its size in hex, a line break, the data and another line break. A full piece is
  // announced as "10000"; an empty body yields just the closing zero chunk.
  for (size_t at = 0; at < body.size(); at += 64 * 1024) {
    std::string piece = body.substr(at, 64 * 1024);
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
    out += size + piece + "\r\n";
  }
  return out + "0\r\n\r\n";
}

// The three digits follow the nine characters of "HTTP/1.1 ". Gives 0 when the server closed
// without a status line.
int statusOf(const Wire& w) { return w.bytes.rfind("HTTP/1.1 ", 0) == 0 ? std::stoi(w.bytes.substr(9, 3)) : 0; }

}  // namespace

// Leaves configure() alone, so these tests run with the fixture's default options.
class Limits : public Backoffice {};

// Clients that each send a header line every 200 ms (far inside the read
// timeout) finish no request; a signed-in scan is answered meanwhile.
TEST_F(Limits, TricklingConnectionsLeaveASignedInScanAnswered) {
  std::string t = token();
  std::vector<int> slow;
  // The head is never ended by a blank line, so each of the 40 requests stays unfinished. A failed
  // connect shows up as a failed send in the assertion.
  for (int i = 0; i < 40; ++i) {
    slow.push_back(connectTo(port_));
    ASSERT_TRUE(sendText(slow.back(), "GET /api/login/base HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
  }
  std::atomic<bool> scanned = false, gave_up = false;
  // Stops once the scan is answered or after 8 s. If the server could answer only after the slow
  // clients gave up, the time limit is reached first and gave_up records it.
  std::thread trickle([&] {
    auto until = Clock::now() + std::chrono::seconds(8);
    while (!scanned && Clock::now() < until) {
      for (int fd : slow) sendText(fd, "X-Slow: 1\r\n");
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    gave_up = !scanned;
  });
  // Gives the slow connections time to be taken up before the scan competes with them.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto start = Clock::now();
  Answer scan = get("service/goodsScan?value=6900000000069", t);
  std::printf("a scan beside 40 trickling connections: %.0f ms\n",
              std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  // Has to be set before the join, or the thread would run out its 8 s. The sockets are closed
  // after the join because the thread still writes to them.
  scanned = true;
  trickle.join();
  for (int fd : slow) close(fd);
  EXPECT_EQ(scan.state(), "success");
  EXPECT_FALSE(gave_up) << "the scan was answered only once the slow clients stopped";
}

class ShortRequestTime : public Backoffice {
 protected:
  // Short enough for the test to reach the limit quickly.
  void configure(Options& o) override { o.request_timeout_ms = 500; }
};

TEST_F(ShortRequestTime, ARequestStillArrivingAfterItsTimeIsCut) {
  int fd = connectTo(port_);
  ASSERT_TRUE(sendText(fd, "GET /api/login/base HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
  std::string reply;
  bool closed = false;
  auto start = Clock::now();
  // Sends a line at least about every 100 ms, so the connection is never idle for long and what
  // must end it is the limit on the whole request. The 50 rounds bound the wait to about 5 s.
  for (int i = 0; i < 50 && !closed; ++i) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) == 1) {
      char buf[4096];
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n > 0) reply.append(buf, size_t(n));
      // 0 is an orderly close and a negative result an error such as a reset; either one counts as
      // cut.
      closed = n <= 0;
    }
    // A failed send also shows that the connection is gone. The short circuit avoids writing once
    // it is known to be closed.
    closed = closed || !sendText(fd, "X-Slow: 1\r\n");
  }
  double took = std::chrono::duration<double>(Clock::now() - start).count();
  close(fd);
  EXPECT_TRUE(closed);
  EXPECT_LT(took, 3.0);
  EXPECT_EQ(reply.find(" 200 "), std::string::npos) << reply;
  EXPECT_EQ(get("login/base").state(), "success");
}

// Any number of header lines, sent as fast as they go: cut at 64 KiB.
TEST_F(Limits, ARequestHeadIsCutAt64KiB) {
  std::string lines;
  // About 60 KiB of header lines, which stays below the limit together with the request line. Sent
  // twice, they come to about 120 KiB and exceed it.
  for (int i = 0; lines.size() < 60 * 1024; ++i) lines += "X-Line-" + std::to_string(i) + ": 1\r\n";
  Wire fits = sendRaw(port_, "GET /api/login/base HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + lines + "\r\n");
  EXPECT_EQ(statusOf(fits), 200);
  Wire over = sendRaw(port_, "GET /api/login/base HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + lines +
                                  lines + "\r\n");
  EXPECT_TRUE(over.closed);
  // The exact status is left open, since the server may close without any answer, which statusOf
  // reports as 0.
  EXPECT_NE(statusOf(over), 200) << over.bytes.substr(0, 40);
}

// However a body comes, it counts against the same 2 MiB as it arrives.
TEST_F(Limits, BodiesCountAgainstTheLimitAsTheyArrive) {
  std::string t = token();
  // Signs in with an empty code, so the answer is a message about the 验证码. Finding that text shows
  // that the body was decoded and parsed.
  const std::string small = R"({"user": "demo", "pwd": "x", "code": "", "key": ""})";
  const std::string big = std::string(3 * 1024 * 1024, ' ');
  struct Case { std::string what, headers, body; int status; };
  std::vector<Case> cases = {
      {"plain", "Content-Length: " + std::to_string(small.size()), small, 200},
      {"plain, 3 MiB", "Content-Length: " + std::to_string(big.size()), big, 413},
      {"chunked", "Transfer-Encoding: chunked", chunked(small), 200},
      {"chunked, 3 MiB", "Transfer-Encoding: chunked", chunked(big), 413},
      {"gzip", "Content-Encoding: gzip\r\nContent-Length: " + std::to_string(gzip(small).size()), gzip(small), 200},
  };
  // 200 MiB of blanks after a JSON object, packed into about 200 KiB
  std::string bomb = gzip(small, 200u * 1024 * 1024);
  // About 200 KiB on the wire is far below 2 MiB, so only counting the unpacked bytes can refuse
  // it.
  cases.push_back({"gzip, 200 MiB unpacked", "Content-Encoding: gzip\r\nContent-Length: " + std::to_string(bomb.size()),
                   bomb, 413});
  // Without a Content-Length the size cannot be judged from the headers at all.
  cases.push_back({"gzip, chunked, 200 MiB unpacked", "Content-Encoding: gzip\r\nTransfer-Encoding: chunked",
                   chunked(bomb), 413});
  for (const Case& c : cases) {
    // "Connection: close" matters because sendRaw reads until the server closes; a connection kept
    // open would make it wait for its timeout.
    Wire w = sendRaw(port_, "POST /api/login/check HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                             "Content-Type: application/json\r\n" + c.headers + "\r\n\r\n" + c.body);
    EXPECT_EQ(statusOf(w), c.status) << c.what;
    if (c.status == 200) EXPECT_NE(w.bytes.find("验证码"), std::string::npos) << c.what;  // the body was read whole
  }
  EXPECT_EQ(get("login/base").state(), "success");
}

// "bytes=0-,0-,..." would send the whole answer once per range.
TEST_F(Limits, AnswersIgnoreRanges) {
  std::string t = token();
  std::string plain = get("service/goodsList?page=1&size=50", t).raw.body;
  ASSERT_FALSE(plain.empty());
  std::string many = "bytes=0-";
  // Gives 501 ranges, each of which covers the whole answer.
  for (int i = 0; i < 500; ++i) many += ",0-";
  for (const std::string& range : {std::string("bytes=0-9"), many}) {
    Wire w = sendRaw(port_, "GET /api/service/goodsList?page=1&size=50 HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                             "Connection: close\r\nAuthorization: Bearer " + t + "\r\nRange: " + range + "\r\n\r\n");
    // 200 and not 206: the Range header must have no effect, whether it asks for ten bytes or for
    // many copies.
    EXPECT_EQ(statusOf(w), 200) << range.substr(0, 20);
    auto at = w.bytes.find("\r\n\r\n");
    ASSERT_NE(at, std::string::npos);
    // The body starts after the four bytes of the blank line and must equal the answer to the same
    // query without a Range header.
    EXPECT_EQ(w.bytes.substr(at + 4), plain) << range.substr(0, 20);
  }
}

}  // namespace orvelin::bo::test
