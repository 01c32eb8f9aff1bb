// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/present/window/drawing.h"

#include <SDL.h>

#include <algorithm>
#include <climits>

#include "platform/present/common/scaler.h"

namespace platform::window {

using scaling::Rect;
using scaling::RowSpan;
using scaling::Scaler;

namespace {

SDL_Texture* MakeTexture(SDL_Renderer* renderer, int access, int w, int h, SDL_ScaleMode scaling) {
  SDL_Texture* t = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, access, w, h);
  if (t != nullptr) SDL_SetTextureScaleMode(t, scaling);
  return t;
}

void Destroy(SDL_Texture*& t) {
  if (t != nullptr) SDL_DestroyTexture(t);
  t = nullptr;
}

SDL_Rect ToSdl(const Rect& r) {
  return SDL_Rect{r.x, r.y, r.w, r.h};
}

// The picture is uploaded at its own size; the GPU scales it. Sharp and
// integer go through a nearest-neighbour step at whole multiples in a
// render target, which the GPU then scales linearly to the final size.
class GpuDrawer final : public PictureDrawer {
 public:
  explicit GpuDrawer(SDL_Renderer* renderer) : renderer_(renderer) {}
  ~GpuDrawer() override { Forget(); }

  void RowsChanged(int first, int last) override {
    stale_first_ = std::min(stale_first_, first);
    stale_last_ = std::max(stale_last_, last);
  }
  void Forget() override {
    Destroy(picture_);
    Destroy(sharp_);
  }
  bool Draw(const Picture& picture, ScaleMode mode, const Layout& layout) override;

 private:
  SDL_Renderer* renderer_;
  // The picture at its own size, and its rows not yet uploaded (none while
  // stale_first_ > stale_last_).
  SDL_Texture* picture_ = nullptr;
  int picture_w_ = 0;
  int picture_h_ = 0;
  int stale_first_ = INT_MAX;
  int stale_last_ = -1;
  // The whole-multiples step, and whether it is older than picture_.
  SDL_Texture* sharp_ = nullptr;
  int sharp_w_ = 0;
  int sharp_h_ = 0;
  bool sharp_stale_ = true;
};

bool GpuDrawer::Draw(const Picture& picture, ScaleMode mode, const Layout& layout) {
  if (picture_ == nullptr || picture.w != picture_w_ || picture.h != picture_h_) {
    Forget();
    picture_ = MakeTexture(renderer_, SDL_TEXTUREACCESS_STREAMING, picture.w, picture.h,
                           SDL_ScaleModeNearest);
    if (picture_ == nullptr) return false;
    picture_w_ = picture.w;
    picture_h_ = picture.h;
    stale_first_ = 0;
    stale_last_ = picture.h - 1;
  }
  if (stale_first_ <= stale_last_) {
    SDL_Rect rows{0, stale_first_, picture.w, stale_last_ - stale_first_ + 1};
    SDL_UpdateTexture(picture_, &rows,
                      picture.pixels.data() + static_cast<std::size_t>(stale_first_) * picture.w,
                      picture.w * 4);
    stale_first_ = INT_MAX;
    stale_last_ = -1;
    sharp_stale_ = true;
  }
  SDL_Rect dest = ToSdl(layout.dest);
  const int sharp_w = picture.w * layout.multiple_x;
  const int sharp_h = picture.h * layout.multiple_y;
  if (mode == ScaleMode::kNearest || (sharp_w == dest.w && sharp_h == dest.h)) {
    SDL_RenderCopy(renderer_, picture_, nullptr, &dest);
    return true;
  }
  if (sharp_ == nullptr || sharp_w != sharp_w_ || sharp_h != sharp_h_) {
    Destroy(sharp_);
    sharp_ =
        MakeTexture(renderer_, SDL_TEXTUREACCESS_TARGET, sharp_w, sharp_h, SDL_ScaleModeLinear);
    sharp_w_ = sharp_w;
    sharp_h_ = sharp_h;
    sharp_stale_ = true;
  }
  if (sharp_ == nullptr) {
    // No room for the step: plain nearest-neighbour.
    SDL_RenderCopy(renderer_, picture_, nullptr, &dest);
    return true;
  }
  if (sharp_stale_) {
    SDL_SetRenderTarget(renderer_, sharp_);
    SDL_RenderCopy(renderer_, picture_, nullptr, nullptr);
    SDL_SetRenderTarget(renderer_, nullptr);
    sharp_stale_ = false;
  }
  SDL_RenderCopy(renderer_, sharp_, nullptr, &dest);
  return true;
}

// The picture is scaled here into a texture of the final size, which the
// renderer copies 1:1. Only output rows fed by changed picture rows are
// scaled and uploaded again.
class CpuDrawer final : public PictureDrawer {
 public:
  explicit CpuDrawer(SDL_Renderer* renderer) : renderer_(renderer) {}
  ~CpuDrawer() override { Destroy(scaled_); }

