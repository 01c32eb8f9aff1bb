// SPDX-License-Identifier: GPL-3.0-or-later
// Drawing the machine's picture into the desktop window, scaled to a layout.
// Two ways, behind one drawing call: the GPU scales a texture of the
// picture's own size; on SDL's software renderer (no GPU behind it) the CPU
// scales into a texture of the final size, redoing only the rows that read a
// changed row of the picture. Each keeps its own record of what is stale.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/present/common/fit.h"

struct SDL_Renderer;

namespace platform::window {

using scaling::Layout;
using scaling::ScaleMode;

// The machine's screen as host pixels: w x h ARGB8888, rows top first.
struct Picture {
  std::vector<uint32_t> pixels;
  int w = 0;
  int h = 0;
};

class PictureDrawer {
 public:
  virtual ~PictureDrawer() = default;

  // Rows first..last of the picture differ from what was last drawn.
  virtual void RowsChanged(int first, int last) = 0;
  // Nothing drawn so far still holds: the picture changed size, or the
  // renderer lost its textures (a device or render-target reset).
  virtual void Forget() = 0;
  // Brings the stale part up to date and copies the picture into the
  // renderer's target at layout. False when a texture cannot be made.
  virtual bool Draw(const Picture& picture, ScaleMode mode, const Layout& layout) = 0;
};

std::unique_ptr<PictureDrawer> MakeGpuDrawer(SDL_Renderer* renderer);
std::unique_ptr<PictureDrawer> MakeCpuDrawer(SDL_Renderer* renderer);

}  // namespace platform::window
