// The Windows bitmap reader behind load_bmp (platform/picture_decoding.h).
#pragma once

#include <cstdio>
#include <optional>

#include "platform/image.h"

namespace mirupon::render {

// Reads a Windows bitmap from the start of `file` into ARGB pixels (alpha
// 255 where the bitmap has none). Nothing when the file is not a bitmap of a
// kind this reader knows, or is corrupt or cut short. The caller has checked
// the size the header promises.
std::optional<Image> read_windows_bitmap(std::FILE* file);

}  // namespace mirupon::render
