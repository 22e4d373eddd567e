/*
 * Turns bytes into the text forms that job replies carry and reads Base64 back from incoming
 * messages. Base64 goes through OpenSSL's block functions, with the padding worked out here, and
 * GB18030 goes through iconv. The functions share no state, so each call stands alone.
 */
#include "codec.h"

#include <cerrno>
#include <stdexcept>

#include <iconv.h>
#include <openssl/evp.h>

namespace orvelin::printer {

std::string base64Encode(std::string_view bytes) {
  // Four characters for every started group of three bytes: 4 bytes give 8 characters.
  // EVP_EncodeBlock also writes a closing NUL, which lands on the string's own terminator.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  out.resize(n);
  return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
  // EVP_DecodeBlock skips blanks and does not report padding: check the shape first.
  if (text.size() % 4 != 0) return std::nullopt;
  // At most two '=' count as padding; one anywhere else fails the alphabet test below.
  size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  for (size_t i = 0; i < text.size() - padding; ++i) {
    char c = text[i];
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '+' || c == '/';
    if (!ok) return std::nullopt;
  }
  if (text.empty()) return std::string();
  std::string out(3 * (text.size() / 4), '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  // OpenSSL counts three bytes per group, padding included: "QQ==" reports 3, less 2 leaves the
  // single byte "A".
  out.resize(n - padding);
  return out;
}

std::string hexUpper(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::string toGb18030(std::string_view utf8) {
  iconv_t cd = iconv_open("GB18030", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv: GB18030 unavailable");
  std::string out;
  char buf[4096];
  char* in = const_cast<char*>(utf8.data());
  size_t in_left = utf8.size();
  // E2BIG only means that buf is full, so the next round goes on from where iconv moved the input
  // pointer.
  while (in_left > 0) {
    char* o = buf;
    size_t o_left = sizeof buf;
    size_t r = iconv(cd, &in, &in_left, &o, &o_left);
    out.append(buf, o - buf);
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      out += '?';  // skip one byte of a sequence iconv cannot take
      ++in;
      --in_left;
    }
  }
  iconv_close(cd);
  return out;
}

}  // namespace orvelin::printer
