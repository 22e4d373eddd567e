// The content listener under a local flood, on loopback, each scenario bounded
// to 60 s; prints figures and asserts nothing.
//   orvelin-listener-load
// - a burst of 2,000 connections, each asking for the start document;
// - one request beside 1,000 idle connections, and after they are closed;
// - one request beside 300 connections that send a header line every 2 s;
// - the window's loads (the entry script on a fresh connection, every 250 ms)
//   beside 300 connections with a 4 KiB receive buffer that each send 20
//   requests for the entry script at once and read nothing, renewed every 29 s.
#include <fcntl.h>
#include <glib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "asset_table.h"
#include "content_listener.h"
#include "content_server.h"
#include "page_security.h"

using namespace orvelin;
using Clock = std::chrono::steady_clock;

namespace {

// Runs the listener on a GLib loop in its own thread while the main thread plays the clients over
// non-blocking sockets. openTo starts connections, answerAll drives a set of them through sending
// and reading with poll, and oneRequest times a single one beside whatever load main has set up.
// The listener must be listening before the loop thread starts, and each scenario closes its
// sockets before the next begins.
constexpr auto kBound = std::chrono::seconds(60);

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// receiveBuffer: bytes, 0 for the system's own
int openTo(unsigned short port, int receiveBuffer = 0) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  if (receiveBuffer) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  return fd;
}

// Sends `request` on each of `fds` and reads until the server closes; the number
// answered with a 200 by the deadline.
int answerAll(std::vector<int>& fds, const std::string& request, Clock::time_point deadline) {
  struct State {
    std::size_t sent = 0;
    std::string head;
    bool done = false;
  };
  std::vector<State> state(fds.size());
  int answered = 0;
  std::size_t left = fds.size();
  while (left > 0 && Clock::now() < deadline) {
    std::vector<pollfd> polls;
    // Finished connections are left out of polls, so which maps a poll index back to its
    // connection: if fds[0] is done, polls[0] belongs to fds[1].
    std::vector<std::size_t> which;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (state[i].done) continue;
      // Waiting for POLLOUT covers both the pending connect and a partly sent request; reading
      // starts once the whole request is out.
      polls.push_back({fds[i], static_cast<short>(state[i].sent < request.size() ? POLLOUT : POLLIN), 0});
      which.push_back(i);
    }
    // The 100 ms timeout lets the loop check the deadline again even when no socket stirs.
    if (poll(polls.data(), polls.size(), 100) <= 0) continue;
    for (std::size_t k = 0; k < polls.size(); ++k) {
      if (!polls[k].revents) continue;
      State& s = state[which[k]];
      const int fd = fds[which[k]];
      if (s.sent < request.size()) {
        // Without MSG_NOSIGNAL, sending to a connection the server has closed would raise SIGPIPE
        // and end the process.
        const ssize_t n = send(fd, request.data() + s.sent, request.size() - s.sent, MSG_NOSIGNAL);
        if (n > 0) s.sent += static_cast<std::size_t>(n);
        else if (errno != EAGAIN && errno != EINPROGRESS) s.done = true, --left;
        continue;
      }
      char buffer[65536];
      const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n > 0) {
        // Only the start of the answer is kept, enough for the 12 characters of the status check
        // even if they arrive in pieces; the rest is read and dropped.
        if (s.head.size() < 16) s.head.append(buffer, static_cast<std::size_t>(std::min<ssize_t>(n, 16)));
      } else if (n == 0 || errno != EAGAIN) {
        // An answer counts only when the connection ends, so the time covers the whole body and
        // not just the status line.
        s.done = true;
        --left;
        answered += s.head.rfind("HTTP/1.1 200", 0) == 0;
      }
    }
  }
  return answered;
}

// One request on a fresh connection: milliseconds to the whole answer, or -1.
double oneRequest(unsigned short port, const std::string& request) {
  const auto start = Clock::now();
  std::vector<int> fds{openTo(port)};
  const int answered = answerAll(fds, request, start + kBound);
  close(fds[0]);
  return answered == 1 ? msSince(start) : -1;
}

// Connected with a 4 KiB receive buffer, `requests` sent at once, nothing read.
std::vector<int> openNonReaders(unsigned short port, int count, const std::string& requests) {
  std::vector<int> fds;
  for (int i = 0; i < count; ++i) fds.push_back(openTo(port, 4096));
  for (int fd : fds) {
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, 2000) == 1) send(fd, requests.data(), requests.size(), MSG_NOSIGNAL);
  }
  return fds;
}

// Connections the listener has ended (a reset or its end), without reading them.
int endedOf(const std::vector<int>& fds) {
  int ended = 0;
  for (int fd : fds) {
    pollfd p{fd, POLLRDHUP, 0};
    ended += poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLRDHUP));
  }
  return ended;
}

