// SPDX-License-Identifier: GPL-3.0-or-later
// The video writer: MP4 (H.264 through libx264) or WebM (VP9 through
// libvpx), made with FFmpeg's libraries.
//
// The picture is scaled the sharp way, as the window does it (whole multiples,
// then smoothly to the size), once for each picture that shows something
// new, and turned into yuv420p, which every player takes (or, asked for,
// yuv444p: no colour is averaged with its neighbours'). Time runs on the
// display's own 70 Hz: each picture starts at the refresh nearest to its
// virtual time and lasts until the next one starts (a variable frame rate;
// a picture that would not last one refresh gives way to the next), so a
// picture that stands still is one frame however long it stands.
//
// The encoders are set for the show (tests/bench/recording_bench.sh
// measures them): a key frame where the machine changes mode or loads a
// new picture with its palette, and nowhere else (the encoders' own scene
// detection is off); threads for both, few enough that a recording stays
// under 300 MB however many cores there are. An MP4's index is put first,
// so that it plays while it loads.
//
// The subtitles, when asked for, are a track of their own that players can
// switch on: mov_text in an MP4, WebVTT in a WebM, each cue a packet at its
// start for its length, in milliseconds.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <numeric>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "platform/present/common/scaler.h"
#include "platform/present/record/recording.h"

