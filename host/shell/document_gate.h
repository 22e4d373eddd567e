#pragma once
// Which top document may have the bridge: only one that our own content
// listener served. The listener puts a fresh one-time token on every document
// it answers (DocumentTokens::issue, header kDocumentTokenHeader); the shell
// shows a main-frame document only when its response carries a token still
// outstanding (spent on the way), and dispatches bridge calls only while the
// committed top document was one so shown. Engine-independent: a backend
// feeds it the main frame's responses and commits.
#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

namespace orvelin::shell {

inline constexpr const char* kDocumentTokenHeader = "Orvelin-Document";

// 128 bits from the system's random source, as 32 hex digits.
std::string randomToken();

// Used on one thread (the loop's): the listener and the shell share it.
class DocumentTokens {
 public:
  // Outstanding tokens kept; beyond that the oldest lapses (documents fetched
  // by someone other than the web view are never redeemed).
  static constexpr std::size_t kKept = 64;
  using Random = std::function<std::string()>;
  DocumentTokens();  // 128 bits from the system's random source
  explicit DocumentTokens(Random random);

  std::string issue();
  // True once for a token issued and neither redeemed nor lapsed.
  bool redeem(std::string_view token);

 private:
  Random random_;
  std::deque<std::string> outstanding_;  // oldest first
};

class DocumentGate {
 public:
  explicit DocumentGate(DocumentTokens& tokens) : tokens_(tokens) {}
  // The main frame's main-resource response for `uri` carrying `token` ("" when
  // it has none): whether it may become the top document.
  bool response(const std::string& uri, std::string_view token);
  // `uri` is now the top document (a new document, not a move within one).
  void committed(const std::string& uri);
  bool bridgeOpen() const { return open_; }

 private:
  DocumentTokens& tokens_;
  std::string accepted_;  // the document accepted last, until it commits
  bool open_ = false;
};

}  // namespace orvelin::shell
