// The engine cuts lines by UTF-16 code units and measures them in code page
// 932; these convert between the forms.
#pragma once

#include <string>
#include <string_view>

namespace mirupon::engine {

std::u16string utf16_from_utf8(std::string_view utf8);
std::string utf8_from_utf16(std::u16string_view utf16);
// Code page 932 for measuring and drawing; a character the code page cannot
// hold (a lone surrogate half of a cut line) becomes "?".
std::string cp932_from_utf16(std::u16string_view utf16);

}  // namespace mirupon::engine
