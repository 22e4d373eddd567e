#pragma once
// The in-process HTTP listener behind the content origin: bound to 127.0.0.1
// only, answers GET and HEAD whose Host header is the origin's, and hands each
// request to a ContentServer. Runs on the GLib main loop (libsoup); used by the
// window and by the headless content tool, so both serve identical bytes.
#include <memory>
#include <string>

namespace orvelin::content { class ContentServer; }

namespace orvelin::shell {

class ContentListener {
 public:
  // hostHeader: the accepted Host value, e.g. "orvelin.localhost:47815".
  ContentListener(const content::ContentServer& server, std::string hostHeader);
  ~ContentListener();
  // Binds 127.0.0.1:port. Returns false and fills error when it cannot.
  bool listen(unsigned short port, std::string& error);
  // The bound port (the one the system chose when listen was given 0).
  unsigned short port() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvelin::shell
