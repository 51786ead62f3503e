#pragma once

#include <array>
#include <span>

namespace resources {

// The window icon as a complete ICO file: one 32 x 32 image, 32-bit BGRA with alpha.
extern const std::array<unsigned char, 4286> icon_data;

// The same artwork drawn from icon.svg by the build at 64, 128 and 256 px, as PNG files.
extern const std::array<std::span<const unsigned char>, 3> icon_renderings;

}  // namespace resources
