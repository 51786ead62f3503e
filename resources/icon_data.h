#pragma once

#include <array>

namespace resources {

// The window icon as a complete ICO file: one 32 x 32 image, 32-bit BGRA with alpha.
extern const std::array<unsigned char, 4286> icon_data;

}  // namespace resources
