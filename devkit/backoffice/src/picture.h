// Pictures the server draws itself: captcha images and the logo.
#pragma once
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace orvelin::bo {

struct Image {
  int w, h;
  std::vector<uint8_t> px;  // RGBA, row-major
  Image(int w_, int h_) : w(w_), h(h_), px(size_t(w_) * h_ * 4, 0) {}
  void set(int x, int y, uint32_t rgba);
};

std::string encodePng(const Image& img);
// Draws text in the built-in 5x7 block font; unknown characters are skipped.
void drawText(Image& img, const std::string& text, int x, int y, int scale, uint32_t rgba);

// A captcha picture for `answer` (characters from kCaptchaAlphabet), as PNG bytes.
std::string captchaPng(const std::string& answer, std::mt19937_64& rng);
inline constexpr const char* kCaptchaAlphabet = "23456789ABCDEFGHJKLMNPQRSTUVWXYZ";

std::string logoPng();

}  // namespace orvelin::bo
