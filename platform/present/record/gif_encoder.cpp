// SPDX-License-Identifier: GPL-3.0-or-later
// The GIF writer: the recording at the smallest size our LZW coder
// (gif_lzw.h) can give it without losing a colour.
//
// - Only the rectangle that changed on screen is stored; inside it, pixels
//   already showing the right colour may become transparent, when that
//   makes the frame shorter.
// - The global colour table holds the palette of the first frame that uses
//   many colours (before it, every frame has its own table). A frame whose
//   colours are all in it may use it, with the code size its highest
//   number needs; or it carries a local table of just the colours it uses,
//   cut to the smallest power of two, the transparent number just after
//   them (outside the table when that is full: it is never looked up).
//   Each frame tries these ways with a quick (greedy) coding.
// - The way that came out shortest is coded again by a few parsers that
//   differ in how far they look ahead and what they ask of a shorter code
//   (gif_lzw.h), and the shortest coding is kept: which parser does best
//   differs from frame to frame, by a few per cent.
// - The frames are coded on worker threads and written in order.
#include <algorithm>
#include <array>
#include <bit>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "platform/present/record/animation.h"
#include "platform/present/record/gif_lzw.h"
#include "platform/present/record/ordered_work.h"
#include "platform/present/record/recording.h"

namespace platform::recording {

namespace {

// GIF's own numbers.
constexpr uint8_t kExtension = 0x21, kImage = 0x2C, kTrailer = 0x3B;
constexpr uint8_t kGraphicControl = 0xF9, kApplication = 0xFF;
constexpr uint8_t kDisposeNot = 1 << 2;

// The threads that code frames, and the frames given them at most ahead of
// the one written next.
constexpr int kMostThreads = 8;
constexpr std::size_t kMostWaiting = 2 * kMostThreads;

// The parsers each frame is coded by after the greedy one, the most useful
// first (on the show, eight of them take 1.9 % off greedy coding at
// 320 x 200 and 3.7 % at 640 x 480, where rows and columns repeat).
constexpr LzwEffort kParsers[] = {
    {.lookahead = 4, .race_pixels = 12'000, .margin = 2},
    {.lookahead = 8, .race_pixels = 0, .margin = 4},
    {.lookahead = 4, .race_pixels = 12'000, .margin = 1},
    {.lookahead = 1, .race_pixels = 0, .margin = 1},
    {.lookahead = 8, .race_pixels = 0, .margin = 3},
    {.lookahead = 2, .race_pixels = 0, .margin = 6},
    {.lookahead = 8, .race_pixels = 12'000, .margin = 1},
};

void Put16(std::vector<uint8_t>& out, int value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

// The size bits of a table of `entries` colours (2 to 256, a power of two).
int SizeBits(int entries) {
  return std::bit_width(static_cast<unsigned>(entries)) - 2;
}

void PutTable(std::vector<uint8_t>& out, const std::vector<uint32_t>& colors, int entries) {
  for (int i = 0; i < entries; ++i) {
    uint32_t rgb = i < static_cast<int>(colors.size()) ? colors[static_cast<std::size_t>(i)] : 0;
    out.push_back(static_cast<uint8_t>(rgb >> 16));
    out.push_back(static_cast<uint8_t>(rgb >> 8));
    out.push_back(static_cast<uint8_t>(rgb));
  }
}

// The global table: its colours, and each colour's first number in it.
struct GlobalTable {
  std::vector<uint32_t> colors;
  std::unordered_map<uint32_t, int> number;
};

// One frame's rectangle, as the writer hands it to a worker.
struct FrameJob {
  int x = 0, y = 0, width = 0, height = 0;
  int64_t delay_cs = 0;
  std::vector<uint8_t> indices;  // each pixel's number in colors
  std::vector<uint8_t> kept;     // 1 where it already shows its colour
  std::array<uint32_t, 256> colors{};
  bool any_kept = false;
};

// One way of coding a frame.
struct Way {
  std::vector<uint32_t> local;  // the local table, or none for the global one
  int entries = 0;              // the local table's size
  int transparent = -1;         // the transparent number, or -1
  int min_code_size = 2;
  std::vector<uint8_t> pixels;
};

int CodeSize(int highest) {
  return std::max(2, static_cast<int>(std::bit_width(static_cast<unsigned>(highest))));
}

// The palette entries the frame's pixels use (or, with transparent, those
// of the pixels that changed).
std::array<bool, 256> Used(const FrameJob& job, bool transparent) {
  std::array<bool, 256> used{};
  for (std::size_t i = 0; i < job.indices.size(); ++i)
    if (!transparent || !job.kept[i]) used[job.indices[i]] = true;
  return used;
}

// The pixels by number[palette entry], the kept ones transparent when
// there is a transparent number.
void Number(const FrameJob& job, const std::array<int, 256>& number, Way& way) {
  way.pixels.resize(job.indices.size());
  for (std::size_t i = 0; i < job.indices.size(); ++i)
    way.pixels[i] = static_cast<uint8_t>(
        way.transparent >= 0 && job.kept[i] ? way.transparent : number[job.indices[i]]);
}

// The frame in a local table of the colours used, each once, in palette
// order, the transparent number just after them.
std::optional<Way> LocalWay(const FrameJob& job, bool transparent) {
  const std::array<bool, 256> used = Used(job, transparent);
  Way way;
  std::array<int, 256> number{};
  for (int c = 0; c < 256; ++c) {
    if (!used[static_cast<std::size_t>(c)]) continue;
    const uint32_t rgb = job.colors[static_cast<std::size_t>(c)];
    auto found = std::find(way.local.begin(), way.local.end(), rgb);
    number[static_cast<std::size_t>(c)] = static_cast<int>(found - way.local.begin());
    if (found == way.local.end()) way.local.push_back(rgb);
  }
  const int n = static_cast<int>(way.local.size());
  if (transparent && n == 256) return std::nullopt;
  way.entries = std::max(2, static_cast<int>(std::bit_ceil(static_cast<unsigned>(n))));
  way.transparent = transparent ? n : -1;
  way.min_code_size = CodeSize(transparent ? n : n - 1);
  Number(job, number, way);
  return way;
}

// The frame in the global table, when it has all the colours (and, with
// transparent, a number to spare), at the code size its highest number
// needs.
std::optional<Way> GlobalWay(const FrameJob& job, const GlobalTable& global, bool transparent) {
  const std::array<bool, 256> used = Used(job, transparent);
  Way way;
  std::array<int, 256> number{};
  std::array<bool, 256> taken{};
  int highest = 0;
  for (int c = 0; c < 256; ++c) {
    if (!used[static_cast<std::size_t>(c)]) continue;
    auto at = global.number.find(job.colors[static_cast<std::size_t>(c)]);
    if (at == global.number.end()) return std::nullopt;
    number[static_cast<std::size_t>(c)] = at->second;
    taken[static_cast<std::size_t>(at->second)] = true;
    highest = std::max(highest, at->second);
  }
  if (transparent) {
    // The lowest number spare, so that the code size stays small.
    auto spare = std::find(taken.begin(), taken.end(), false);
    if (spare == taken.end()) return std::nullopt;
    way.transparent = static_cast<int>(spare - taken.begin());
    highest = std::max(highest, way.transparent);
  }
  way.min_code_size = CodeSize(highest);
  Number(job, number, way);
  return way;
}

// The frame as GIF blocks: graphic control, image descriptor, local table,
// image data.
std::vector<uint8_t> CodeFrame(const FrameJob& job, const GlobalTable& global) {
  thread_local LzwEncoder lzw;
  std::vector<Way> ways;
  // The transparent ways first: where pixels are kept, one of them is
  // mostly the shortest, and a longer way is given up as soon as it is
  // longer.
  for (bool transparent : {true, false}) {
    if (transparent && !job.any_kept) continue;
    std::optional<Way> local = LocalWay(job, transparent);
    std::optional<Way> in_global = GlobalWay(job, global, transparent);
    // At the same code size the two code alike, and the global one needs
    // no table.
    if (local && in_global && local->min_code_size == in_global->min_code_size) local.reset();
    if (in_global) ways.push_back(std::move(*in_global));
    if (local) ways.push_back(std::move(*local));
  }
  // A greedy coding of each way, then the shortest by every parser.
  std::vector<uint8_t> data, quick;
  std::size_t best = 0, best_size = SIZE_MAX;
  for (std::size_t w = 0; w < ways.size(); ++w) {
    data.clear();
    const std::size_t table = 3 * static_cast<std::size_t>(ways[w].entries);
    if (best_size <= table) continue;
    if (!lzw.Encode({ways[w].pixels.data(), ways[w].pixels.size(), ways[w].min_code_size},
                    {.lookahead = 0, .race_pixels = 0}, data, best_size - table - 1))
      continue;
    best = w;
    best_size = data.size() + table;
    quick.swap(data);
  }
  const Way& way = ways[best];
  std::vector<uint8_t> out = {kExtension, kGraphicControl, 4};
  out.push_back(static_cast<uint8_t>(kDisposeNot | (way.transparent >= 0 ? 1 : 0)));
  Put16(out, static_cast<int>(std::min<int64_t>(job.delay_cs, 65535)));
  out.push_back(static_cast<uint8_t>(std::max(0, way.transparent)));
  out.push_back(0);
  out.push_back(kImage);
  Put16(out, job.x);
  Put16(out, job.y);
  Put16(out, job.width);
  Put16(out, job.height);
  if (way.entries > 0) {
    out.push_back(static_cast<uint8_t>(0x80 | SizeBits(way.entries)));
    PutTable(out, way.local, way.entries);
  } else {
    out.push_back(0);
  }
  for (const LzwEffort& parser : kParsers) {
    data.clear();
    if (lzw.Encode({way.pixels.data(), way.pixels.size(), way.min_code_size}, parser, data,
                   quick.size() - 1))
      quick.swap(data);
  }
  out.insert(out.end(), quick.begin(), quick.end());
  return out;
}

// The colours (palette entries) a frame's pixels use.
int CountColors(const FrameJob& job) {
  std::array<bool, 256> used{};
  for (uint8_t i : job.indices) used[i] = true;
  return static_cast<int>(std::count(used.begin(), used.end(), true));
}

// A frame with this many colours sets the global table.
constexpr int kGlobalColors = 128;

class GifWriter final : public Writer, private Animation {
 public:
  GifWriter(std::unique_ptr<OutputFile> out, int width, int height, int loops)
      : Animation(width, height),
        out_(std::move(out)),
        loops_(loops),
        work_(WorkerThreads(kMostThreads)) {}

  void Frame(const Picture& picture, int64_t start_us, int64_t end_us) override {
    Add(picture, start_us, end_us);
  }

  void Finish() override {
    Animation::Finish();
    while (auto block = work_.Take(true)) Write(*block);
    if (!started_) Start({});
    Write({kTrailer});
    if (!out_->Commit()) out_->Fail();
  }

  int64_t BytesSoFar() const override { return out_->Size(); }
  int FramesSoFar() const override { return Animation::FramesSoFar(); }

 private:
  // Frames coded before the header is written wait in memory.
  void Write(const std::vector<uint8_t>& bytes) {
    if (!started_) {
      waiting_.insert(waiting_.end(), bytes.begin(), bytes.end());
      return;
    }
    if (!out_->Write(bytes.data(), bytes.size())) out_->Fail();
  }

  // The header, the global table and the loop count.
  void Start(const std::vector<uint32_t>& global) {
    started_ = true;
    auto table = std::make_shared<GlobalTable>();
    table->colors = global;
    for (std::size_t i = 0; i < global.size(); ++i)
      table->number.try_emplace(global[i], static_cast<int>(i));
    global_ = std::move(table);
    const int entries =
        std::max(2, static_cast<int>(std::bit_ceil(static_cast<unsigned>(global.size()))));
    std::vector<uint8_t> head = {'G', 'I', 'F', '8', '9', 'a'};
    Put16(head, Width());
    Put16(head, Height());
    head.push_back(static_cast<uint8_t>(0x80 | 0x70 | SizeBits(entries)));
    head.push_back(0);  // background
    head.push_back(0);  // aspect
    PutTable(head, global, entries);
    if (loops_ != 1) {
      // NETSCAPE2.0: plays loops times in all, or (0) for ever.
      const int repeats = loops_ == 0 ? 0 : loops_ - 1;
      const std::string_view app = "NETSCAPE2.0";
      head.insert(head.end(), {kExtension, kApplication, 11});
      head.insert(head.end(), app.begin(), app.end());
      head.insert(head.end(), {3, 1});
      Put16(head, repeats);
      head.push_back(0);
    }
    Write(head);
    Write(waiting_);
    waiting_ = {};
  }

  void Frame(const AnimationFrame& f) override {
    FrameJob job;
    job.x = f.x;
    job.y = f.y;
    job.width = f.width;
    job.height = f.height;
    job.delay_cs = f.delay_cs;
    job.colors = f.picture->colors;
    job.indices.resize(static_cast<std::size_t>(f.width) * f.height);
    job.kept.resize(job.indices.size());
    for (int y = 0; y < f.height; ++y)
      for (int x = 0; x < f.width; ++x) {
        const std::size_t i = f.SourceOf(f.x + x, f.y + y);
        const std::size_t k = static_cast<std::size_t>(y) * f.width + x;
        job.indices[k] = f.picture->indices[i];
        job.kept[k] = (*f.kept)[k];
        job.any_kept = job.any_kept || job.kept[k];
      }
    // The global table is the palette of the first frame that uses many
    // colours (a picture's, where a local table would cost the most); the
    // frames before it have tables of their own and wait for the header.
    if (!started_ && CountColors(job) >= kGlobalColors)
      Start(std::vector<uint32_t>(job.colors.begin(), job.colors.end()));
    work_.Give([job = std::move(job), global = started_ ? global_ : no_global_] {
      return CodeFrame(job, *global);
    });
    while (auto block = work_.Take(work_.Untaken() > kMostWaiting)) Write(*block);
  }

  std::unique_ptr<OutputFile> out_;
  const int loops_;
  bool started_ = false;
  std::vector<uint8_t> waiting_;
  std::shared_ptr<const GlobalTable> global_;
  const std::shared_ptr<const GlobalTable> no_global_ = std::make_shared<GlobalTable>();
  OrderedWork<std::vector<uint8_t>> work_;
};

}  // namespace

std::unique_ptr<Writer> MakeGifWriter(std::unique_ptr<OutputFile> out, int width, int height,
                                      int loops) {
  return std::make_unique<GifWriter>(std::move(out), width, height, loops);
}

}  // namespace platform::recording