double percentile(std::vector<double> values, double share) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, std::size_t(share * double(values.size())))];
}

std::vector<int> openMany(unsigned short port, int count) {
  std::vector<int> fds;
  for (int i = 0; i < count; ++i) fds.push_back(openTo(port));
  // Waits up to 2 s per socket for it to become writable, so the load is in place before the
  // caller measures beside it.
  for (int fd : fds) {
    pollfd p{fd, POLLOUT, 0};
    poll(&p, 1, 2000);
  }
  return fds;
}

}  // namespace

int main() {
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;  // the clients' descriptors are this process's too
  setrlimit(RLIMIT_NOFILE, &files);

  const unsigned short port = 47900;
  content::ContentServer server(content::AssetTable::compiled(), std::string(content::kBasePolicy),
                                content::ContentOrigin{.port = port});
  const std::string host = server.origin().authority();
  shell::ContentListener listener(server);
  std::string error;
  if (!listener.listen(error)) {
    std::fprintf(stderr, "cannot listen on %u: %s\n", port, error.c_str());
    return 1;
  }
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  std::thread serving([loop] { g_main_loop_run(loop); });
  const std::string request = "GET / HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";

  {
    constexpr int kBurst = 2000;
    const auto start = Clock::now();
    std::vector<int> fds;
    for (int i = 0; i < kBurst; ++i) fds.push_back(openTo(port));
    const int answered = answerAll(fds, request, start + kBound);
    std::printf("burst of %d connections: %d answered in %.0f ms\n", kBurst, answered, msSince(start));
    for (int fd : fds) close(fd);
  }
  {
    std::vector<int> idle = openMany(port, 1000);
    std::printf("beside 1000 idle connections: one request answered in %.1f ms\n", oneRequest(port, request));
    for (int fd : idle) close(fd);
    std::printf("after they were closed: one request answered in %.1f ms\n", oneRequest(port, request));
  }
  {
    std::vector<int> slow = openMany(port, 300);
    std::atomic<bool> stop = false;
    std::thread trickle([&] {
      for (int line = 0; !stop; ++line) {
        const std::string text = line == 0 ? "GET / HTTP/1.1\r\nHost: " + host + "\r\n" : "X-Slow: 1\r\n";
        for (int fd : slow) send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        for (int i = 0; i < 20 && !stop; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::printf("beside 300 connections sending a header line every 2 s: one request answered in %.1f ms\n",
                oneRequest(port, request));
    stop = true;
    trickle.join();
    for (int fd : slow) close(fd);
  }
  {
    // the entry script, as the start document names it
    const content::ContentResponse start = server.answer({.method = "GET", .path = "/"});
    std::smatch found;
    const std::string entry = std::regex_search(start.body, found, std::regex("src=\"\\.(/static/js/index-[^\"]+\\.js)\""))
                                  ? found[1].str() : "/";
    std::string pipelined;
    for (int i = 0; i < 20; ++i) pipelined += "GET " + entry + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
    const std::string load = "GET " + entry + " HTTP/1.1\r\nHost: " + host +
                             "\r\nAccept-Encoding: gzip, deflate, br\r\nConnection: close\r\n\r\n";
    const auto begin = Clock::now();
    std::vector<int> flood = openNonReaders(port, 300, pipelined);
    auto renewal = begin + std::chrono::seconds(29);
    std::vector<double> loads;
    int failed = 0, ended = 0;
    while (Clock::now() < begin + std::chrono::seconds(60)) {
      if (Clock::now() >= renewal) {
        ended += endedOf(flood);
        for (int fd : flood) close(fd);
        flood = openNonReaders(port, 300, pipelined);
        renewal += std::chrono::seconds(29);
      }
      const double took = oneRequest(port, load);
      if (took < 0) ++failed;
      else loads.push_back(took);
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    ended += endedOf(flood);
    for (int fd : flood) close(fd);
    std::printf("beside 300 connections pipelining 20 requests for %s into a 4 KiB receive buffer, renewed every 29 s, "
                "for 60 s: %zu loads of it, p50 %.1f ms, p95 %.1f ms, max %.1f ms, %ld over 1 s, %d unanswered; "
                "%d of %d flood connections ended by the listener\n",
                entry.c_str(), loads.size(), percentile(loads, 0.5), percentile(loads, 0.95), percentile(loads, 1.0),
                long(std::count_if(loads.begin(), loads.end(), [](double ms) { return ms > 1000; })), failed, ended, 900);
  }
  g_main_loop_quit(loop);
  serving.join();
  g_main_loop_unref(loop);
  return 0;
}
