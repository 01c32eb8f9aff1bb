// SPDX-License-Identifier: GPL-3.0-or-later
// The window's subtitles: a band under the 4:3 picture (never over it), a
// fifth of the picture's height, the picture and the band centred together.
// The window opens taller by the band; in full screen the band takes the
// room below the picture.
#pragma once

#include <string>
#include <vector>

#include "platform/present/common/fit.h"

struct SDL_Renderer;
struct SDL_Texture;

namespace platform::window {

// Where the picture and its band go in out_w x out_h: the picture's layout
// as PlanLayout gives it in the room left above a band, moved down so that
// picture and band are centred together; band right under it, as wide.
void PlanLayoutWithBand(scaling::ScaleMode mode, int out_w, int out_h, int source_w, int source_h,
                        scaling::Layout& layout, scaling::Rect& band);

// Draws the band, its text in the window's text font, white on black.
class BandDrawer {
 public:
  explicit BandDrawer(SDL_Renderer* renderer) : renderer_(renderer) {}
  ~BandDrawer() { Forget(); }
  BandDrawer(const BandDrawer&) = delete;
  BandDrawer& operator=(const BandDrawer&) = delete;

  // The renderer lost its textures.
  void Forget();
  // Draws text into band on the renderer's target. False when a texture
  // cannot be made.
  bool Draw(const std::string& text, const scaling::Rect& band);

 private:
  SDL_Renderer* renderer_;
  SDL_Texture* texture_ = nullptr;
  int texture_w_ = 0;
  int texture_h_ = 0;
  bool drawn_valid_ = false;
  std::string drawn_;  // the text the texture holds, when valid
  std::vector<uint8_t> mask_;
  std::vector<uint32_t> pixels_;
};

}  // namespace platform::window