namespace platform::recording {

namespace {

constexpr AVRational kTimeBase{1, 70};

// The encoders' threads at most: more buy little at these sizes, and each
// holds frames of its own.
constexpr int kMostThreads = 8;
// A key frame where the machine changes mode, or where a new palette comes
// with a new picture: at least kCutColors palette entries changed, and the
// colour of at least kCutPixels of the pixels, and not within kCutGapTicks
// of the last cut (a palette effect changes both every frame).
constexpr int kCutColors = 64;
constexpr double kCutPixels = 0.5;
constexpr int64_t kCutGapTicks = 70;

// Rows converted beyond a band on either side: more than the conversion's
// filter reaches.
constexpr int kBandMargin = 8;

int Threads() {
  return std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, kMostThreads);
}

int64_t Ticks(int64_t us) {
  return (us * 70 + 500'000) / 1'000'000;
}

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

constexpr AVRational kSubtitleTimeBase{1, 1000};

// A mov_text (3GPP timed text) sample description: no scrolling or karaoke,
// centred at the bottom, no background box, one style (white, its font
// named in the font table). Players draw it in their own font.
const std::vector<uint8_t>& MovTextDescription() {
  static const std::vector<uint8_t> description = {
      0,    0,    0,    0,                         // display flags
      1,    0xFF,                                  // justification: centred, at the bottom
      0,    0,    0,    0,                         // background colour (RGBA): none
      0,    0,    0,    0,    0,   0,   0,   0,    // the text box: the whole track
      0,    0,    0,    0,    0,   1,   0,   18,   // style record: chars 0-0, font 1, plain, 18
      0xFF, 0xFF, 0xFF, 0xFF,                      // text colour: white
      0,    0,    0,    18,   'f', 't', 'a', 'b',  // font table, 18 bytes:
      0,    1,    0,    1,    5,   'S', 'e', 'r', 'i', 'f'};  // one font, 1: "Serif"
  return description;
}

// Rows [first, last) of a frame, converted from the scaled picture's rows
// [from, to).
struct Band {
  int first = 0, last = 0, from = 0, to = 0;
  SwsContext* context = nullptr;
  AVFrame* yuv = nullptr;
  bool stale = true;
};

class VideoWriter final : public Writer {
 public:
  VideoWriter(std::unique_ptr<OutputFile> out, int width, int height, const VideoFormat& format)
      : out_(std::move(out)), width_(width), height_(height), webm_(format.webm) {
    const bool webm = format.webm;
    const AVPixelFormat pixels = format.full_chroma ? AV_PIX_FMT_YUV444P : AV_PIX_FMT_YUV420P;
    // Failures are said in our own one line; the libraries keep quiet.
    av_log_set_level(AV_LOG_QUIET);
    Check(avformat_alloc_output_context2(&format_, nullptr, webm ? "webm" : "mp4",
                                         out_->WorkingPath().c_str()));
    const AVCodec* codec = avcodec_find_encoder_by_name(webm ? "libvpx-vp9" : "libx264");
    if (codec == nullptr) out_->Fail(webm ? "FFmpeg has no libvpx-vp9" : "FFmpeg has no libx264");
    stream_ = avformat_new_stream(format_, nullptr);
    codec_ = avcodec_alloc_context3(codec);
    if (stream_ == nullptr || codec_ == nullptr) out_->Fail("out of memory");
    codec_->width = width;
    codec_->height = height;
    codec_->pix_fmt = pixels;
    codec_->thread_count = Threads();
    codec_->time_base = kTimeBase;
    codec_->framerate = {70, 1};
    // The pixels' shape, so that every size plays at 4:3.
    int sar_w = 4 * height, sar_h = 3 * width, d = std::gcd(sar_w, sar_h);
    codec_->sample_aspect_ratio = {sar_w / d, sar_h / d};
    stream_->sample_aspect_ratio = codec_->sample_aspect_ratio;
    // What the conversion to YUV is, so that players turn it back the same way.
    codec_->colorspace = AVCOL_SPC_SMPTE170M;
    codec_->color_primaries = AVCOL_PRI_SMPTE170M;
    codec_->color_trc = AVCOL_TRC_SMPTE170M;
    codec_->color_range = AVCOL_RANGE_MPEG;
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    // Key frames only where the writer puts them.
    codec_->gop_size = 1 << 20;
    if (webm) {
      codec_->bit_rate = 0;
      codec_->thread_count = std::min(codec_->thread_count, format.full_chroma ? 2 : 4);
      av_dict_set(&options, "crf", "24", 0);
      av_dict_set(&options, "deadline", "realtime", 0);
      av_dict_set(&options, "cpu-used", "7", 0);
      av_dict_set(&options, "row-mt", "1", 0);
      av_dict_set(&options, "tile-columns", "2", 0);
      // No frames held back to look ahead at: each holds memory.
      av_dict_set(&options, "lag-in-frames", "0", 0);
    } else {
      // Measured on the show against the frames (recording_bench.sh): tuned
      // for PSNR (no psychovisual trade-offs, which pay nothing on flat
      // blocks); a constant quantiser from frame to frame (qcomp 1), as a
      // picture that stands still for seconds is worth every bit; lighter
      // deblocking, which would soften the pixels' edges; trellis. The
      // motion search is the uneven multi-hexagon over a wide range (48,
      // not x264's usual 16): a source pixel is several frame pixels wide,
      // so what moves in the show moves far in the frame (measured at
      // 1600 x 1200: about 9 % smaller at the same PSNR, for little time).
      av_dict_set(&options, "preset", "fast", 0);
      av_dict_set(&options, "tune", "psnr", 0);
      av_dict_set(&options, "crf", "22", 0);
      av_dict_set(&options, "forced-idr", "1", 0);
      // No scene cuts of x264's own; its threads and look-ahead few, for
      // the memory (each thread holds frames of its own: about 20 MiB at
      // 1600 x 1200, so six in 4:2:0 peak near 250 MiB). 4:4:4 frames are
      // twice the size: two threads, a shorter look-ahead and one B-frame
      // between references (not three), which keeps it near 220 MiB.
      const std::string params = std::string("scenecut=0:sync-lookahead=0:me=umh:merange=48:") +
                                 (format.full_chroma ? "threads=2:rc-lookahead=5:bframes=1"
                                                     : "threads=6:rc-lookahead=10") +
                                 ":deblock=-2,-2:qcomp=1.0:trellis=2";
      av_dict_set(&options, "x264-params", params.c_str(), 0);
    }
    Check(avcodec_open2(codec_, codec, &options));
    av_dict_free(&options);
    Check(avcodec_parameters_from_context(stream_->codecpar, codec_));
    stream_->time_base = kTimeBase;
    if (format.subtitles != subtitles::Language::kOff) AddSubtitleStream(format.subtitles);
    Check(avio_open(&format_->pb, out_->WorkingPath().c_str(), AVIO_FLAG_WRITE));
    AVDictionary* muxer_options = nullptr;
    if (!webm) av_dict_set(&muxer_options, "movflags", "+faststart", 0);
    Check(avformat_write_header(format_, &muxer_options));
    av_dict_free(&muxer_options);

    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (frame_ == nullptr || packet_ == nullptr) out_->Fail("out of memory");
    frame_->format = pixels;
    frame_->width = width;
    frame_->height = height;
    Check(av_frame_get_buffer(frame_, 0));
    scaled_.resize(static_cast<std::size_t>(width) * height);
    full_chroma_ = format.full_chroma;
    MakeBands(pixels);
  }

  ~VideoWriter() override {
    for (Band& band : bands_) {
      sws_freeContext(band.context);
      av_frame_free(&band.yuv);
    }
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
    if (format_ != nullptr) avio_closep(&format_->pb);
    avformat_free_context(format_);
  }

  void Marks(std::vector<Mark> marks) override { marks_ = std::move(marks); }

  void Frame(const Picture& picture, int64_t start_us, int64_t end_us) override {
    int64_t start = Ticks(start_us);
    end_ticks_ = Ticks(end_us);
    if (held_ && start > held_start_) {
      Encode(*held_, held_start_, start);
      held_.reset();
    }
    if (!held_) held_start_ = start;
    held_ = picture;
  }

  void Finish() override {
    if (held_) Encode(*held_, held_start_, std::max(end_ticks_, held_start_ + 1));
    Check(avcodec_send_frame(codec_, nullptr));
    Drain();
    AddChapters();
    Check(av_write_trailer(format_));
    bytes_ = avio_size(format_->pb);
    Check(avio_closep(&format_->pb));
    if (!out_->Commit()) out_->Fail();
  }

  void Subtitle(const subtitles::Cue& cue) override {
    if (subtitle_stream_ == nullptr || cue.end_us <= cue.start_us) return;
    // WebVTT's payload is the cue's text; mov_text's its length (16 bits,
    // big-endian) and then the text, both UTF-8.
    std::string text = webm_ ? subtitles::WebVttText(cue.text) : cue.text;
    if (!webm_) {
      text.resize(std::min<std::size_t>(text.size(), 0xFFFF));
      text.insert(0, {static_cast<char>(text.size() >> 8), static_cast<char>(text.size() & 0xFF)});
    }
    AVPacket* packet = av_packet_alloc();
    if (packet == nullptr || av_new_packet(packet, static_cast<int>(text.size())) < 0)
      out_->Fail("out of memory");
    std::copy(text.begin(), text.end(), packet->data);
    packet->pts = packet->dts = (cue.start_us + 500) / 1000;
    packet->duration = (cue.end_us + 500) / 1000 - packet->pts;
    packet->flags |= AV_PKT_FLAG_KEY;
    packet->stream_index = subtitle_stream_->index;
    av_packet_rescale_ts(packet, kSubtitleTimeBase, subtitle_stream_->time_base);
    const int result = av_interleaved_write_frame(format_, packet);
    av_packet_free(&packet);
    Check(result);
  }

  int64_t BytesSoFar() const override {
    return format_->pb != nullptr ? avio_tell(format_->pb) : bytes_;
  }
  int FramesSoFar() const override { return frames_; }

 private:
  void Check(int result) {
    if (result < 0) out_->Fail(AvError(result));
  }

  void AddSubtitleStream(subtitles::Language language) {
    subtitle_stream_ = avformat_new_stream(format_, nullptr);
    if (subtitle_stream_ == nullptr) out_->Fail("out of memory");
    AVCodecParameters* par = subtitle_stream_->codecpar;
    par->codec_type = AVMEDIA_TYPE_SUBTITLE;
    par->codec_id = webm_ ? AV_CODEC_ID_WEBVTT : AV_CODEC_ID_MOV_TEXT;
    if (!webm_) {
      const std::vector<uint8_t>& d = MovTextDescription();
      par->extradata = static_cast<uint8_t*>(av_mallocz(d.size() + AV_INPUT_BUFFER_PADDING_SIZE));
      if (par->extradata == nullptr) out_->Fail("out of memory");
      std::copy(d.begin(), d.end(), par->extradata);
      par->extradata_size = static_cast<int>(d.size());
      par->width = width_;
      par->height = height_;
    }
    subtitle_stream_->time_base = kSubtitleTimeBase;
    subtitle_stream_->disposition = 0;
    av_dict_set(&subtitle_stream_->metadata, "language", subtitles::LanguageCode(language), 0);
  }

  // The chapter marks, each lasting until the next (the last to the end).
  // Both muxers write chapters given before the trailer: MP4 in its index,
  // WebM at the end of the file.
  void AddChapters() {
    for (std::size_t i = 0; i < marks_.size(); ++i) {
      auto* chapter = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
      void* grown =
          av_realloc_array(format_->chapters, format_->nb_chapters + 1, sizeof(AVChapter*));
      if (chapter == nullptr || grown == nullptr) out_->Fail("out of memory");
      format_->chapters = static_cast<AVChapter**>(grown);
      format_->chapters[format_->nb_chapters++] = chapter;
      chapter->id = static_cast<int64_t>(i + 1);
      chapter->time_base = kTimeBase;
      chapter->start = Ticks(marks_[i].start_us);
      chapter->end = i + 1 < marks_.size() ? Ticks(marks_[i + 1].start_us) : end_ticks_;
      av_dict_set(&chapter->metadata, "title", marks_[i].title.c_str(), 0);
    }
  }

  void Encode(const Picture& p, int64_t start, int64_t end) {
    const std::size_t n = p.indices.size();
    bool cut = p.width != source_w_ || p.height != source_h_;
    if (cut) {
      source_w_ = p.width;
      source_h_ = p.height;
      scaler_.Configure(p.width, p.height, width_, height_, scaling::ScaleMode::kSharp,
                        std::max(1, width_ / p.width), std::max(1, height_ / p.height));
      source_.assign(n, 0);
      all_rows_ = true;
    }
    // Only the rows fed by changed source rows are scaled again.
    changed_rows_.assign(static_cast<std::size_t>(p.height), all_rows_);
    std::size_t changed = 0;
    for (std::size_t i = 0; i < n; ++i) {
      uint32_t argb = 0xFF000000u | p.colors[p.indices[i]];
      if (argb != source_[i]) {
        source_[i] = argb;
        changed_rows_[i / static_cast<std::size_t>(p.width)] = true;
        ++changed;
      }
    }
    all_rows_ = false;
    int new_colors = 0;
    for (std::size_t c = 0; c < p.colors.size(); ++c) new_colors += p.colors[c] != colors_[c];
    colors_ = p.colors;
    cut = cut || (new_colors >= kCutColors &&
                  static_cast<double>(changed) >= kCutPixels * static_cast<double>(n) &&
                  start - last_cut_ >= kCutGapTicks);
    if (cut) last_cut_ = start;
    scaler_.Scale(source_.data(), changed_rows_, scaled_.data(), redone_);
    Check(av_frame_make_writable(frame_));  // the encoder copied the last one
    for (const scaling::RowSpan& span : redone_) ToYuv(span.first, span.first + span.count);
    ConvertStaleBands();
    frame_->pts = start;
    frame_->pict_type = cut ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    durations_[start] = end - start;
    Check(avcodec_send_frame(codec_, frame_));
    ++frames_;
    Drain();
  }

  // The bands of the frame that hold rows [first, last) of the scaled
  // picture, converted again: each band with its own context, from a few
  // rows more on either side, so that its rows come out as a conversion
  // of the whole picture would make them.
  void ToYuv(int first, int last) {
    for (int b = 0; b < static_cast<int>(bands_.size()); ++b)
      if (bands_[b].first < last && bands_[b].last > first) bands_[b].stale = true;
  }

  void ConvertStaleBands() {
    std::vector<std::thread> threads;
    for (Band& band : bands_) {
      if (!band.stale) continue;
      // A thread the system will not start: the band is converted here.
      try {
        threads.emplace_back([this, &band] { Convert(band); });
      } catch (const std::system_error&) {
        Convert(band);
      }
    }
    for (std::thread& t : threads) t.join();
  }

  void Convert(Band& band) {
    band.stale = false;
    const uint8_t* source[1] = {
        reinterpret_cast<const uint8_t*>(&scaled_[static_cast<std::size_t>(band.from) * width_])};
    const int stride[1] = {width_ * 4};
    uint8_t* planes[3];
    int strides[3];
    for (int p = 0; p < 3; ++p) {
      planes[p] = band.yuv->data[p];
      strides[p] = band.yuv->linesize[p];
    }
    sws_scale(band.context, source, stride, 0, band.to - band.from, planes, strides);
    // Its own rows into the frame.
    const int shift = full_chroma_ ? 0 : 1;
    for (int p = 0; p < 3; ++p) {
      const int s = p == 0 ? 0 : shift;
      const int bytes = p == 0 ? width_ : (width_ + (1 << s) - 1) >> s;
      for (int y = band.first >> s; y < (band.last + (1 << s) - 1) >> s; ++y)
        std::memcpy(frame_->data[p] + static_cast<std::ptrdiff_t>(y) * frame_->linesize[p],
                    band.yuv->data[p] +
                        static_cast<std::ptrdiff_t>(y - (band.from >> s)) * band.yuv->linesize[p],
                    static_cast<std::size_t>(bytes));
    }
  }

  void MakeBands(AVPixelFormat pixels) {
    // Rows in whole pairs, so that 4:2:0's chroma rows fall in one band.
    const int count = Threads();
    const int rows = ((height_ + count - 1) / count + 1) & ~1;
    for (int first = 0; first < height_; first += rows) {
      Band band;
      band.first = first;
      band.last = std::min(height_, first + rows);
      band.from = std::max(0, first - kBandMargin);
      band.to = std::min(height_, band.last + kBandMargin);
      // What ffmpeg's own conversion does (its filters' default), so that
      // a measure against the frames converted the usual way finds ours
      // as close as they can be.
      band.context =
          sws_getContext(width_, band.to - band.from, AV_PIX_FMT_BGRA, width_, band.to - band.from,
                         pixels, SWS_BICUBIC, nullptr, nullptr, nullptr);
      band.yuv = av_frame_alloc();
      if (band.context == nullptr || band.yuv == nullptr) out_->Fail("out of memory");
      band.yuv->format = pixels;
      band.yuv->width = width_;
      band.yuv->height = band.to - band.from;
      Check(av_frame_get_buffer(band.yuv, 0));
      bands_.push_back(band);
    }
  }

  void Drain() {
    for (;;) {
      int result = avcodec_receive_packet(codec_, packet_);
      if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return;
      Check(result);
      auto d = durations_.find(packet_->pts);
      if (d != durations_.end()) {
        packet_->duration = d->second;
        durations_.erase(d);
      }
      av_packet_rescale_ts(packet_, kTimeBase, stream_->time_base);
      packet_->stream_index = stream_->index;
      Check(av_interleaved_write_frame(format_, packet_));
    }
  }

  std::unique_ptr<OutputFile> out_;
  const int width_;
  const int height_;
  const bool webm_;
  AVFormatContext* format_ = nullptr;
  AVStream* stream_ = nullptr;
  AVStream* subtitle_stream_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  bool full_chroma_ = false;
  std::vector<Band> bands_;
  int frames_ = 0;
  int64_t bytes_ = 0;
  std::map<int64_t, int64_t> durations_;  // by pts, for the packets

  std::vector<Mark> marks_;
  std::optional<Picture> held_;
  int64_t held_start_ = 0;
  int64_t end_ticks_ = 0;

  int source_w_ = 0;
  int source_h_ = 0;
  std::array<uint32_t, 256> colors_{};
  int64_t last_cut_ = 0;
  bool all_rows_ = true;
  scaling::Scaler scaler_;
  std::vector<uint32_t> source_, scaled_;
  std::vector<bool> changed_rows_;
  std::vector<scaling::RowSpan> redone_;
};

}  // namespace

std::unique_ptr<Writer> MakeVideoWriter(std::unique_ptr<OutputFile> out, int width, int height,
                                        const VideoFormat& format) {
  return std::make_unique<VideoWriter>(std::move(out), width, height, format);
}

}  // namespace platform::recording
