#include "util.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/crypto.h>

#include <cmath>
#include <ctime>
#include <vector>

namespace orvelin::bo {

json envelope(const std::string& state, const std::string& message, json info) {
  return json{{"state", state}, {"message", message}, {"info", std::move(info)}};
}

std::string randomBytes(size_t n) {
  std::string out(n, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), int(n)) != 1)
    throw std::runtime_error("no random source");
  return out;
}

std::string hex(std::string_view bytes) {
  static const char* d = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

std::string randomHex(size_t n) { return hex(randomBytes(n)); }

std::string sha256Hex(std::string_view data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
  return hex(std::string_view(reinterpret_cast<char*>(md), len));
}

std::string base64(std::string_view data) {
  // EVP_EncodeBlock also writes a terminating NUL, hence the extra byte. For 4 input bytes the
  // buffer is 4 * 2 + 1 = 9, and the resize below trims it to 8.
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(data.data()), int(data.size()));
  out.resize(size_t(n));
  return out;
}

static std::string pbkdf2(const std::string& password, const std::string& salt, int iterations) {
  std::string out(32, '\0');
  if (PKCS5_PBKDF2_HMAC(password.data(), int(password.size()),
                        reinterpret_cast<const unsigned char*>(salt.data()), int(salt.size()),
                        iterations, EVP_sha256(), int(out.size()),
                        reinterpret_cast<unsigned char*>(out.data())) != 1)
    throw std::runtime_error("password hashing failed");
  return out;
}

std::string hashPassword(const std::string& password, int iterations) {
  std::string salt = randomBytes(16);
  return "pbkdf2-sha256$" + std::to_string(iterations) + "$" + hex(salt) + "$" +
         hex(pbkdf2(password, salt, iterations));
}

// Inverse of hex(), accepting lowercase digits only. Odd length or a bad digit gives an empty
// string, which verify_password rejects through its size checks.
static std::string unhex(std::string_view h) {
  std::string out;
  if (h.size() % 2) return out;
  for (size_t i = 0; i < h.size(); i += 2) {
    auto nib = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      return -1;
    };
    int a = nib(h[i]), b = nib(h[i + 1]);
    if (a < 0 || b < 0) return {};
    out += char(a * 16 + b);
  }
  return out;
}

bool verifyPassword(const std::string& password, const std::string& stored) {
  // format: scheme$iterations$salt$hash
  size_t a = stored.find('$'), b = stored.find('$', a + 1), c = stored.find('$', b + 1);
  if (a == std::string::npos || b == std::string::npos || c == std::string::npos) return false;
  if (stored.substr(0, a) != "pbkdf2-sha256") return false;
  int iterations = std::atoi(stored.substr(a + 1, b - a - 1).c_str());
  if (iterations <= 0 || iterations > 10000000) return false;
  std::string salt = unhex(stored.substr(b + 1, c - b - 1));
  std::string want = unhex(stored.substr(c + 1));
  if (salt.empty() || want.size() != 32) return false;
  std::string got = pbkdf2(password, salt, iterations);
  return CRYPTO_memcmp(got.data(), want.data(), 32) == 0;
}

std::optional<int64_t> parseScaledText(std::string_view s) {
  // -?digits(.digits{1,4})?
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && s[i] == '-') { neg = true; ++i; }
  size_t start = i;
  int64_t whole = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    whole = whole * 10 + (s[i] - '0');
    if (whole > kMaxScaled / kScale) return std::nullopt;
    ++i;
  }
  if (i == start) return std::nullopt;
  int64_t frac = 0;
  int places = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    size_t fs = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      if (places == 4) return std::nullopt;
      frac = frac * 10 + (s[i] - '0');
      ++places;
      ++i;
    }
    if (i == fs) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  while (places < 4) { frac *= 10; ++places; }
  int64_t v = whole * kScale + frac;
  return neg ? -v : v;
}

std::optional<int64_t> parseScaled(const json& v) {
  if (v.is_number_integer() || v.is_number_unsigned()) {
    if (v.is_number_unsigned() && v.get<uint64_t>() > uint64_t(kMaxScaled / kScale)) return std::nullopt;
    int64_t i = v.is_number_unsigned() ? int64_t(v.get<uint64_t>()) : v.get<int64_t>();
    if (i > kMaxScaled / kScale || i < -kMaxScaled / kScale) return std::nullopt;
    return i * kScale;
  }
  if (v.is_number_float()) {
    double d = v.get<double>();
    if (!std::isfinite(d) || std::fabs(d) > double(kMaxScaled / kScale)) return std::nullopt;
    return int64_t(std::llround(d * double(kScale)));
  }
  if (v.is_string()) return parseScaledText(v.get_ref<const std::string&>());
  return std::nullopt;
}

int64_t roundScaled(int64_t v, int places) {
  int64_t unit = 1;
  for (int i = places; i < 4; ++i) unit *= 10;
  if (unit == 1) return v;
  int64_t half = unit / 2;
  int64_t q = (v >= 0 ? v + half : v - half) / unit;
  return q * unit;
}

std::optional<int64_t> parseId(const json& v) {
  if (v.is_null()) return int64_t(0);
  if (v.is_number_unsigned()) {
    if (v.get<uint64_t>() > uint64_t(INT64_MAX)) return std::nullopt;
    return int64_t(v.get<uint64_t>());
  }
  if (v.is_number_integer()) {
    int64_t i = v.get<int64_t>();
    if (i < 0) return std::nullopt;
    return i;
  }
  if (v.is_string()) {
    const auto& s = v.get_ref<const std::string&>();
    if (s.empty()) return int64_t(0);
    if (s.size() > 18) return std::nullopt;
    int64_t r = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return std::nullopt;
      r = r * 10 + (c - '0');
    }
    return r;
  }
  return std::nullopt;
}

std::string likePattern(std::string_view text) {
  std::string out = "%";
  for (char c : text) {
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  out += '%';
  return out;
}

static std::string formatTime(const char* fmt) {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, fmt, &tm);
  return buf;
}
std::string today() { return formatTime("%Y-%m-%d"); }
std::string nowText() { return formatTime("%Y-%m-%d %H:%M:%S"); }
int64_t nowSeconds() { return int64_t(std::time(nullptr)); }

bool validDate(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (s[i] < '0' || s[i] > '9') return false;
  int y = std::stoi(std::string(s.substr(0, 4))), m = std::stoi(std::string(s.substr(5, 2))),
      d = std::stoi(std::string(s.substr(8, 2)));
  if (y < 1900 || m < 1 || m > 12 || d < 1) return false;
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int dm = days[m - 1] + (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0));
  return d <= dm;
}

// A missing key and a non-object both give a shared null. Otherwise the reference points into obj,
// so obj must outlive it.
const json& member(const json& obj, const char* name) {
  static const json null_value;
  if (!obj.is_object()) return null_value;
  auto it = obj.find(name);
  return it == obj.end() ? null_value : *it;
}

std::string textMember(const json& obj, const char* name, size_t max_len) {
  const json& v = member(obj, name);
  if (v.is_null()) return "";
  if (!v.is_string()) refuse(std::string("参数[") + name + "]格式不正确");
  const auto& s = v.get_ref<const std::string&>();
  if (s.size() > max_len) refuse(std::string("参数[") + name + "]过长");
  return s;
}

}  // namespace orvelin::bo
