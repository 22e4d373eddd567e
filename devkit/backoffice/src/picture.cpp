#include "picture.h"

#include <zlib.h>

#include <cmath>
#include <stdexcept>

namespace orvelin::bo {

namespace {

struct Glyph { char c; uint8_t rows[7]; };
// Classic 5x7 character-LCD shapes, one byte per row, bit 4 = leftmost column.
const Glyph kFont[] = {
  {'0', {0x0E,0x11,0x13,0x15,0x19,0x11,0x0E}}, {'1', {0x04,0x0C,0x04,0x04,0x04,0x04,0x0E}},
  {'2', {0x0E,0x11,0x01,0x02,0x04,0x08,0x1F}}, {'3', {0x1F,0x02,0x04,0x02,0x01,0x11,0x0E}},
  {'4', {0x02,0x06,0x0A,0x12,0x1F,0x02,0x02}}, {'5', {0x1F,0x10,0x1E,0x01,0x01,0x11,0x0E}},
  {'6', {0x06,0x08,0x10,0x1E,0x11,0x11,0x0E}}, {'7', {0x1F,0x01,0x02,0x04,0x08,0x08,0x08}},
  {'8', {0x0E,0x11,0x11,0x0E,0x11,0x11,0x0E}}, {'9', {0x0E,0x11,0x11,0x0F,0x01,0x02,0x0C}},
  {'A', {0x0E,0x11,0x11,0x11,0x1F,0x11,0x11}}, {'B', {0x1E,0x11,0x11,0x1E,0x11,0x11,0x1E}},
  {'C', {0x0E,0x11,0x10,0x10,0x10,0x11,0x0E}}, {'D', {0x1C,0x12,0x11,0x11,0x11,0x12,0x1C}},
  {'E', {0x1F,0x10,0x10,0x1E,0x10,0x10,0x1F}}, {'F', {0x1F,0x10,0x10,0x1E,0x10,0x10,0x10}},
  {'G', {0x0E,0x11,0x10,0x17,0x11,0x11,0x0F}}, {'H', {0x11,0x11,0x11,0x1F,0x11,0x11,0x11}},
  {'I', {0x0E,0x04,0x04,0x04,0x04,0x04,0x0E}}, {'J', {0x07,0x02,0x02,0x02,0x02,0x12,0x0C}},
  {'K', {0x11,0x12,0x14,0x18,0x14,0x12,0x11}}, {'L', {0x10,0x10,0x10,0x10,0x10,0x10,0x1F}},
  {'M', {0x11,0x1B,0x15,0x15,0x11,0x11,0x11}}, {'N', {0x11,0x11,0x19,0x15,0x13,0x11,0x11}},
  {'O', {0x0E,0x11,0x11,0x11,0x11,0x11,0x0E}}, {'P', {0x1E,0x11,0x11,0x1E,0x10,0x10,0x10}},
  {'Q', {0x0E,0x11,0x11,0x11,0x15,0x12,0x0D}}, {'R', {0x1E,0x11,0x11,0x1E,0x14,0x12,0x11}},
  {'S', {0x0F,0x10,0x10,0x0E,0x01,0x01,0x1E}}, {'T', {0x1F,0x04,0x04,0x04,0x04,0x04,0x04}},
  {'U', {0x11,0x11,0x11,0x11,0x11,0x11,0x0E}}, {'V', {0x11,0x11,0x11,0x11,0x11,0x0A,0x04}},
  {'W', {0x11,0x11,0x11,0x15,0x15,0x15,0x0A}}, {'X', {0x11,0x11,0x0A,0x04,0x0A,0x11,0x11}},
  {'Y', {0x11,0x11,0x11,0x0A,0x04,0x04,0x04}}, {'Z', {0x1F,0x01,0x02,0x04,0x08,0x10,0x1F}},
};

// Returns null for a character the font lacks, lower-case letters included, so callers test the
// result before reading rows.
const Glyph* glyph(char c) {
  for (const auto& g : kFont)
    if (g.c == c) return &g;
  return nullptr;
}

void putChunk(std::string& out, const char* type, const std::string& data) {
  auto be32 = [&](uint32_t v) {
    out += char(v >> 24); out += char(v >> 16); out += char(v >> 8); out += char(v);
  };
  be32(uint32_t(data.size()));
  std::string body = std::string(type, 4) + data;
  out += body;
  be32(uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

}  // namespace

// Colours are written 0xRRGGBBAA, so the top byte is red and goes first in memory; 0xFF at the end
// means opaque.
void Image::set(int x, int y, uint32_t rgba) {
  if (x < 0 || y < 0 || x >= w || y >= h) return;
  uint8_t* p = &px[(size_t(y) * w + x) * 4];
  p[0] = uint8_t(rgba >> 24); p[1] = uint8_t(rgba >> 16); p[2] = uint8_t(rgba >> 8); p[3] = uint8_t(rgba);
}

std::string encodePng(const Image& img) {
  std::string raw;
  raw.reserve(size_t(img.h) * (img.w * 4 + 1));
  for (int y = 0; y < img.h; ++y) {
    raw += '\0';  // filter: none
    raw.append(reinterpret_cast<const char*>(&img.px[size_t(y) * img.w * 4]), size_t(img.w) * 4);
  }
  uLongf len = compressBound(uLong(raw.size()));
  std::string z(len, '\0');
  if (compress2(reinterpret_cast<Bytef*>(z.data()), &len, reinterpret_cast<const Bytef*>(raw.data()),
                uLong(raw.size()), 9) != Z_OK)
    throw std::runtime_error("png compression failed");
  z.resize(len);
  std::string out = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  for (uint32_t v : {uint32_t(img.w), uint32_t(img.h)}) {
    ihdr += char(v >> 24); ihdr += char(v >> 16); ihdr += char(v >> 8); ihdr += char(v);
  }
  ihdr += "\x08\x06";       // 8-bit RGBA
  ihdr += std::string(3, '\0');  // deflate, adaptive filters, no interlace
  putChunk(out, "IHDR", ihdr);
  putChunk(out, "IDAT", z);
  putChunk(out, "IEND", "");
  return out;
}

void drawText(Image& img, const std::string& text, int x, int y, int scale, uint32_t rgba) {
  for (char c : text) {
    if (const Glyph* g = glyph(c)) {
      for (int r = 0; r < 7; ++r)
        for (int col = 0; col < 5; ++col)
          if (g->rows[r] & (0x10 >> col))
            for (int dy = 0; dy < scale; ++dy)
              for (int dx = 0; dx < scale; ++dx) img.set(x + col * scale + dx, y + r * scale + dy, rgba);
    }
    x += 6 * scale;
  }
}

std::string captchaPng(const std::string& answer, std::mt19937_64& rng) {
  const int W = 160, H = 40, S = 4;
  Image img(W, H);
  auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) img.set(x, y, 0xF2F5FAFF);
  // faint noise under the text
  for (int i = 0; i < 260; ++i)
    img.set(uni(0, W - 1), uni(0, H - 1), (uint32_t(uni(150, 220)) << 24) | (uint32_t(uni(150, 220)) << 16) |
                                               (uint32_t(uni(150, 220)) << 8) | 0xFF);
  int x = 12;
  for (char c : answer) {
    const Glyph* g = glyph(c);
    uint32_t colour = (uint32_t(uni(20, 90)) << 24) | (uint32_t(uni(20, 90)) << 16) |
                      (uint32_t(uni(60, 140)) << 8) | 0xFF;
    int y0 = uni(2, H - 7 * S - 2);
    double shear = uni(-3, 3) / 10.0;  // slant each letter a little
    if (g)
      for (int r = 0; r < 7; ++r)
        for (int col = 0; col < 5; ++col)
          if (g->rows[r] & (0x10 >> col))
            for (int dy = 0; dy < S; ++dy)
              for (int dx = 0; dx < S; ++dx) {
                int py = y0 + r * S + dy;
                int px = x + col * S + dx + int(std::lround(shear * (py - H / 2)));
                img.set(px, py, colour);
              }
    x += 5 * S + uni(12, 16);
  }
  // a few lines across the text, thin enough that a person still reads it
  for (int l = 0; l < 3; ++l) {
    int x0 = uni(0, W / 3), y0 = uni(0, H - 1), x1 = uni(2 * W / 3, W - 1), y1 = uni(0, H - 1);
    uint32_t colour = (uint32_t(uni(90, 170)) << 24) | (uint32_t(uni(90, 170)) << 16) |
                      (uint32_t(uni(90, 170)) << 8) | 0xFF;
    for (int t = 0; t <= 200; ++t) img.set(x0 + (x1 - x0) * t / 200, y0 + (y1 - y0) * t / 200, colour);
  }
  return encodePng(img);
}

std::string logoPng() {
  const int N = 72;
  Image img(N, N);
  const double c = (N - 1) / 2.0;
  for (int y = 0; y < N; ++y)
    for (int x = 0; x < N; ++x) {
      double d = std::hypot(x - c, y - c);
      if (d <= 35 && d >= 31) img.set(x, y, 0xFFFFFFFF);
    }
  drawText(img, "POS", 19, 29, 2, 0xFFFFFFFF);
  return encodePng(img);
}

}  // namespace orvelin::bo
