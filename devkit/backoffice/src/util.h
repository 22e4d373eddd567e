// Small helpers shared by the back-office: crypto, money, text and time.
#pragma once
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orvelin::bo {

using json = nlohmann::json;

// A request the server declines: becomes an Envelope with this state and message.
struct Refusal : std::runtime_error {
  std::string state;
  Refusal(std::string message, std::string st = "error")
      : std::runtime_error(std::move(message)), state(std::move(st)) {}
};
[[noreturn]] inline void refuse(const std::string& message, const std::string& state = "error") {
  throw Refusal(message, state);
}

json envelope(const std::string& state, const std::string& message, json info = nullptr);
inline json success(json info) { return envelope("success", "", std::move(info)); }

std::string randomBytes(size_t n);
std::string hex(std::string_view bytes);
std::string randomHex(size_t bytes);
std::string sha256Hex(std::string_view data);
std::string base64(std::string_view data);

// Password hashes: "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>".
std::string hashPassword(const std::string& password, int iterations = 60000);
bool verifyPassword(const std::string& password, const std::string& stored);

// Money, quantities and prices travel as JSON numbers or decimal text and are
// kept as integers in units of 1/10000, so sums and comparisons are exact.
constexpr int64_t kScale = 10000;
constexpr int64_t kMaxScaled = int64_t(100000000000) * kScale;  // 1e11
std::optional<int64_t> parseScaled(const json& v);  // nullopt: not a usable number
std::optional<int64_t> parseScaledText(std::string_view s);
inline double unscale(int64_t v) { return double(v) / double(kScale); }
int64_t roundScaled(int64_t v, int places);  // half away from zero

// Ids arrive as numbers or digit text; "" and 0 mean none.
std::optional<int64_t> parseId(const json& v);

std::string likePattern(std::string_view text);  // %text% with % _ \ escaped for ESCAPE '\'

std::string today();     // YYYY-MM-DD, local time
std::string nowText();  // YYYY-MM-DD HH:MM:SS, local time
int64_t nowSeconds();
bool validDate(std::string_view s);  // YYYY-MM-DD and a real calendar day

// Member getters for request bodies: refuse with a clear message on a wrong type.
const json& member(const json& obj, const char* name);
std::string textMember(const json& obj, const char* name, size_t max_len = 1000);

}  // namespace orvelin::bo
