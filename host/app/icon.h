#pragma once
// The 32 x 32 RGBA window icon: a white ring on a rounded blue square.
#include <array>
#include <cstddef>

namespace orvelin::app {

inline constexpr int kIconSize = 32;

constexpr std::array<unsigned char, kIconSize * kIconSize * 4> makeIcon() {
  std::array<unsigned char, kIconSize * kIconSize * 4> px{};
  constexpr int corner = 6;
  for (int y = 0; y < kIconSize; ++y) {
    for (int x = 0; x < kIconSize; ++x) {
      // Distances in half pixels from the centre, and from the nearest corner centre.
      int dx = 2 * x + 1 - kIconSize, dy = 2 * y + 1 - kIconSize;
      int cx = dx < 0 ? dx + kIconSize - 2 * corner : dx - kIconSize + 2 * corner;
      int cy = dy < 0 ? dy + kIconSize - 2 * corner : dy - kIconSize + 2 * corner;
      bool inCorner = (cx < 0 ? -cx : cx) > 0 && (cy < 0 ? -cy : cy) > 0 &&
                      (dx < 0) == (cx < 0) && (dy < 0) == (cy < 0);
      bool inside = !inCorner || cx * cx + cy * cy <= 4 * corner * corner;
      int r2 = dx * dx + dy * dy;
      bool ring = r2 >= 13 * 13 && r2 <= 21 * 21;
      auto* p = &px[static_cast<std::size_t>((y * kIconSize + x) * 4)];
      if (!inside) continue;  // transparent
      p[0] = ring ? 255 : 0x40;
      p[1] = ring ? 255 : 0x9e;
      p[2] = ring ? 255 : 0xff;
      p[3] = 255;
    }
  }
  return px;
}

inline constexpr auto kIcon = makeIcon();
static_assert(kIcon.size() == 4096);

}  // namespace orvelin::app
