/*
 * Checks how a media type is chosen from the first bytes of a body and the name of the asset. A
 * name ending in ".svg" decides at once; otherwise a known signature in the bytes wins, then the
 * extension, and at last text/html. The tests follow these stages, each with a table of cases run
 * through the same function.
 */
#include <gtest/gtest.h>

#include "media_type.h"

using orvelin::content::mediaType;

namespace {

// Builds a body from byte values, including zeros, which would end a plain literal when it is
// turned into a std::string. Taking int values lets callers write bytes above 0x7F without a
// narrowing error.
std::string bytes(std::initializer_list<int> b, std::string_view tail = "") {
  std::string s;
  for (int c : b) s.push_back(static_cast<char>(c));
  return s + std::string(tail);
}

struct Case {
  std::string body;
  std::string name;
  std::string_view expected;
};

}  // namespace

TEST(MediaType, ByContentSignature) {
  const std::string png = bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0x0D}, "IHDR");
  const std::string elf = bytes({0x7F, 'E', 'L', 'F', 2, 1, 1}) + std::string(64, '\0');
  // Bodies given as plain literals stop at their first zero byte, so the "wOF2" case is just four
  // bytes long and must still be recognized. The HTML cases show that leading white space and
  // letter case do not matter, and that a ".js" name does not outweigh the bytes.
  const Case cases[] = {
      {png, "static/img/login/bg.png", "image/png"},
      {png, "picture", "image/png"},  // the bytes decide, not the name
      {bytes({0xFF, 0xD8, 0xFF, 0xE0}), "a.jpg", "image/jpeg"},
      {"GIF89a\x01\x00", "a.gif", "image/gif"},
      {bytes({'R', 'I', 'F', 'F', 0x24, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8'}), "a.webp", "image/webp"},
      {bytes({0, 0, 1, 0, 1, 0, 16, 16}), "favicon.ico", "image/vnd.microsoft.icon"},
      {bytes({'B', 'M'}) + std::string(20, '\0'), "a.bmp", "image/bmp"},
      {"<!DOCTYPE html>\n<html lang=\"zh-cn\">", "console", "text/html"},
      {"\n  <!doctype HTML><html>", "static/js/missing.js", "text/html"},
      {"<html><body>", "a.txt", "text/html"},
      {"%PDF-1.7\n", "a.pdf", "application/pdf"},
      {bytes({'P', 'K', 3, 4, 20, 0}), "a.zip", "application/zip"},
      {bytes({0x1F, 0x8B, 0x08, 0}), "a.gz", "application/gzip"},
      {elf, "a.out", "application/x-executable"},
      {"MZ\x90\x00", "a.exe", "application/vnd.microsoft.portable-executable"},
      {bytes({0, 'a', 's', 'm', 1, 0, 0, 0}), "a.wasm", "application/wasm"},
      {"wOF2\x00\x01", "a.woff2", "application/font-woff"},
      {"<?xml version=\"1.0\"?>", "a.xml", "text/xml"},
  };
  for (const Case& c : cases) EXPECT_EQ(mediaType(c.body, c.name), c.expected) << c.name;
}

// The name is looked at before the bytes here: even a PNG signature or an HTML tag does not change
// the type of an ".svg" name.
TEST(MediaType, SvgIsNeverSniffed) {
  const std::string png = bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});
  EXPECT_EQ(mediaType(png, "a.svg"), "image/svg+xml");
  EXPECT_EQ(mediaType("<html>", "logo.svg"), "image/svg+xml");
  EXPECT_EQ(mediaType("<svg xmlns=\"http://www.w3.org/2000/svg\">", "logo.svg"), "image/svg+xml");
}

TEST(MediaType, ByTheNameWhenNoSignatureMatches) {
  // None of these bodies starts with a known signature, so the name has to decide. The extension
  // is whatever follows the last dot: "archive.tar.js" gives "js", while "dir.js/file" gives
  // "js/file", which is not in the table and ends as text/html. An empty body is valid input and
  // is typed by its name too.
  const Case cases[] = {
      {"a{}", "static/css/index-1.css", "text/css"},
      {"a{}", "x.less", "text/css"},
      {"a{}", "x.sass", "text/css"},
      {"a{}", "x.styl", "text/css"},
      {"a,b", "x.csv", "text/csv"},
      {"hello", "page.html", "text/html"},
      {"not an icon", "favicon.ico", "image/vnd.microsoft.icon"},
      {"export{}", "static/js/index-DEedi5PS.js", "text/javascript"},
      {";", "static/js/one.js", "text/javascript"},
      {"", "static/js/empty.js", "text/javascript"},
      {"export{}", "x.mjs", "text/javascript"},
      {"{}", "x.json", "application/json"},
      {"{}", "x.jsonld", "application/ld+json"},
      {"data", "x.mp4", "video/mp4"},
      {"data", "x.bin", "application/octet-stream"},
      {"data", "x.rtf", "application/rtf"},
      {"data", "x.svg", "image/svg+xml"},
      {"data", "x.txt", "text/plain"},
      {"data", "console", "text/html"},           // no "."
      {"data", "x.unknown", "text/html"},
      {"data", "x.JS", "text/html"},              // the table is exact
      {"data", "archive.tar.js", "text/javascript"},  // only the last part counts
      {"data", "dir.js/file", "text/html"},
  };
  for (const Case& c : cases) EXPECT_EQ(mediaType(c.body, c.name), c.expected) << c.name;
}
