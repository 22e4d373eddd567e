/*
 * Checks the two text steps that turn a request path into a name for lookup: percent-decoding,
 * which may yield arbitrary bytes, and the repair of those bytes into valid UTF-8. Neither reports
 * an error: malformed escapes stay as they are, and ill-formed bytes become U+FFFD.
 */
#include <gtest/gtest.h>

#include "text.h"

using namespace orvelin::content;

namespace {
const std::string R = "\xEF\xBF\xBD";  // U+FFFD
}

TEST(PercentDecode, Cases) {
  EXPECT_EQ(percentDecode("/index%2Ehtml"), "/index.html");
  EXPECT_EQ(percentDecode("/index%2ehtml"), "/index.html");
  EXPECT_EQ(percentDecode("/a%20b%2Fc"), "/a b/c");
  EXPECT_EQ(percentDecode("%E5%8A%A0"), "\xE5\x8A\xA0");
  EXPECT_EQ(percentDecode("%"), "%");
  EXPECT_EQ(percentDecode("%4"), "%4");
  // A bad escape is copied and scanning goes on behind it, so the valid "%41" is still decoded.
  EXPECT_EQ(percentDecode("%zz%41"), "%zzA");
  EXPECT_EQ(percentDecode("%2541"), "%41");  // decoded once
  EXPECT_EQ(percentDecode("%00"), std::string(1, '\0'));
  EXPECT_EQ(percentDecode("+"), "+");
}

TEST(ValidUtf8, KeepsValidText) {
  // Includes U+0080, the smallest two-byte character, and U+FFFD itself, which is valid input.
  for (std::string s : {"", "abc", "\xE5\x8A\xA0\xE8\xBD\xBD", "\xF0\x9F\x98\x80", "\xC2\x80", "\xEF\xBF\xBD"})
    EXPECT_EQ(toValidUtf8(s), s);
}

// A cut-off but valid beginning counts as one part, so F0 9F 98 gives one replacement. After E0
// the byte 80 is not allowed, so E0 80 80 gives three.
TEST(ValidUtf8, ReplacesEachMaximalIllFormedPart) {
  EXPECT_EQ(toValidUtf8("a\xFF" "b"), "a" + R + "b");
  EXPECT_EQ(toValidUtf8("caf\xE9"), "caf" + R);                      // Latin-1 byte
  EXPECT_EQ(toValidUtf8("\xF0\x9F\x98"), R);                          // truncated: one replacement
  EXPECT_EQ(toValidUtf8("\xF0\x9F\x98" "x"), R + "x");
  EXPECT_EQ(toValidUtf8("\xE0\x80\x80"), R + R + R);                  // overlong
  EXPECT_EQ(toValidUtf8("\xED\xA0\x80"), R + R + R);                  // surrogate
  EXPECT_EQ(toValidUtf8("\xC0\xAF"), R + R);
  EXPECT_EQ(toValidUtf8("\xF4\x90\x80\x80"), R + R + R + R);          // beyond U+10FFFF
  EXPECT_EQ(toValidUtf8("\x80\x80"), R + R);
  EXPECT_EQ(toValidUtf8("\xE5\x8A" "\xE5\x8A\xA0"), R + "\xE5\x8A\xA0");
}
