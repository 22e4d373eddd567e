/*
 * Feeds short HTML strings to markPage and checks its two results, the marked page and the
 * collected script texts. Most page checks compare the whole string, so a byte changed outside the
 * nonce attribute fails as well.
 */
#include <gtest/gtest.h>

#include "html_marker.h"

using orvelin::assets::markPage;

// The module script has a root-relative source, so it gets no token, yet its empty text is still
// collected for hashing.
TEST(HtmlMarker, ViteStartDocument) {
  const std::string html =
      "<!DOCTYPE html>\n<html lang=\"zh-cn\">\n<head>\n<meta charset=\"UTF-8\" />\n"
      "<style>\n  body { margin: 0 }\n</style>\n"
      "<script type=\"module\" crossorigin src=\"/static/js/index-DEedi5PS.js\"></script>\n"
      "<link rel=\"modulepreload\" crossorigin href=\"/static/js/vue-Bx1.js\">\n"
      "<link rel=\"stylesheet\" crossorigin href=\"/static/css/index-Cx.css\">\n"
      "</head>\n<body><div id=\"app\"></div></body>\n</html>\n";
  const auto page = markPage(html);
  std::string expected = html;
  expected.replace(expected.find("<style>"), 7, "<style nonce=\"__STYLE_NONCE__\">");
  EXPECT_EQ(page.html, expected);
  ASSERT_EQ(page.scriptTexts.size(), 1u);
  EXPECT_EQ(page.scriptTexts[0], "");
}

// The choice depends on whether the src value starts with "http", whatever its quoting. The last
// two sources start with a slash and stay unmarked, but all four elements add a text.
TEST(HtmlMarker, AbsoluteScriptSourcesGetTheScriptToken) {
  const auto page = markPage(
      "<script src=\"https://cdn.example/x.js\"></script>"
      "<script src='http://cdn.example/y.js'></script>"
      "<script src=//cdn.example/z.js></script>"
      "<script src=\"/static/js/a.js\"></script>");
  EXPECT_EQ(page.html,
            "<script nonce=\"__SCRIPT_NONCE__\" src=\"https://cdn.example/x.js\"></script>"
            "<script nonce=\"__SCRIPT_NONCE__\" src='http://cdn.example/y.js'></script>"
            "<script src=//cdn.example/z.js></script>"
            "<script src=\"/static/js/a.js\"></script>");
  EXPECT_EQ(page.scriptTexts.size(), 4u);
}

// "</scripts>" does not end the element, because the name must be followed by a space, a slash or
// ">". "</script >" and "</SCRIPT>" both do.
TEST(HtmlMarker, InlineScriptTextIsCollectedVerbatim) {
  const auto page = markPage("<SCRIPT>let a = '<b>' + \"</scripts>\";\r\nrun();</script ><p>x</p><script>2</SCRIPT>");
  ASSERT_EQ(page.scriptTexts.size(), 2u);
  EXPECT_EQ(page.scriptTexts[0], "let a = '<b>' + \"</scripts>\";\nrun();");  // CR LF reaches the page as LF
  EXPECT_EQ(page.scriptTexts[1], "2");
}

// Comments are skipped up to "-->", and title and textarea content up to their end tags. The style
// inside svg is marked because the scan does not look at nesting.
TEST(HtmlMarker, StylesEverywhereButNotInCommentsOrText) {
  const auto page = markPage(
      "<!-- <style>a{}</style> <script>x()</script> -->"
      "<title><style></title>"
      "<textarea><script>no()</script></textarea>"
      "<STYLE media=\"print\">p{}</STYLE>"
      "<body><svg><style>c{}</style></svg></body>");
  EXPECT_EQ(page.html,
            "<!-- <style>a{}</style> <script>x()</script> -->"
            "<title><style></title>"
            "<textarea><script>no()</script></textarea>"
            "<STYLE nonce=\"__STYLE_NONCE__\" media=\"print\">p{}</STYLE>"
            "<body><svg><style nonce=\"__STYLE_NONCE__\">c{}</style></svg></body>");
  EXPECT_TRUE(page.scriptTexts.empty());
}

TEST(HtmlMarker, StyleTextIsNotParsedAsMarkup) {
  const auto page = markPage("<style>a::after{content:\"<script>\"}</style><script>1</script>");
  ASSERT_EQ(page.scriptTexts.size(), 1u);
  // If the style text were scanned as markup, the script would begin inside the CSS string and
  // this text would be "\"}</style><script>1". The count would still be 1, so the text has to be
  // compared.
  EXPECT_EQ(page.scriptTexts[0], "1");
}

// Anything left open runs to the end of the input. In "<style" the name ends there, so the
// attribute is appended; the unclosed quote still yields the value "http", which is enough for the
// script token. A "<" before a space is plain text.
TEST(HtmlMarker, UnterminatedMarkupDoesNotOverrun) {
  EXPECT_EQ(markPage("<script>never closed").scriptTexts, std::vector<std::string>{"never closed"});
  EXPECT_EQ(markPage("<style").html, "<style nonce=\"__STYLE_NONCE__\"");
  EXPECT_EQ(markPage("a < b <!-- x").html, "a < b <!-- x");
  EXPECT_EQ(markPage("<script src=\"http").html, "<script nonce=\"__SCRIPT_NONCE__\" src=\"http");
}

// The replaced range runs from the attribute's name to the end of its value, matched in any case,
// and the neighbouring attributes stay. The first line shows that marking an already marked page
// changes nothing.
TEST(HtmlMarker, AnExistingNonceAttributeIsReplacedNotDoubled) {
  EXPECT_EQ(markPage("<style nonce=\"__STYLE_NONCE__\">a{}</style>").html, "<style nonce=\"__STYLE_NONCE__\">a{}</style>");
  EXPECT_EQ(markPage("<style media=all NONCE='abc' id=x>a{}</style>").html,
            "<style media=all nonce=\"__STYLE_NONCE__\" id=x>a{}</style>");
  EXPECT_EQ(markPage("<style nonce>a{}</style>").html, "<style nonce=\"__STYLE_NONCE__\">a{}</style>");
  EXPECT_EQ(markPage("<script nonce=1 src=\"https://x/y.js\"></script>").html,
            "<script nonce=\"__SCRIPT_NONCE__\" src=\"https://x/y.js\"></script>");
  // Relative scripts keep what they have.
  EXPECT_EQ(markPage("<script nonce=1 src=\"/y.js\"></script>").html, "<script nonce=1 src=\"/y.js\"></script>");
}
