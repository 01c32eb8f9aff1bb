// The video writer: MP4 (H.264 through libx264) or WebM (VP9 through
// libvpx), made with FFmpeg's libraries.
//
// The picture is scaled the sharp way, as the window does it (whole multiples,
// then smoothly to the size) and turned into yuv420p, which every player
// takes. Time runs on the display's own 70 Hz: each picture starts at the
// refresh nearest to its virtual time and lasts until the next one starts
// (a variable frame rate; a picture that would not last one refresh gives
// way to the next). Quality is set for frames that decode back at a PSNR
// above 40 dB; an MP4's index is put first, so that it plays while it loads.
//
// The subtitles, when asked for, are a track of their own that players can
// switch on (not on by default): mov_text in an MP4, WebVTT in a WebM, each
// cue a packet at its start for its length, in milliseconds.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <map>
#include <numeric>
#include <optional>

#include "platform/present/common/scaler.h"
#include "platform/present/record/recording.h"

namespace platform::recording {

namespace {

constexpr AVRational kTimeBase{1, 70};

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

class VideoWriter final : public Writer {
 public:
  VideoWriter(std::unique_ptr<OutputFile> out, int width, int height, bool webm,
              subtitles::Language language)
      : out_(std::move(out)), width_(width), height_(height), webm_(webm) {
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
    codec_->pix_fmt = AV_PIX_FMT_YUV420P;
    codec_->time_base = kTimeBase;
    codec_->framerate = {70, 1};
    // The pixels' shape, so that every size plays at 4:3.
    int sar_w = 4 * height, sar_h = 3 * width, d = std::gcd(sar_w, sar_h);
    codec_->sample_aspect_ratio = {sar_w / d, sar_h / d};
    stream_->sample_aspect_ratio = codec_->sample_aspect_ratio;
    // What swscale's conversion is, so that players turn it back the same way.
    codec_->colorspace = AVCOL_SPC_SMPTE170M;
    codec_->color_primaries = AVCOL_PRI_SMPTE170M;
    codec_->color_trc = AVCOL_TRC_SMPTE170M;
    codec_->color_range = AVCOL_RANGE_MPEG;
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    if (webm) {
      codec_->bit_rate = 0;
      av_dict_set(&options, "crf", "20", 0);
      av_dict_set(&options, "deadline", "realtime", 0);
      av_dict_set(&options, "cpu-used", "8", 0);
      av_dict_set(&options, "row-mt", "1", 0);
    } else {
      av_dict_set(&options, "preset", "veryfast", 0);
      av_dict_set(&options, "crf", "22", 0);
    }
    Check(avcodec_open2(codec_, codec, &options));
    av_dict_free(&options);
    Check(avcodec_parameters_from_context(stream_->codecpar, codec_));
    stream_->time_base = kTimeBase;
    if (language != subtitles::Language::kOff) AddSubtitleStream(language);
    Check(avio_open(&format_->pb, out_->WorkingPath().c_str(), AVIO_FLAG_WRITE));
    AVDictionary* muxer_options = nullptr;
    if (!webm) av_dict_set(&muxer_options, "movflags", "+faststart", 0);
    Check(avformat_write_header(format_, &muxer_options));
    av_dict_free(&muxer_options);

    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (frame_ == nullptr || packet_ == nullptr) out_->Fail("out of memory");
    frame_->format = AV_PIX_FMT_YUV420P;
    frame_->width = width;
    frame_->height = height;
    Check(av_frame_get_buffer(frame_, 0));
    scaled_.resize(static_cast<std::size_t>(width) * height);
    // Chroma averaged over each 2 x 2 block, rounded accurately: the colors
    // come back closer when the player turns them into RGB again.
    to_yuv_ = sws_getContext(width, height, AV_PIX_FMT_BGRA, width, height, AV_PIX_FMT_YUV420P,
                             SWS_AREA | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    if (to_yuv_ == nullptr) out_->Fail("no conversion to yuv420p");
  }

  ~VideoWriter() override {
    sws_freeContext(to_yuv_);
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
    if (p.width != source_w_ || p.height != source_h_) {
      source_w_ = p.width;
      source_h_ = p.height;
      scaler_.Configure(p.width, p.height, width_, height_, scaling::ScaleMode::kSharp,
                        std::max(1, width_ / p.width), std::max(1, height_ / p.height));
      source_.assign(n, 0);
      all_rows_ = true;
    }
    // Only the rows fed by changed source rows are scaled again.
    changed_rows_.assign(static_cast<std::size_t>(p.height), all_rows_);
    for (std::size_t i = 0; i < n; ++i) {
      uint32_t argb = 0xFF000000u | p.colors[p.indices[i]];
      if (argb != source_[i]) {
        source_[i] = argb;
        changed_rows_[i / static_cast<std::size_t>(p.width)] = true;
      }
    }
    all_rows_ = false;
    scaler_.Scale(source_.data(), changed_rows_, scaled_.data(), redone_);
    Check(av_frame_make_writable(frame_));
    const uint8_t* planes[1] = {reinterpret_cast<const uint8_t*>(scaled_.data())};
    const int strides[1] = {width_ * 4};
    sws_scale(to_yuv_, planes, strides, 0, height_, frame_->data, frame_->linesize);
    frame_->pts = start;
    durations_[start] = end - start;
    Check(avcodec_send_frame(codec_, frame_));
    ++frames_;
    Drain();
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
  SwsContext* to_yuv_ = nullptr;
  int frames_ = 0;
  int64_t bytes_ = 0;
  std::map<int64_t, int64_t> durations_;  // by pts, for the packets

  std::vector<Mark> marks_;
  std::optional<Picture> held_;
  int64_t held_start_ = 0;
  int64_t end_ticks_ = 0;

  int source_w_ = 0;
  int source_h_ = 0;
  bool all_rows_ = true;
  scaling::Scaler scaler_;
  std::vector<uint32_t> source_, scaled_;
  std::vector<bool> changed_rows_;
  std::vector<scaling::RowSpan> redone_;
};

}  // namespace

std::unique_ptr<Writer> MakeVideoWriter(std::unique_ptr<OutputFile> out, int width, int height,
                                        bool webm, subtitles::Language language) {
  return std::make_unique<VideoWriter>(std::move(out), width, height, webm, language);
}

}  // namespace platform::recording
