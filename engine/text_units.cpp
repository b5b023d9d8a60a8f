/*
 * Hand-written converters between UTF-8 and UTF-16, and from UTF-16 to code page 932 by way of
 * UTF-8 and the cp932 library. Malformed or truncated input never stops a conversion: bad UTF-8
 * lead bytes and unpaired surrogates become U+FFFD.
 */
#include "engine/text_units.h"

#include "platform/cp932.h"

namespace mirupon::engine {

std::u16string utf16_from_utf8(std::string_view utf8) {
  std::u16string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    // A lead byte outside the four patterns, such as a stray continuation byte, stays U+FFFD and
    // consumes one byte.
    char32_t cp = 0xFFFD;
    std::size_t length = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0) {
      length = 2;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4;
    }
    if (length > 1) {
      // A sequence cut short by the end of the input consumes one byte as U+FFFD.
      if (i + length > utf8.size()) {
        length = 1;
      } else {
        // The mask keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
        cp = c & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
      }
    }
    i += length;
    if (cp >= 0x10000) {
      // U+1F600 becomes 0xF600, split into 0xD83D and 0xDE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string utf8_from_utf16(std::u16string_view utf16) {
  std::string out;
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    char32_t cp = utf16[i];
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp < 0xE000) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

std::string cp932_from_utf16(std::u16string_view utf16) {
  auto whole = cp932::from_utf8(utf8_from_utf16(utf16));
  // The whole text is tried first; on failure each code unit is converted alone, so one
  // unconvertible unit costs a single "?" and not the line.
  if (whole.ok()) return std::move(whole).value();
  std::string out;
  for (char16_t unit : utf16) {
    auto one = cp932::from_utf8(utf8_from_utf16(std::u16string_view(&unit, 1)));
    out += one.ok() ? one.value() : std::string("?");
  }
  return out;
}

}  // namespace mirupon::engine
