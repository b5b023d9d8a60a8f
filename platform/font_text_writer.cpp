/*
 * Measures and draws CP932 text with SDL_ttf, converting it to UTF-8 first. Fonts open lazily: the
 * first call to font_file, TextWidth, TextHeight or DrawText opens the font described by font_,
 * and set_font and the setters built on it replace Impl, so the next call reopens with the new
 * attributes. The line height is taken before underline and strike-out are applied, so those
 * styles never change it. DrawText writes white pixels whose alpha is the glyph coverage into the
 * texture's ARGB words.
 */
#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <utility>

#include "platform/cp932.h"
#include "platform/debug_log.h"
#include "platform/font_lookup.h"
#include "platform/text_writer.h"

namespace mirupon::render {

// Owns the fonts opened for the current attributes and closes both when replaced or destroyed.
struct FontTextWriter::Impl {
  TTF_Font* font = nullptr;
  TTF_Font* upright = nullptr;  // the same font not slanted, for measuring
  std::string file;
  // Filled only when `font` is opened, through open_font's height output; 0 until then.
  int line_height = 0;
  ~Impl() {
    if (font) TTF_CloseFont(font);
    if (upright) TTF_CloseFont(upright);
  }
};

FontTextWriter::FontTextWriter() : impl_(std::make_unique<Impl>()) {
  // SDL_ttf is started only once per process; a failed start halts.
  if (!TTF_WasInit() && TTF_Init() != 0)
    halt_on_error("Cannot start the font renderer", std::string("TTF_Init: ") + TTF_GetError());
}

FontTextWriter::FontTextWriter(const FontAttributes& font) : FontTextWriter() { set_font(font); }

FontTextWriter::~FontTextWriter() = default;

void FontTextWriter::set_font(const FontAttributes& font) {
  font_ = font;
  // A fresh Impl closes any opened fonts, so no font keeps stale attributes.
  impl_ = std::make_unique<Impl>();
}
void FontTextWriter::set_char_set(int char_set) { font_.char_set = char_set; }
void FontTextWriter::set_size_points(int points) {
  FontAttributes font = font_;
  font.size_points = points;
  // Height in pixels is cleared so the point size rules; set_size_points(0) therefore falls back
  // to a 16-pixel em.
  font.height_pixels = 0;
  set_font(font);
}
void FontTextWriter::set_style(bool bold, bool italic, bool underline, bool strike_out) {
  FontAttributes font = font_;
  font.bold = bold;
  font.italic = italic;
  font.underline = underline;
  font.strike_out = strike_out;
  set_font(font);
}

namespace {

// `line_height_out` gets the font's height without the underline: SDL_ttf
// makes an underlined font taller when its underline falls below the
// descent, and a style must not change the height of a line.
TTF_Font* open_font(const FontAttributes& attributes, std::string& file_out, int* line_height_out = nullptr) {
  const FontFile resolved = find_font_file(attributes.name);
  if (resolved.path.empty()) halt_on_error("No font file for " + attributes.name, "FcFontMatch");
  TTF_Font* font = nullptr;
  if (attributes.size_points > 0) {
    // At 96 dpi the size is converted from points: 12 points gives a 16-pixel em.
    font = TTF_OpenFontIndexDPI(resolved.path.c_str(), attributes.size_points, resolved.index, 96, 96);
  } else {
    // At 72 dpi a point is a pixel, so this asks for the em height in pixels.
    const int pixels = attributes.height_pixels > 0 ? attributes.height_pixels : 16;
    font = TTF_OpenFontIndexDPI(resolved.path.c_str(), pixels, resolved.index, 72, 72);
  }
  if (!font) halt_on_error("Cannot open the font " + resolved.path, std::string("TTF_OpenFont: ") + TTF_GetError());
  // Kerning is off for this font and the upright copy alike, so the measured and the drawn
  // advances agree.
  TTF_SetFontKerning(font, 0);
  int style = TTF_STYLE_NORMAL;
  if (attributes.bold) style |= TTF_STYLE_BOLD;
  if (attributes.italic) style |= TTF_STYLE_ITALIC;
  // Only bold and italic are set before the height is read; underline and strike-out come after.
  if (line_height_out) {
    TTF_SetFontStyle(font, style);
    *line_height_out = TTF_FontHeight(font);
  }
  if (attributes.underline) style |= TTF_STYLE_UNDERLINE;
  if (attributes.strike_out) style |= TTF_STYLE_STRIKETHROUGH;
  TTF_SetFontStyle(font, style);
  file_out = resolved.path;
  return font;
}

}  // namespace

std::string FontTextWriter::font_file() {
  if (!impl_->font) impl_->font = open_font(font_, impl_->file, &impl_->line_height);
  return impl_->file;
}

int FontTextWriter::TextWidth(std::string_view cp932_text) {
  if (cp932_text.empty()) return 0;
  if (!impl_->font) impl_->font = open_font(font_, impl_->file, &impl_->line_height);
  // An italic text is measured upright: slanting moves no letter, and what
  // the last letter leans past the pen is what the italic allowance is for.
  if (font_.italic && !impl_->upright) {
    FontAttributes upright = font_;
    upright.italic = false;
    std::string ignored;
    impl_->upright = open_font(upright, ignored);
  }
  int width = 0, height = 0;
  if (TTF_SizeUTF8(font_.italic ? impl_->upright : impl_->font, cp932::to_utf8_lossy(cp932_text).c_str(), &width,
                   &height) != 0) {
    halt_on_error("Cannot measure a text", std::string("TTF_SizeUTF8: ") + TTF_GetError());
  }
  // The rendered height is dropped; callers get line heights from TextHeight.
  return width;
}

// The text is ignored: every string gets the font's line height.
int FontTextWriter::TextHeight(std::string_view) {
  if (!impl_->font) impl_->font = open_font(font_, impl_->file, &impl_->line_height);
  return impl_->line_height;
}

void FontTextWriter::DrawText(Texture& texture, std::string_view cp932_text) {
  // Nothing is drawn for empty text or an empty texture.
  if (cp932_text.empty() || texture.empty()) return;
  if (!impl_->font) impl_->font = open_font(font_, impl_->file, &impl_->line_height);
  SDL_Surface* drawn =
      TTF_RenderUTF8_Blended(impl_->font, cp932::to_utf8_lossy(cp932_text).c_str(), SDL_Color{255, 255, 255, 255});
  if (!drawn) halt_on_error("Cannot draw a text", std::string("TTF_RenderUTF8_Blended: ") + TTF_GetError());
  // Conversion is skipped when SDL_ttf already returned ARGB8888; otherwise the copy is freed
  // separately below.
  SDL_Surface* argb = drawn->format->format == SDL_PIXELFORMAT_ARGB8888
                          ? drawn
                          : SDL_ConvertSurfaceFormat(drawn, SDL_PIXELFORMAT_ARGB8888, 0);
  if (!argb) halt_on_error("Cannot convert a drawn text", std::string("SDL_ConvertSurfaceFormat: ") + SDL_GetError());
  // Text wider or taller than the texture is clipped.
  const int width = std::min(argb->w, texture.width());
  const int height = std::min(argb->h, texture.height());
  std::uint32_t* pixels = texture.mutable_pixels();
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const unsigned char*>(argb->pixels) +
                                                             static_cast<std::ptrdiff_t>(y) * argb->pitch);
    std::uint32_t* out = pixels + static_cast<std::ptrdiff_t>(y) * texture.width();
    // Colour is forced to white and only the coverage alpha is kept, overwriting each covered
    // pixel.
    for (int x = 0; x < width; ++x) out[x] = 0x00FFFFFFu | (row[x] & 0xFF000000u);
  }
  // Rows drawn below the texture (an underline under the descent) are moved
  // up into its last rows, so that the underline shows within the line.
  const int overhang = argb->h - height;
  // Only when the text filled the texture's height; e.g. a 20-row render in an 18-row texture has
  // overhang 2, and rows 18 and 19 fold onto rows 16 and 17.
  if (overhang > 0 && height == texture.height()) {
    for (int y = height; y < argb->h; ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const unsigned char*>(argb->pixels) +
                                                               static_cast<std::ptrdiff_t>(y) * argb->pitch);
      const int into = std::max(y - overhang, 0);
      std::uint32_t* out = pixels + static_cast<std::ptrdiff_t>(into) * texture.width();
      // Since the colour bits are equal, the max keeps the stronger alpha of the two rows.
      for (int x = 0; x < width; ++x) out[x] = std::max(out[x], 0x00FFFFFFu | (row[x] & 0xFF000000u));
    }
  }
  if (argb != drawn) SDL_FreeSurface(argb);
  SDL_FreeSurface(drawn);
}

}  // namespace mirupon::render
