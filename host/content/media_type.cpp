/*
 * Chooses a media type from a body's bytes and, failing that, from the ending of its name.
 * mediaType() runs the body through an ordered table of signature tests, which check the length
 * before reading, and turns to the name table when no test matches or the name ends in ".svg". The
 * returned views refer to string literals, so they stay valid after the body and the name are
 * gone. No state is kept between calls, and an unknown body with an unknown name ends as
 * "text/html".
 */
#include "media_type.h"

#include <array>
#include <cctype>
#include <initializer_list>

namespace orvelin::content {

namespace {

using Bytes = std::string_view;

// The cast matters where char is signed: a 0xFF in the body would otherwise read as -1 and never
// equal the 0xFF of a signature. There is no range check, so callers test the size first.
unsigned char at(Bytes b, std::size_t i) { return static_cast<unsigned char>(b[i]); }

// b holds `magic` at `offset`; 0x100 in magic matches any byte.
bool hasAt(Bytes b, std::size_t offset, std::initializer_list<int> magic) {
  if (b.size() < offset + magic.size()) return false;
  std::size_t i = offset;
  for (int m : magic) {
    // A wildcard still uses up its position: in the "image/x-canon-cr2" pattern four of them skip
    // bytes 4 to 7, so 'C' and 'R' are compared with bytes 8 and 9.
    if (m != 0x100 && at(b, i) != m) return false;
    ++i;
  }
  return true;
}
bool hasText(Bytes b, std::size_t offset, std::string_view text) {
  // The size test has to stay first, because substr throws when the offset lies past the end. The
  // comparison goes by length, so a text may hold a NUL byte if its view is made with an explicit
  // length, as the 16-byte SQLite signature is.
  return b.size() >= offset + text.size() && b.substr(offset, text.size()) == text;
}

// One above the largest byte value, so it cannot collide with a real byte; patterns are lists of
// int to have room for it.
constexpr int ANY = 0x100;

// ISO base media files (MP4 family): a "ftyp" box naming a brand.
bool isFtypBrand(Bytes b, std::initializer_list<std::string_view> brands) {
  // The box type fills bytes 4 to 7 and the main brand bytes 8 to 11, hence the minimum of 12. The
  // compatible brands further on are not looked at, so a file is classed by its main brand alone.
  if (!hasText(b, 4, "ftyp") || b.size() < 12) return false;
  for (std::string_view brand : brands)
    if (hasText(b, 8, brand)) return true;
  return false;
}

// Adding "M4V ", "M4A " or "qt  " here would hide the later rows that give those brands their own
// types, since this test runs before them.
bool isMp4(Bytes b) {
  return isFtypBrand(b, {"avc1", "dash", "iso2", "iso3", "iso4", "iso5", "iso6", "isom", "mmp4", "mp41", "mp42",
                         "mp4v", "mp71", "MSNV", "NDAS", "NDSC", "NSDC", "NDSH", "NDSM", "NDSP", "NDSS", "NDXC",
                         "NDXH", "NDXM", "NDXP", "NDXS", "F4V ", "F4P "});
}

// The mark sits well inside the header, so a body needs at least 257 + 5 = 262 bytes to match.
bool isTar(Bytes b) { return hasText(b, 257, "ustar"); }

// An HTML document: after leading white space, one of the tags that start
// HTML documents, case-insensitively, followed by a blank or ">".
bool isHtml(Bytes b) {
  // Entries must be in upper case, because just the body's letters are converted before comparing;
  // a lower-case letter here would never match.
  static constexpr std::array<std::string_view, 17> kOpeners = {
      "<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE",
      "<A", "<STYLE", "<TITLE", "<B", "<BODY", "<BR", "<P", "<!--"};
  std::size_t i = 0;
  while (i < b.size() && (b[i] == ' ' || b[i] == '\t' || b[i] == '\n' || b[i] == '\r' || b[i] == '\f')) ++i;
  Bytes rest = b.substr(i);
  for (std::string_view opener : kOpeners) {
    // One byte more than the tag is needed, since the byte after it is read below: "<p" alone is
    // no match, "<p>" is.
    if (rest.size() <= opener.size()) continue;
    bool same = true;
    for (std::size_t k = 0; k < opener.size() && same; ++k)
      same = std::toupper(static_cast<unsigned char>(rest[k])) == static_cast<unsigned char>(opener[k]);
    // The following byte keeps short tags from matching longer ones: for "<body>", "<B" fails on
    // the "o" and "<BODY" then succeeds on ">". A line break after the tag does not count.
    if (same && (rest[opener.size()] == ' ' || rest[opener.size()] == '>')) return true;
  }
  return false;
}

struct Signature {
  // A plain function pointer, so a test is a function or a lambda without captures. It must cope
  // with a body of any length, an empty one included.
  bool (*matches)(Bytes);
  // Must not be empty, because sniffMediaType() returns an empty view for no match.
  std::string_view mediaType;
};

// Checked in order; the first match wins. Executables, images, video, audio,
// fonts, documents and archives, then markup.
constexpr Signature kSignatures[] = {
    {[](Bytes b) { return hasAt(b, 0, {0x00, 0x61, 0x73, 0x6D, 0x01, 0x00, 0x00, 0x00}); }, "application/wasm"},
    {[](Bytes b) { return b.size() > 52 && hasAt(b, 0, {0x7F, 'E', 'L', 'F'}); }, "application/x-executable"},
    {[](Bytes b) { return hasAt(b, 0, {'M', 'Z'}); }, "application/vnd.microsoft.portable-executable"},
    {[](Bytes b) { return hasAt(b, 0, {0xCA, 0xFE, 0xBA, 0xBE}); }, "application/java"},
    {[](Bytes b) { return hasAt(b, 0, {'B', 'C', 0xC0, 0xDE}); }, "application/x-llvm"},
    {[](Bytes b) { return hasAt(b, 0, {0xFF, 0xD8, 0xFF}); }, "image/jpeg"},
    {[](Bytes b) { return hasAt(b, 0, {0x00, 0x00, 0x00, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A}); },
     "image/jp2"},
    {[](Bytes b) { return hasAt(b, 0, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}); }, "image/png"},
    {[](Bytes b) { return hasText(b, 0, "GIF87a") || hasText(b, 0, "GIF89a"); }, "image/gif"},
    {[](Bytes b) { return hasText(b, 0, "RIFF") && hasText(b, 8, "WEBP"); }, "image/webp"},
    {[](Bytes b) { return hasAt(b, 0, {'I', 'I', 0x2A, 0x00, ANY, ANY, ANY, ANY, 'C', 'R'}); }, "image/x-canon-cr2"},
    {[](Bytes b) { return hasAt(b, 0, {'I', 'I', 0x2A, 0x00}) || hasAt(b, 0, {'M', 'M', 0x00, 0x2A}); },
     "image/tiff"},
    {[](Bytes b) { return hasAt(b, 0, {'B', 'M'}) && b.size() > 14; }, "image/bmp"},
    {[](Bytes b) { return hasAt(b, 0, {'I', 'I', 0xBC}); }, "image/vnd.ms-photo"},
    {[](Bytes b) { return hasText(b, 0, "8BPS"); }, "image/vnd.adobe.photoshop"},
    {[](Bytes b) { return hasAt(b, 0, {0x00, 0x00, 0x01, 0x00}); }, "image/vnd.microsoft.icon"},
    {[](Bytes b) { return isFtypBrand(b, {"heic", "heix", "mif1", "msf1", "heim", "heis", "hevc", "hevx"}); },
     "image/heif"},
    {[](Bytes b) { return isFtypBrand(b, {"avif", "avis"}); }, "image/avif"},
    {[](Bytes b) { return hasAt(b, 0, {0xFF, 0x0A}) ||
                          hasAt(b, 0, {0x00, 0x00, 0x00, 0x0C, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A}); },
     "image/jxl"},
    {isMp4, "video/mp4"},
    {[](Bytes b) { return isFtypBrand(b, {"M4V ", "M4VH", "M4VP"}); }, "video/x-m4v"},
    {[](Bytes b) { return isFtypBrand(b, {"qt  "}); }, "video/quicktime"},
    {[](Bytes b) { return hasAt(b, 0, {0x1A, 0x45, 0xDF, 0xA3}) && b.substr(0, 4096).find("matroska") != Bytes::npos; },
     "video/x-matroska"},
    {[](Bytes b) { return hasAt(b, 0, {0x1A, 0x45, 0xDF, 0xA3}) && b.substr(0, 4096).find("webm") != Bytes::npos; },
     "video/webm"},
    {[](Bytes b) { return hasText(b, 0, "RIFF") && hasText(b, 8, "AVI "); }, "video/x-msvideo"},
    {[](Bytes b) { return hasAt(b, 0, {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9}); },
     "video/x-ms-wmv"},
    {[](Bytes b) { return hasAt(b, 0, {0x00, 0x00, 0x01}) && b.size() > 3 && at(b, 3) >= 0xB0 && at(b, 3) <= 0xBF; },
     "video/mpeg"},
    {[](Bytes b) { return hasAt(b, 0, {'F', 'L', 'V', 0x01}); }, "video/x-flv"},
    {[](Bytes b) { return hasText(b, 0, "MThd"); }, "audio/midi"},
    {[](Bytes b) { return hasText(b, 0, "ID3") || hasAt(b, 0, {0xFF, 0xFB}); }, "audio/mpeg"},
    {[](Bytes b) { return isFtypBrand(b, {"M4A "}); }, "audio/m4a"},
    {[](Bytes b) { return hasText(b, 0, "OggS"); }, "audio/ogg"},
    {[](Bytes b) { return hasText(b, 0, "fLaC"); }, "audio/x-flac"},
    {[](Bytes b) { return hasText(b, 0, "RIFF") && hasText(b, 8, "WAVE"); }, "audio/x-wav"},
    {[](Bytes b) { return hasText(b, 0, "#!AMR\n"); }, "audio/amr"},
    {[](Bytes b) { return hasAt(b, 0, {0xFF, 0xF1}) || hasAt(b, 0, {0xFF, 0xF9}); }, "audio/aac"},
    {[](Bytes b) { return hasText(b, 0, "wOFF"); }, "application/font-woff"},
    {[](Bytes b) { return hasText(b, 0, "wOF2"); }, "application/font-woff"},
    {[](Bytes b) { return hasAt(b, 0, {0x00, 0x01, 0x00, 0x00, 0x00}); }, "application/font-sfnt"},
    {[](Bytes b) { return hasText(b, 0, "OTTO"); }, "application/font-sfnt"},
    {[](Bytes b) { return hasAt(b, 0, {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}); },
     "application/x-ole-storage"},
    {[](Bytes b) { return hasText(b, 0, "PK\x03\x04") && hasText(b, 30, "mimetypeapplication/epub+zip"); },
     "application/epub+zip"},
    {[](Bytes b) {
       // "PK" proves just two bytes, so the size test must precede the reads of bytes 2 and 3.
       // These are tested independently: 3 with 4 and 5 with 6 match, and so does 3 with 6.
       return hasText(b, 0, "PK") && b.size() > 3 && (at(b, 2) == 3 || at(b, 2) == 5 || at(b, 2) == 7) &&
              (at(b, 3) == 4 || at(b, 3) == 6 || at(b, 3) == 8);
     },
     "application/zip"},
    {isTar, "application/x-tar"},
    {[](Bytes b) { return hasText(b, 0, "Rar!\x1A\x07"); }, "application/vnd.rar"},
    {[](Bytes b) { return hasAt(b, 0, {0x1F, 0x8B, 0x08}); }, "application/gzip"},
    {[](Bytes b) { return hasText(b, 0, "BZh"); }, "application/x-bzip2"},
    {[](Bytes b) { return hasAt(b, 0, {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C}); }, "application/x-7z-compressed"},
    {[](Bytes b) { return hasAt(b, 0, {0xFD, '7', 'z', 'X', 'Z', 0x00}); }, "application/x-xz"},
    {[](Bytes b) { return hasText(b, 0, "%PDF"); }, "application/pdf"},
    {[](Bytes b) { return (hasText(b, 0, "CWS") || hasText(b, 0, "FWS")) && !hasText(b, 0, "FWS "); },
     "application/x-shockwave-flash"},
    {[](Bytes b) { return hasText(b, 0, "{\\rtf"); }, "application/rtf"},
    {[](Bytes b) { return hasText(b, 0, "%!"); }, "application/postscript"},
    {[](Bytes b) { return hasText(b, 0, std::string_view("SQLite format 3\0", 16)); }, "application/vnd.sqlite3"},
    {[](Bytes b) { return hasText(b, 0, "NES\x1A"); }, "application/x-nintendo-nes-rom"},
    {[](Bytes b) { return hasText(b, 0, "Cr24"); }, "application/x-google-chrome-extension"},
    {[](Bytes b) { return hasText(b, 0, "MSCF") || hasText(b, 0, "ISc("); }, "application/vnd.ms-cab-compressed"},
    {[](Bytes b) { return hasText(b, 0, "!<arch>\ndebian-binary"); }, "application/vnd.debian.binary-package"},
    {[](Bytes b) { return hasText(b, 0, "!<arch>\n"); }, "application/x-unix-archive"},
    {[](Bytes b) { return hasAt(b, 0, {0x1F, 0xA0}) || hasAt(b, 0, {0x1F, 0x9D}); }, "application/x-compress"},
    {[](Bytes b) { return hasText(b, 0, "LZIP"); }, "application/x-lzip"},
    {[](Bytes b) { return hasAt(b, 0, {0xED, 0xAB, 0xEE, 0xDB}) && b.size() > 96; }, "application/x-rpm"},
    {[](Bytes b) { return hasText(b, 128, "DICM"); }, "application/dicom"},
    {[](Bytes b) { return hasAt(b, 0, {0x28, 0xB5, 0x2F, 0xFD}); }, "application/zstd"},
    {[](Bytes b) { return hasAt(b, 0, {0x04, 0x22, 0x4D, 0x18}); }, "application/x-lz4"},
    {isHtml, "text/html"},
    {[](Bytes b) { return hasText(b, 0, "<?xml "); }, "text/xml"},
    {[](Bytes b) { return hasText(b, 0, "\xEF\xBB\xBF<?xml "); }, "text/xml"},
    {[](Bytes b) { return hasText(b, 0, "#!"); }, "text/x-shellscript"},
};

}  // namespace

