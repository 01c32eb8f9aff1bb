// The GIF writer: the recording at the smallest size giflib's LZW coder can
// give it without losing a color.
//
// - Only the rectangle that changed on screen is stored; inside it, pixels
//   already showing the right color may become transparent, when that makes
//   the frame shorter.
// - The global color table holds the show's first palette; a frame whose
//   colors are all in it may use it, or carry a local table of just the
//   colors it uses, cut to the smallest power of two (which also sets the
//   LZW code size). Each frame tries these ways and keeps the shortest.
// - Times are rounded to centiseconds; a picture shown for less than two
//   (which browsers would stretch to a tenth of a second) gives way to the
//   next one, so the animation keeps the show's pace.
#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_map>

#include "platform/present/record/recording.h"

namespace platform::recording {

namespace {

constexpr int64_t kMinDelayCs = 2;

int64_t Centiseconds(int64_t us) {
  return (us + 5'000) / 10'000;
}

int BitsFor(int colors) {
  int bits = 1;
  while ((1 << bits) < colors) ++bits;
  return bits;
}

int AppendToBuffer(GifFileType* gif, const GifByteType* bytes, int n) {
  auto* buffer = static_cast<std::vector<uint8_t>*>(gif->UserData);
  buffer->insert(buffer->end(), bytes, bytes + n);
  return n;
}

int WriteToOutput(GifFileType* gif, const GifByteType* bytes, int n) {
  auto* out = static_cast<OutputFile*>(gif->UserData);
  if (!out->Write(bytes, static_cast<std::size_t>(n))) out->Fail();
  return n;
}

struct GifTable {
  ColorMapObject* map = nullptr;
  explicit GifTable(const std::vector<uint32_t>& colors) {
    int size = 1 << BitsFor(std::max<int>(2, static_cast<int>(colors.size())));
    std::vector<GifColorType> entries(static_cast<std::size_t>(size), GifColorType{0, 0, 0});
    for (std::size_t i = 0; i < colors.size(); ++i)
      entries[i] = {static_cast<GifByteType>(colors[i] >> 16),
                    static_cast<GifByteType>(colors[i] >> 8), static_cast<GifByteType>(colors[i])};
    map = GifMakeMapObject(size, entries.data());
  }
  ~GifTable() { GifFreeMapObject(map); }
  GifTable(const GifTable&) = delete;
  GifTable& operator=(const GifTable&) = delete;
};

class GifWriter final : public Writer {
 public:
  GifWriter(std::unique_ptr<OutputFile> out, int width, int height, int loops)
      : out_(std::move(out)), width_(width), height_(height), loops_(loops) {}
  ~GifWriter() override {
    int error = 0;
    if (trial_ != nullptr) EGifCloseFile(trial_, &error);
  }

  void Frame(const Picture& picture, int64_t start_us, int64_t end_us) override {
    int64_t start = Centiseconds(start_us);
    end_cs_ = Centiseconds(end_us);
    if (held_ && start - held_start_ >= kMinDelayCs) {
      Encode(*held_, start - held_start_);
      held_.reset();
    }
    if (!held_) held_start_ = start;
    held_ = picture;
  }

  void Finish() override {
    if (held_) Encode(*held_, std::max<int64_t>(1, end_cs_ - held_start_));
    WritePending();
    if (main_ == nullptr) StartFile({});
    int error = 0;
    if (EGifCloseFile(main_, &error) != GIF_OK) out_->Fail();
    main_ = nullptr;
    if (!out_->Commit()) out_->Fail();
  }

  int64_t BytesSoFar() const override { return out_->Size(); }
  int FramesSoFar() const override { return frames_; }

 private:
  struct Encoded {
    int64_t delay_cs = 0;
    int transparent = NO_TRANSPARENT_COLOR;
    std::vector<uint8_t> block;  // image descriptor, local table, LZW data
  };

  void StartFile(const std::vector<uint32_t>& global) {
    main_ = EGifOpen(out_.get(), WriteToOutput, nullptr);
    if (main_ == nullptr) out_->Fail();
    EGifSetGifVersion(main_, true);
    GifTable map(global);
    EGifPutScreenDesc(main_, width_, height_, 8, 0, map.map);
    if (loops_ != 1) {
      // NETSCAPE2.0: plays loops times in all, or (0) for ever.
      int repeats = loops_ == 0 ? 0 : loops_ - 1;
      GifByteType count[3] = {1, static_cast<GifByteType>(repeats & 0xFF),
                              static_cast<GifByteType>(repeats >> 8)};
      EGifPutExtensionLeader(main_, APPLICATION_EXT_FUNC_CODE);
      EGifPutExtensionBlock(main_, 11, "NETSCAPE2.0");
      EGifPutExtensionBlock(main_, 3, count);
      EGifPutExtensionTrailer(main_);
    }
    // The trials are coded by a second encoder into memory, with the same
    // global table.
    trial_ = EGifOpen(&trial_bytes_, AppendToBuffer, nullptr);
    if (trial_ == nullptr) out_->Fail();
    EGifPutScreenDesc(trial_, width_, height_, 8, 0, map.map);
    for (std::size_t i = 0; i < global.size(); ++i)
      if (!global_index_.contains(global[i])) global_index_[global[i]] = static_cast<int>(i);
    global_size_ = map.map->ColorCount;
  }

  // The picture's source pixels mapped to recording pixels.
  void Configure(const Picture& p) {
    source_w_ = p.width;
    source_h_ = p.height;
    columns_ = NearestMap(p.width, width_);
    rows_ = NearestMap(p.height, height_);
    shown_.clear();
  }

  // The recording pixels [first, last] that show source pixels [s0, s1]
  // (none, first > last, when the recording is smaller and skips them all).
  static void Span(const std::vector<int>& map, int s0, int s1, int& first, int& last) {
    first = static_cast<int>(std::lower_bound(map.begin(), map.end(), s0) - map.begin());
    last = static_cast<int>(std::upper_bound(map.begin(), map.end(), s1) - map.begin()) - 1;
  }

  void Encode(const Picture& p, int64_t delay_cs) {
    if (main_ == nullptr) StartFile(std::vector<uint32_t>(p.colors.begin(), p.colors.end()));
    if (p.width != source_w_ || p.height != source_h_) Configure(p);
    const std::size_t n = p.indices.size();
    rgb_.resize(n);
    for (std::size_t i = 0; i < n; ++i) rgb_[i] = p.Rgb(i);
    // What changed on screen, as a rectangle of source pixels.
    int x0 = source_w_, y0 = source_h_, x1 = -1, y1 = -1;
    changed_.assign(n, 1);
    for (int y = 0; y < source_h_; ++y)
      for (int x = 0; x < source_w_; ++x) {
        std::size_t i = static_cast<std::size_t>(y) * source_w_ + x;
        if (!shown_.empty() && rgb_[i] == shown_[i]) {
          changed_[i] = 0;
          continue;
        }
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
      }
    int ox = 0, oy = 0, ox1 = -1, oy1 = -1;
    if (x1 >= 0) {
      Span(columns_, x0, x1, ox, ox1);
      Span(rows_, y0, y1, oy, oy1);
    }
    shown_ = rgb_;
    if (ox1 < ox || oy1 < oy) {  // nothing to see: the frame before stays longer
      if (pending_) pending_->delay_cs += delay_cs;
      return;
    }
    WritePending();
    const int ow = ox1 - ox + 1;
    const int oh = oy1 - oy + 1;

    // The source pixels of the rectangle, row by row, and the colors used
    // by all of them and by the changed ones.
    source_of_.resize(static_cast<std::size_t>(ow) * oh);
    std::array<bool, 256> used_all{}, used_changed{};
    bool any_kept = false;
    for (int y = 0; y < oh; ++y) {
      std::size_t row =
          static_cast<std::size_t>(rows_[static_cast<std::size_t>(oy + y)]) * source_w_;
      for (int x = 0; x < ow; ++x) {
        std::size_t i = row + static_cast<std::size_t>(columns_[static_cast<std::size_t>(ox + x)]);
        source_of_[static_cast<std::size_t>(y) * ow + x] = static_cast<uint32_t>(i);
        used_all[p.indices[i]] = true;
        if (changed_[i])
          used_changed[p.indices[i]] = true;
        else
          any_kept = true;
      }
    }

    Encoded best;
    bool have_best = false;
    auto consider = [&](Encoded&& e) {
      if (!have_best || e.block.size() < best.block.size()) {
        best = std::move(e);
        have_best = true;
      }
    };
    for (bool transparent : {false, true}) {
      if (transparent && !any_kept) continue;
      const auto& used = transparent ? used_changed : used_all;
      // A local table: each color used once, in palette order.
      std::array<int, 256> local_of{};
      std::vector<uint32_t> local;
      std::array<int, 256> global_of{};
      std::array<bool, 256> global_taken{};
      bool fits_global = true;
      for (int c = 0; c < 256; ++c) {
        if (!used[static_cast<std::size_t>(c)]) continue;
        uint32_t rgb = p.colors[static_cast<std::size_t>(c)];
        auto found = std::find(local.begin(), local.end(), rgb);
        local_of[static_cast<std::size_t>(c)] = static_cast<int>(found - local.begin());
        if (found == local.end()) local.push_back(rgb);
        auto g = global_index_.find(rgb);
        if (g == global_index_.end()) {
          fits_global = false;
        } else {
          global_of[static_cast<std::size_t>(c)] = g->second;
          global_taken[static_cast<std::size_t>(g->second)] = true;
        }
      }
      int local_transparent = static_cast<int>(local.size());
      // 256 colours leave no number for a transparent one in a local table.
      if (!transparent || local.size() < 256) {
        if (transparent) local.push_back(0);
        GifTable local_map(local);
        consider(Trial(p, ox, oy, ow, oh, local_map.map, local_of,
                       transparent ? local_transparent : NO_TRANSPARENT_COLOR));
      }
      if (fits_global) {
        int global_transparent = NO_TRANSPARENT_COLOR;
        if (transparent) {
          auto free = std::find(global_taken.begin(), global_taken.begin() + global_size_, false);
          if (free == global_taken.begin() + global_size_) continue;
          global_transparent = static_cast<int>(free - global_taken.begin());
        }
        consider(Trial(p, ox, oy, ow, oh, nullptr, global_of, global_transparent));
      }
    }
    best.delay_cs = delay_cs;
    pending_ = std::move(best);
  }

  // The frame coded one way: with local (null: the global table), the
  // palette's colors numbered by index_of, and kept pixels transparent
  // when transparent is a color number.
  Encoded Trial(const Picture& p, int ox, int oy, int ow, int oh, ColorMapObject* local,
                const std::array<int, 256>& index_of, int transparent) {
    pixels_.resize(source_of_.size());
    for (std::size_t k = 0; k < source_of_.size(); ++k) {
      uint32_t i = source_of_[k];
      pixels_[k] = transparent != NO_TRANSPARENT_COLOR && !changed_[i]
                       ? static_cast<GifPixelType>(transparent)
                       : static_cast<GifPixelType>(index_of[p.indices[i]]);
    }
    trial_bytes_.clear();
    // giflib (5.2) frees the last frame's local table when it is given a new
    // one, but drops it unfreed when given none: free it here.
    if (local == nullptr && trial_->Image.ColorMap != nullptr) {
      GifFreeMapObject(trial_->Image.ColorMap);
      trial_->Image.ColorMap = nullptr;
    }
    if (EGifPutImageDesc(trial_, ox, oy, ow, oh, false, local) != GIF_OK ||
        EGifPutLine(trial_, pixels_.data(), ow * oh) != GIF_OK)
      out_->Fail();
    Encoded e;
    e.transparent = transparent;
    e.block = trial_bytes_;
    return e;
  }

  void WritePending() {
    if (!pending_) return;
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSE_DO_NOT;
    gcb.DelayTime = static_cast<int>(std::min<int64_t>(pending_->delay_cs, 65535));
    gcb.TransparentColor = pending_->transparent;
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    EGifPutExtension(main_, GRAPHICS_EXT_FUNC_CODE, 4, ext);
    if (!out_->Write(pending_->block.data(), pending_->block.size())) out_->Fail();
    ++frames_;
    pending_.reset();
  }

  std::unique_ptr<OutputFile> out_;
  const int width_;
  const int height_;
  const int loops_;
  GifFileType* main_ = nullptr;
  GifFileType* trial_ = nullptr;
  std::vector<uint8_t> trial_bytes_;
  std::unordered_map<uint32_t, int> global_index_;
  int global_size_ = 0;
  int frames_ = 0;

  std::optional<Picture> held_;
  int64_t held_start_ = 0;
  int64_t end_cs_ = 0;
  std::optional<Encoded> pending_;

  int source_w_ = 0;
  int source_h_ = 0;
  std::vector<int> columns_, rows_;
  std::vector<uint32_t> shown_;  // the colors on screen, per source pixel
  std::vector<uint32_t> rgb_;
  std::vector<uint8_t> changed_;
  std::vector<uint32_t> source_of_;
  std::vector<GifPixelType> pixels_;
};

}  // namespace

std::unique_ptr<Writer> MakeGifWriter(std::unique_ptr<OutputFile> out, int width, int height,
                                      int loops) {
  return std::make_unique<GifWriter>(std::move(out), width, height, loops);
}

}  // namespace platform::recording
