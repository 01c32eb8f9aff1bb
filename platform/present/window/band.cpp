// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/present/window/band.h"

#include <SDL.h>

#include "platform/present/common/subtitle_band.h"

namespace platform::window {

// Splits the output between the picture and a subtitle band below it, and draws that band through
// a cached texture. The texture is made anew only when the band's size changes or after Forget,
// and filled again only when the text differs or the texture is new.
void PlanLayoutWithBand(scaling::ScaleMode mode, int out_w, int out_h, int source_w, int source_h,
                        scaling::Layout& layout, scaling::Rect& band) {
  // The picture takes at most five sixths of the height, the band a fifth
  // of the picture's.
  layout = scaling::PlanLayout(mode, out_w, out_h * 5 / 6, source_w, source_h);
  const int band_h = subtitle_band::HeightFor(layout.dest.h);
  // With out_h 1200, a picture 960 high and a band of 192, y is 24 and the band starts at 984.
  layout.dest.y = (out_h - layout.dest.h - band_h) / 2;
  band = scaling::Rect{layout.dest.x, layout.dest.y + layout.dest.h, layout.dest.w, band_h};
}

void BandDrawer::Forget() {
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  texture_ = nullptr;
  drawn_valid_ = false;
}

bool BandDrawer::Draw(const std::string& text, const scaling::Rect& band) {
  if (band.w <= 0 || band.h <= 0) return true;
  if (texture_ == nullptr || band.w != texture_w_ || band.h != texture_h_) {
    // Forget also clears drawn_valid_, so the new, still unfilled texture gets its pixels even
    // when the text is unchanged.
    Forget();
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                 band.w, band.h);
    if (texture_ == nullptr) return false;
    texture_w_ = band.w;
    texture_h_ = band.h;
  }
  if (!drawn_valid_ || text != drawn_) {
    subtitle_band::Draw(text, band.w, band.h, mask_);
    pixels_.resize(mask_.size());
    for (std::size_t i = 0; i < mask_.size(); ++i)
      pixels_[i] = mask_[i] != 0 ? 0xFFFFFFFFu : 0xFF000000u;
    SDL_UpdateTexture(texture_, nullptr, pixels_.data(), band.w * 4);
    drawn_ = text;
    drawn_valid_ = true;
  }
  const SDL_Rect dest{band.x, band.y, band.w, band.h};
  return SDL_RenderCopy(renderer_, texture_, nullptr, &dest) == 0;
}

}  // namespace platform::window
