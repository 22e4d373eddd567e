/*
 * Tests the one-time tokens and the gate that decides from them whether the bridge is open. A
 * token is issued, comes back with a response, and is spent when the gate accepts that response;
 * the commit that follows opens the bridge only if it is for the accepted address. The table
 * replays such sequences step by step, checking the bridge after each one.
 */
#include "document_gate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace orvelin::shell;

namespace {

// Tokens "t1", "t2", ... so the cases can name them.
DocumentTokens counted() {
  // The count lives inside the lambda, so each DocumentTokens made here starts again at t1.
  return DocumentTokens([n = 0]() mutable { return "t" + std::to_string(++n); });
}

TEST(DocumentTokens, EachTokenIsRedeemedOnceAndTheOldestLapse) {
  auto tokens = counted();
  EXPECT_EQ(tokens.issue(), "t1");
  EXPECT_EQ(tokens.issue(), "t2");
  EXPECT_FALSE(tokens.redeem(""));
  EXPECT_FALSE(tokens.redeem("t3"));  // not issued yet
  EXPECT_TRUE(tokens.redeem("t2"));
  EXPECT_FALSE(tokens.redeem("t2"));  // spent
  EXPECT_TRUE(tokens.redeem("t1"));   // order does not matter
  // One more than kKept, so just the oldest falls out: if kKept were 8, this would issue t3 to t11
  // and leave t4 to t11, whose two ends are checked below.
  for (std::size_t i = 0; i < DocumentTokens::kKept + 1; ++i) tokens.issue();  // t3 .. t(3+kKept)
  EXPECT_FALSE(tokens.redeem("t3"));  // lapsed
  EXPECT_TRUE(tokens.redeem("t4"));
  EXPECT_TRUE(tokens.redeem("t" + std::to_string(3 + DocumentTokens::kKept)));
}

TEST(DocumentTokens, TheSystemsTokensAreLongAndFresh) {
  DocumentTokens tokens;
  const std::string a = tokens.issue(), b = tokens.issue();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
}

// One step of the main frame: a response (with the token it carries) or a commit.
struct Step {
  enum { Response, Commit } kind;
  std::string uri;
  std::string token;  // Response only
  bool expected;      // Response: shown; Commit: the bridge open afterwards
};

struct GateCase {
  const char* name;
  int issued;  // tokens t1..tN handed out by the listener first
  std::vector<Step> steps;
};

// Both share one origin and differ in path alone, so a case that swaps them shows that the gate
// compares more than the origin.
constexpr const char* kStart = "http://orvelin.localhost:47815/index.html";
constexpr const char* kOther = "http://orvelin.localhost:47815/other.html";

TEST(DocumentGate, OnlyDocumentsOurListenerServedOpenTheBridge) {
  const GateCase cases[] = {
      {"nothing committed yet", 0, {}},
      {"our document", 1, {{Step::Response, kStart, "t1", true}, {Step::Commit, kStart, "", true}}},
      {"the fragment differs between response and commit", 1,
       {{Step::Response, kStart, "t1", true}, {Step::Commit, std::string(kStart) + "#/console", "", true}}},
      {"a document without a token (another server at the origin)", 1,
       {{Step::Response, kStart, "", false}, {Step::Commit, kStart, "", false}}},
      {"a made-up token", 1, {{Step::Response, kStart, "guess", false}, {Step::Commit, kStart, "", false}}},
      {"a token used twice", 1,
       {{Step::Response, kStart, "t1", true}, {Step::Commit, kStart, "", true},
        {Step::Response, kStart, "t1", false}, {Step::Commit, kStart, "", false}}},
      {"a commit that no accepted response announced", 1,
       {{Step::Response, kStart, "t1", true}, {Step::Commit, kStart, "", true}, {Step::Commit, "about:blank", "", false}}},
      {"an accepted response replaced by a refused one before it committed", 1,
       {{Step::Response, kStart, "t1", true}, {Step::Response, kOther, "", false}, {Step::Commit, kOther, "", false}}},
      {"a commit of another address than the accepted response", 1,
       {{Step::Response, kStart, "t1", true}, {Step::Commit, kOther, "", false}}},
      {"a refused load leaves the shown document as it was", 2,
       {{Step::Response, kStart, "t1", true}, {Step::Commit, kStart, "", true}, {Step::Response, kStart, "", false},
        {Step::Response, kStart, "t2", true}, {Step::Commit, kStart, "", true}}},
  };
  for (const auto& c : cases) {
    // New tokens and a new gate for each case, as the steps name tokens from t1 and must not
    // inherit an open bridge.
    auto tokens = counted();
    for (int i = 0; i < c.issued; ++i) tokens.issue();
    DocumentGate gate(tokens);
    // The bridge state expected so far. Just a commit changes it: a response, accepted or refused,
    // must leave bridgeOpen as the previous commit left it, false before the first.
    bool open = false;
    int n = 0;
    for (const auto& step : c.steps) {
      ++n;
      if (step.kind == Step::Response) {
        EXPECT_EQ(gate.response(step.uri, step.token), step.expected) << c.name << ", step " << n;
      } else {
        gate.committed(step.uri);
        open = step.expected;
      }
      EXPECT_EQ(gate.bridgeOpen(), open) << c.name << ", step " << n;
    }
  }
}

}  // namespace
