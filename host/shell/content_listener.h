#pragma once
// The in-process HTTP listener behind the content origin: bound to the
// loopback addresses the web view may use for the origin's host (127.0.0.1 and
// ::1), so no other program can answer the origin on either; answers GET and HEAD whose Host header is the origin's, and hands each
// request to a ContentServer. Runs on the GLib main loop (libsoup); used by the
// window and by the headless content tool, so both serve identical bytes.
//
// Any program on the machine can connect, so what one of them may hold is
// bounded (Limits); the listener accepts again as soon as descriptors are free.
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace orvelin::content { class ContentServer; }

namespace orvelin::shell {

class DocumentTokens;

class ContentListener {
 public:
  struct Limits {
    // Connections at once. At the limit a new one takes the place of the oldest
    // idle one (idle for 0.1 s at least), else of the oldest one still sending
    // its request (for 1 s at least); until then, and while every one is being
    // answered, new ones wait in the listen queue.
    std::size_t connections = 256;
    // A request's headers must have arrived this long after its first byte.
    std::chrono::milliseconds request{10000};
    // A connection without a request under way is closed after this long.
    std::chrono::milliseconds idle{30000};
    // An answer not written this long after it began closes its connection;
    // the answers of pipelined requests count as one. At the connection limit
    // an answer that has not moved for a moment gives its place to a newcomer.
    std::chrono::milliseconds write{10000};
    // Pipelined requests (sent before the previous answer went out) answered
    // in a row on one connection; the last of them closes it.
    unsigned pipelined = 16;
  };
  // Connections waiting to be accepted (the listen backlog; the system caps it
  // at net.core.somaxconn).
  static constexpr int kListenQueue = 4096;

  // Serves the server's origin (ContentServer::origin): its port, and its
  // authority as the one accepted Host value.
  explicit ContentListener(const content::ContentServer& server);
  ContentListener(const content::ContentServer& server, Limits limits);
  ~ContentListener();
  // 127.0.0.1 and ::1: the web view tries either for the origin's host.
  static const std::vector<std::string>& loopback();
  // Binds the origin's port on each address, so that nobody else can (no
  // address or port sharing). An address the machine does not have (::1 with
  // IPv6 switched off) is skipped; any other failure, or no address bound,
  // returns false and fills error ("[::1]:47815: Address already in use").
  bool listen(std::string& error, const std::vector<std::string>& addresses = loopback());
  // Whether the last listen failed because another socket holds an address.
  bool addressTaken() const;
  // Every document answered (200, text/html) carries a fresh token of
  // `tokens` in the kDocumentTokenHeader header; null: none (the default).
  void issueDocumentTokens(DocumentTokens* tokens);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvelin::shell