std::string_view sniffMediaType(std::string_view body) {
  // Narrow tests must stay before the broad ones they overlap: the "image/x-canon-cr2" pattern
  // begins with a TIFF mark, an EPUB is also a ZIP file and a Debian package also an ar archive.
  // Swapping such a pair would yield the general type.
  for (const Signature& s : kSignatures)
    if (s.matches(body)) return s.mediaType;
  return {};
}

std::string_view mediaTypeForName(std::string_view name) {
  // Without a dot the whole name is compared, so "about" falls through to "text/html" while a file
  // named just "css" gets "text/css". Case counts: "a.CSS" is "text/html".
  const std::size_t dot = name.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? name : name.substr(dot + 1);
  struct Row {
    std::string_view ext, type;
  };
  static constexpr Row kByName[] = {
      {"css", "text/css"},        {"less", "text/css"},
      {"sass", "text/css"},       {"styl", "text/css"},
      {"csv", "text/csv"},        {"html", "text/html"},
      {"ico", "image/vnd.microsoft.icon"},
      {"js", "text/javascript"},  {"mjs", "text/javascript"},
      {"json", "application/json"},
      {"jsonld", "application/ld+json"},
      {"mp4", "video/mp4"},       {"bin", "application/octet-stream"},
      {"rtf", "application/rtf"}, {"svg", "image/svg+xml"},
      {"txt", "text/plain"},
  };
  for (const Row& r : kByName)
    if (r.ext == last) return r.type;
  return "text/html";
}

std::string_view mediaType(std::string_view body, std::string_view name) {
  // An SVG file that opens with "<?xml " would be sniffed as "text/xml"; going by the name gives
  // "image/svg+xml".
  if (!name.ends_with(".svg")) {
    const std::string_view sniffed = sniffMediaType(body);
    if (!sniffed.empty() && sniffed != "text/plain") return sniffed;
  }
  return mediaTypeForName(name);
}

}  // namespace orvelin::content