  void RowsChanged(int first, int last) override {
    if (all_stale_) return;
    if (stale_rows_.size() <= static_cast<std::size_t>(last))
      stale_rows_.resize(static_cast<std::size_t>(last) + 1, false);
    std::fill(stale_rows_.begin() + first, stale_rows_.begin() + last + 1, true);
  }
  void Forget() override {
    Destroy(scaled_);
    all_stale_ = true;
  }
  bool Draw(const Picture& picture, ScaleMode mode, const Layout& layout) override;

 private:
  SDL_Renderer* renderer_;
  // The scaled picture and what it was made for.
  SDL_Texture* scaled_ = nullptr;
  std::vector<uint32_t> scaled_pixels_;
  Scaler scaler_;
  Layout layout_;
  ScaleMode mode_ = ScaleMode::kSharp;
  int source_w_ = 0;
  int source_h_ = 0;
  // Picture rows changed since they were last scaled; every row when
  // all_stale_.
  std::vector<bool> stale_rows_;
  bool all_stale_ = true;
  std::vector<RowSpan> redone_;
};

bool CpuDrawer::Draw(const Picture& picture, ScaleMode mode, const Layout& layout) {
  const Rect& d = layout.dest;
  if (d.w <= 0 || d.h <= 0) return true;
  if (scaled_ == nullptr || !(layout == layout_) || mode != mode_ || picture.w != source_w_ ||
      picture.h != source_h_) {
    Destroy(scaled_);
    scaled_ = MakeTexture(renderer_, SDL_TEXTUREACCESS_STREAMING, d.w, d.h, SDL_ScaleModeNearest);
    if (scaled_ == nullptr) return false;
    scaler_.Configure(picture.w, picture.h, d.w, d.h, mode, layout.multiple_x, layout.multiple_y);
    scaled_pixels_.assign(static_cast<std::size_t>(d.w) * d.h, 0);
    layout_ = layout;
    mode_ = mode;
    source_w_ = picture.w;
    source_h_ = picture.h;
    all_stale_ = true;
  }
  stale_rows_.resize(static_cast<std::size_t>(picture.h), false);
  if (all_stale_ || std::find(stale_rows_.begin(), stale_rows_.end(), true) != stale_rows_.end()) {
    scaler_.Scale(picture.pixels.data(), all_stale_ ? std::vector<bool>{} : stale_rows_,
                  scaled_pixels_.data(), redone_);
    for (const RowSpan& span : redone_) {
      SDL_Rect rows{0, span.first, d.w, span.count};
      SDL_UpdateTexture(scaled_, &rows,
                        scaled_pixels_.data() + static_cast<std::size_t>(span.first) * d.w,
                        d.w * 4);
    }
    std::fill(stale_rows_.begin(), stale_rows_.end(), false);
    all_stale_ = false;
  }
  SDL_Rect dest = ToSdl(d);
  SDL_RenderCopy(renderer_, scaled_, nullptr, &dest);
  return true;
}

}  // namespace

std::unique_ptr<PictureDrawer> MakeGpuDrawer(SDL_Renderer* renderer) {
  return std::make_unique<GpuDrawer>(renderer);
}

std::unique_ptr<PictureDrawer> MakeCpuDrawer(SDL_Renderer* renderer) {
  return std::make_unique<CpuDrawer>(renderer);
}

}  // namespace platform::window
