/*
 * Encodes screens and sound through FFmpeg into an MP4, WebM or Matroska file. Opening picks the
 * container and codecs by the path's ending, sets up the encoders and writes the header. Each
 * screen is then scaled, converted and encoded, while sound is resampled into a FIFO from which
 * encoder frames are cut. Finishing drains both encoders and writes the trailer, so nothing can be
 * added after it. One VideoExport holds all the state, and its running counts serve as timestamps.
 * The bytes go to a temporary file that takes the real name only when finishing succeeds.
 */
#include "video_export.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "machine.h"
#include "safe_write.h"
#include "scaler.h"

namespace machine {

namespace {

constexpr int IoBufferBytes = 64 * 1024;
// PCM encoders report a frame size of 0, as they take any; EncodeSound then cuts frames of this
// length.
constexpr int PcmFrameSamples = 1024;
constexpr int EncoderThreads = 4;

// One row of the table below. The codec names are FFmpeg's encoder names, looked up when the
// export opens, so an FFmpeg built without one fails there with a message.
struct Kind {
    const char* extension;
    const char* muxer;
    const char* videoCodec;
    const char* audioCodec;
    AVPixelFormat pixels;
    int32_t audioRate;  // 0: the input's
    int32_t width, height;  // the size when none is asked for
    int32_t threads;
};

// The sizes and threads keep the exporter's memory as low as each encoder
// allows.  FFV1 zeroes a worst-case packet of 148 bytes a pixel for every
// frame, so the lossless kind keeps the screen's own 320 x 200 (shown at
// 4:3).  libvpx's VP9 holds a token buffer of 12 bytes a pixel and more for
// every thread, so it gets one.
const Kind Kinds[] = {
    {".mp4", "mp4", "libx264", "aac", AV_PIX_FMT_YUV420P, 0, 960, 720, EncoderThreads},
    {".webm", "webm", "libvpx-vp9", "libopus", AV_PIX_FMT_YUV420P, 48000, 960, 720, 1},
    {".mkv", "matroska", "ffv1", "pcm_s16le", AV_PIX_FMT_BGR0, 0, 320, 200, EncoderThreads},
};

// The match is case-sensitive and needs something before the ending: "a.mp4" is found, ".mp4" and
// "a.MP4" give null.
const Kind* KindOf(const std::string& path) {
    for (const Kind& kind : Kinds) {
        size_t n = std::strlen(kind.extension);
        if (path.size() > n && path.compare(path.size() - n, n, kind.extension) == 0) return &kind;
    }
    return nullptr;
}

std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

}  // namespace

// Owns everything it points to except the kind and the two streams, which belong to the format
// context. Fields start null or -1 so that VideoExportDeleter can clean up after an open that
// failed half-way. It must stay at one address, because FFmpeg's callbacks hold a pointer to it.
struct VideoExport {
    VideoSettings settings;
    const Kind* kind = nullptr;
    std::string path, temporary;
    int fd = -1;
    // Set after the rename; until then the deleter removes the temporary file.
    bool finished = false;
    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;
    AVCodecContext* videoCodec = nullptr;
    AVCodecContext* audioCodec = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    AVFrame* picture = nullptr;
    AVFrame* sound = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* sws = nullptr;
    SwrContext* swr = nullptr;
    AVAudioFifo* fifo = nullptr;
    // Counts of what was sent to the encoders, in units of their time bases: 1 / framesPerSecond
    // and 1 / the encoder's sample rate.
    int64_t frames = 0, samples = 0;
    // The rows are worked out once in Open; the columns are redone when a screen of another width
    // arrives.
    ScaleAxis columns, rows;
    std::vector<uint32_t> rgb, scaledRows;
};

namespace {

int WritePacket(void* opaque, uint8_t* data, int size) {
    auto& video = *static_cast<VideoExport*>(opaque);
    // FFmpeg expects the byte count or a negative error. EIO stands in when errno is 0, since
    // AVERROR(0) would read as success.
    return WriteAllBytes(video.fd, data, size_t(size)) ? size : AVERROR(errno ? errno : EIO);
}

int64_t SeekTo(void* opaque, int64_t offset, int whence) {
    auto& video = *static_cast<VideoExport*>(opaque);
    // AVSEEK_SIZE is FFmpeg's question for the file's size and must not move the offset.
    // AVSEEK_FORCE is masked off below because lseek does not know it.
    if (whence & AVSEEK_SIZE) {
        struct stat info {};
        return fstat(video.fd, &info) == 0 ? int64_t(info.st_size) : AVERROR(errno);
    }
    off_t at = lseek(video.fd, off_t(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : int64_t(at);
}

// The MP4 muxer's second pass, which moves the index before the media, reads
// the file back while it writes: a reader of its own over the same file, by
// position, leaves the writer's offset alone.
struct ReadBack {
    int fd = -1;
    int64_t at = 0;
};

int ReadBackPacket(void* opaque, uint8_t* into, int size) {
    auto& r = *static_cast<ReadBack*>(opaque);
    ssize_t n = pread(r.fd, into, size_t(size), off_t(r.at));
    if (n < 0) return AVERROR(errno);
    // FFmpeg wants the end of the file told as AVERROR_EOF, not as a read of 0 bytes.
    if (n == 0) return AVERROR_EOF;
    r.at += n;
    return int(n);
}

int64_t ReadBackSeek(void* opaque, int64_t offset, int whence) {
    auto& r = *static_cast<ReadBack*>(opaque);
    struct stat info {};
    if (fstat(r.fd, &info) != 0) return AVERROR(errno);
    if (whence & AVSEEK_SIZE) return int64_t(info.st_size);
    whence &= ~AVSEEK_FORCE;
    // SEEK_CUR counts from this reader's own position, not the descriptor's. In a file of 1000
    // bytes, SEEK_END with -100 gives 900; a target below 0 is refused and leaves the position as
    // it was.
    int64_t base = whence == SEEK_CUR ? r.at : whence == SEEK_END ? int64_t(info.st_size) : 0;
    if (base + offset < 0) return AVERROR(EINVAL);
    r.at = base + offset;
    return r.at;
}

// FFmpeg calls this when a muxer opens a file by itself. The name is ignored: a read gets a new
// reader over the temporary file, and a write is refused.
int OpenReadBack(AVFormatContext* format, AVIOContext** pb, const char*, int flags, AVDictionary**) {
    auto& video = *static_cast<VideoExport*>(format->opaque);
    if ((flags & AVIO_FLAG_WRITE) || video.fd < 0) return AVERROR(EPERM);
    auto* reader = new ReadBack{video.fd, 0};
    auto* buffer = static_cast<uint8_t*>(av_malloc(IoBufferBytes));
    *pb = buffer ? avio_alloc_context(buffer, IoBufferBytes, 0, reader, ReadBackPacket, nullptr, ReadBackSeek) : nullptr;
    if (*pb) return 0;
    // The buffer and the reader pass to the context only when it was made, so here both are freed
    // by hand.
    av_free(buffer);
    delete reader;
    return AVERROR(ENOMEM);
}

int CloseReadBack(AVFormatContext*, AVIOContext* pb) {
    delete static_cast<ReadBack*>(pb->opaque);
    // avio_context_free does not free the buffer, and FFmpeg may have replaced the one first
    // given, so it is taken from the context.
    av_freep(&pb->buffer);
    avio_context_free(&pb);
    return 0;
}

// Always returns false, so that a caller can set the message and leave in one statement.
bool Fail(std::string& error, const std::string& what, int code = 0) {
    error = code ? what + ": " + AvError(code) : what;
    return false;
}

// The codec and stream are references to fields of v, so whatever was made before a failure is
// freed with v.
bool OpenCodec(VideoExport& v, const char* name, AVCodecContext*& codec, AVStream*& stream, bool isVideo,
               std::string& error) {
    const AVCodec* found = avcodec_find_encoder_by_name(name);
    if (!found) return Fail(error, std::string("this FFmpeg has no ") + name + " encoder");
    codec = avcodec_alloc_context3(found);
    stream = avformat_new_stream(v.format, nullptr);
    if (!codec || !stream) return Fail(error, "out of memory");
    const VideoSettings& s = v.settings;
    AVDictionary* options = nullptr;
    if (isVideo) {
        codec->width = s.width;
        codec->height = s.height;
        codec->pix_fmt = v.kind->pixels;
        // With a tick of one frame, a picture's timestamp is simply its number.
        codec->time_base = AVRational{1, s.framesPerSecond};
        codec->framerate = AVRational{s.framesPerSecond, 1};
        // At most two seconds lie between key frames, which bounds how far a player must decode
        // after a seek.
        codec->gop_size = s.framesPerSecond * 2;
        // Square pixels at 4:3, whatever the stored size.
        av_reduce(&codec->sample_aspect_ratio.num, &codec->sample_aspect_ratio.den, 4 * int64_t(s.height),
                  3 * int64_t(s.width), 1 << 16);
        // These tags describe what swscale makes from RGB by default, BT.601 in limited range. A
        // mismatch would make players show wrong colours.
        codec->color_range = AVCOL_RANGE_MPEG;
        codec->colorspace = AVCOL_SPC_SMPTE170M;
        codec->thread_count = v.kind->threads;
        if (std::strcmp(name, "libx264") == 0) {
            // Every frame an encoder holds costs about 5 MB at 960 x 720:
            // no look-ahead and no B-frames keep two or three, and threads
            // that share a frame by slices add none.
            av_dict_set(&options, "preset", "veryfast", 0);
            av_dict_set(&options, "crf", "18", 0);
            av_dict_set(&options, "x264-params", "sliced-threads=1:rc-lookahead=0:sync-lookahead=0:bframes=0", 0);
        } else if (std::strcmp(name, "libvpx-vp9") == 0) {
            av_dict_set(&options, "deadline", "realtime", 0);
            av_dict_set(&options, "cpu-used", "8", 0);
            av_dict_set(&options, "row-mt", "0", 0);
            av_dict_set(&options, "crf", "30", 0);
            // For VP9 a bit rate of 0 beside crf selects constant quality; otherwise the rate
            // would act as a cap.
            av_dict_set(&options, "b", "0", 0);
            av_dict_set(&options, "lag-in-frames", "0", 0);
        } else {
            // FFV1 gets the RGB pixels unconverted, so the tags say full range and no YUV matrix.
            codec->color_range = AVCOL_RANGE_JPEG;
            codec->colorspace = AVCOL_SPC_RGB;
        }
        stream->sample_aspect_ratio = codec->sample_aspect_ratio;
    } else {
        // Opus has no 44100 rate, so the .webm kind fixes 48000 and the resampler bridges the
        // difference; the other kinds keep the input's rate.
        codec->sample_rate = v.kind->audioRate ? v.kind->audioRate : s.audioRate;
        av_channel_layout_default(&codec->ch_layout, s.audioChannels);
        // The encoder's first listed format is taken, and Open sets the resampler up to produce
        // it.
        codec->sample_fmt = found->sample_fmts ? found->sample_fmts[0] : AV_SAMPLE_FMT_S16;
        codec->time_base = AVRational{1, codec->sample_rate};
        if (std::strcmp(name, "pcm_s16le") != 0) codec->bit_rate = 160000;
    }
    // Such containers keep the codec's headers once, at the front, instead of in the packets. The
    // encoder must know this before it is opened.
    if (v.format->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int code = avcodec_open2(codec, found, &options);
    av_dict_free(&options);
    if (code < 0) return Fail(error, std::string("cannot open the ") + name + " encoder", code);
    code = avcodec_parameters_from_context(stream->codecpar, codec);
    if (code < 0) return Fail(error, "cannot set up a stream", code);
    // This is only a wish: avformat_write_header may choose another base, which is why Encode
    // rescales each packet.
    stream->time_base = codec->time_base;
    return true;
}

bool OpenFile(VideoExport& v, std::string& error) {
    // The temporary file lies in the target's directory, so the final rename stays within one file
    // system. mkostemp writes the real name over the X's in place.
    v.temporary = v.path + ".part-XXXXXX";
    v.fd = mkostemp(v.temporary.data(), O_CLOEXEC);
    if (v.fd < 0) return Fail(error, "cannot write " + v.path + ": " + std::strerror(errno));
    // mkostemp makes the file readable by its owner alone, and the rename would carry that over to
    // the finished video.
    fchmod(v.fd, 0644);
    auto* buffer = static_cast<uint8_t*>(av_malloc(IoBufferBytes));
    if (!buffer) return Fail(error, "out of memory");
    v.io = avio_alloc_context(buffer, IoBufferBytes, 1, &v, nullptr, WritePacket, SeekTo);
    if (!v.io) {
        av_free(buffer);
        return Fail(error, "out of memory");
    }
    return true;
}

// The file is created last but for the header, so settings or encoders that fail leave nothing on
// the disk.
bool Open(VideoExport& v, std::string& error) {
    const VideoSettings& s = v.settings;
    // 4:2:0 pictures keep one colour sample for each 2 x 2 pixels, hence the even sizes.
    if (s.width < 16 || s.height < 16 || s.width > 3840 || s.height > 2160 || s.width % 2 || s.height % 2)
        return Fail(error, "the video's size must be even, from 16 x 16 to 3840 x 2160");
    if (s.framesPerSecond < 1 || s.framesPerSecond > 120) return Fail(error, "frames a second must be 1 to 120");
    // No channels means a video without sound, but the rate must be in range even then.
    if (s.audioChannels < 0 || s.audioChannels > 2 || s.audioRate < 8000 || s.audioRate > 192000)
        return Fail(error, "sound must be mono or stereo at 8000 to 192000 frames a second");
    if (avformat_alloc_output_context2(&v.format, nullptr, v.kind->muxer, nullptr) < 0 || !v.format)
        return Fail(error, std::string("this FFmpeg cannot write ") + v.kind->muxer);
    if (!OpenCodec(v, v.kind->videoCodec, v.videoCodec, v.videoStream, true, error)) return false;
    if (s.audioChannels > 0 && !OpenCodec(v, v.kind->audioCodec, v.audioCodec, v.audioStream, false, error))
        return false;
    v.picture = av_frame_alloc();
    v.packet = av_packet_alloc();
    if (!v.picture || !v.packet) return Fail(error, "out of memory");
    v.picture->format = v.videoCodec->pix_fmt;
    v.picture->width = s.width;
    v.picture->height = s.height;
    if (av_frame_get_buffer(v.picture, 0) < 0) return Fail(error, "out of memory");
    // The lossless kind takes the pixels as they are; a null sws tells AddVideoFrame to copy them.
    // For the others the size is the same on both sides, so only the pixel format changes.
    if (v.kind->pixels != AV_PIX_FMT_BGR0) {
        v.sws = sws_getContext(s.width, s.height, AV_PIX_FMT_BGR0, s.width, s.height, v.kind->pixels, SWS_POINT,
                               nullptr, nullptr, nullptr);
        if (!v.sws) return Fail(error, "cannot convert the picture");
    }
    v.rgb.resize(size_t(s.width) * size_t(s.height));
    v.rows = MakeScaleAxis(ScreenHeight, s.height);
    if (v.audioCodec) {
        AVChannelLayout in{};
        av_channel_layout_default(&in, s.audioChannels);
        int code = swr_alloc_set_opts2(&v.swr, &v.audioCodec->ch_layout, v.audioCodec->sample_fmt,
                                       v.audioCodec->sample_rate, &in, AV_SAMPLE_FMT_S16, s.audioRate, 0, nullptr);
        if (code < 0 || swr_init(v.swr) < 0) return Fail(error, "cannot convert the sound", code);
        // 4096 is only the starting size, as the FIFO grows when more is written.
        v.fifo = av_audio_fifo_alloc(v.audioCodec->sample_fmt, s.audioChannels, 4096);
        v.sound = av_frame_alloc();
        if (!v.fifo || !v.sound) return Fail(error, "out of memory");
    }
    if (!OpenFile(v, error)) return false;
    v.format->pb = v.io;
    // Marks the I/O context as ours, so FFmpeg leaves closing it to the deleter. These fields must
    // be set before the header is written.
    v.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    v.format->opaque = &v;
    v.format->io_open = OpenReadBack;
    v.format->io_close2 = CloseReadBack;
    // The index first, so that a player or a page starts before the whole
    // file has come.
    AVDictionary* options = nullptr;
    if (std::strcmp(v.kind->muxer, "mp4") == 0) av_dict_set(&options, "movflags", "+faststart", 0);
    int code = avformat_write_header(v.format, &options);
    av_dict_free(&options);
    if (code < 0) return Fail(error, "cannot write " + v.path, code);
    return true;
}

// Sends a frame (null: the end) and writes the packets that come out.
bool Encode(VideoExport& v, AVCodecContext* codec, AVStream* stream, AVFrame* frame, std::string& error) {
    int code = avcodec_send_frame(codec, frame);
    if (code < 0) return Fail(error, "cannot encode", code);
    for (;;) {
        code = avcodec_receive_packet(codec, v.packet);
        // EAGAIN means the encoder wants more input first, AVERROR_EOF that it is drained; either
        // way no packet is left for now.
        if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return true;
        if (code < 0) return Fail(error, "cannot encode", code);
        // Goes from the encoder's ticks to the stream's: picture 3 at 1/30 becomes 1536 when the
        // stream counts in 1/15360.
        av_packet_rescale_ts(v.packet, codec->time_base, stream->time_base);
        v.packet->stream_index = stream->index;
        // Orders the packets of both streams by time and takes over the packet's data, leaving it
        // blank for the next round.
        code = av_interleaved_write_frame(v.format, v.packet);
        if (code < 0) return Fail(error, "cannot write " + v.path, code);
    }
}

// Encodes the sound gathered in whole encoder frames; at the end the rest
// too (padded with silence when the encoder takes whole frames only).
bool EncodeSound(VideoExport& v, bool atEnd, std::string& error) {
    AVCodecContext* codec = v.audioCodec;
    int frameSize = codec->frame_size > 0 ? codec->frame_size : PcmFrameSamples;
    bool anySize = codec->codec->capabilities & (AV_CODEC_CAP_VARIABLE_FRAME_SIZE | AV_CODEC_CAP_SMALL_LAST_FRAME);
    // With frames of 1024, 2500 gathered samples give two frames and leave 452 waiting; at the end
    // those go out as a last frame.
    while (av_audio_fifo_size(v.fifo) >= frameSize || (atEnd && av_audio_fifo_size(v.fifo) > 0)) {
        int n = std::min(av_audio_fifo_size(v.fifo), frameSize);
        // The encoder may still hold the previous buffer, so each round drops this reference and
        // allocates anew. That also clears the fields, which is why all are set again.
        av_frame_unref(v.sound);
        v.sound->nb_samples = anySize ? n : frameSize;
        v.sound->format = codec->sample_fmt;
        v.sound->sample_rate = codec->sample_rate;
        if (av_channel_layout_copy(&v.sound->ch_layout, &codec->ch_layout) < 0 || av_frame_get_buffer(v.sound, 0) < 0)
            return Fail(error, "out of memory");
        // Silence goes in first, so that a padded frame is quiet after the n samples read over it.
        av_samples_set_silence(v.sound->data, 0, v.sound->nb_samples, codec->ch_layout.nb_channels,
                               codec->sample_fmt);
        av_audio_fifo_read(v.fifo, reinterpret_cast<void**>(v.sound->data), n);
        v.sound->pts = v.samples;
        v.samples += v.sound->nb_samples;
        if (!Encode(v, codec, v.audioStream, v.sound, error)) return false;
    }
    return true;
}

// Resamples into the FIFO. Null samples with 0 frames push out the tail that the resampler still
// holds.
bool Convert(VideoExport& v, const int16_t* samples, int32_t frames, std::string& error) {
    int room = swr_get_out_samples(v.swr, frames);
    if (room < 0) return Fail(error, "cannot convert the sound");
    uint8_t** out = nullptr;
    // The room is an upper bound and can be 0 when flushing; the extra sample keeps the allocation
    // from being one of no size, which FFmpeg rejects.
    if (av_samples_alloc_array_and_samples(&out, nullptr, v.audioCodec->ch_layout.nb_channels, room + 1,
                                           v.audioCodec->sample_fmt, 0) < 0)
        return Fail(error, "out of memory");
    const auto* in = reinterpret_cast<const uint8_t*>(samples);
    int made = swr_convert(v.swr, out, room + 1, samples ? &in : nullptr, frames);
    bool ok = made >= 0 && av_audio_fifo_write(v.fifo, reinterpret_cast<void**>(out), made) == made;
    // All the planes share one block that starts at out[0], so two frees release the samples and
    // then the array of pointers.
    av_freep(&out[0]);
    av_freep(&out);
    return ok || Fail(error, "cannot convert the sound");
}

}  // namespace

void VideoExportDeleter::operator()(VideoExport* v) const {
    if (!v) return;
    avcodec_free_context(&v->videoCodec);
    avcodec_free_context(&v->audioCodec);
    av_frame_free(&v->picture);
    av_frame_free(&v->sound);
    av_packet_free(&v->packet);
    sws_freeContext(v->sws);
    swr_free(&v->swr);
    if (v->fifo) av_audio_fifo_free(v->fifo);
    // The format context goes before the I/O context it points to. No trailer is written here, so
    // only FinishVideoExport can complete a file.
    if (v->format) avformat_free_context(v->format);
    if (v->io) {
        av_freep(&v->io->buffer);
        avio_context_free(&v->io);
    }
    if (v->fd >= 0) close(v->fd);
    if (!v->finished && !v->temporary.empty()) unlink(v->temporary.c_str());
    delete v;
}

VideoExportPtr OpenVideoExport(const std::string& path, const VideoSettings& settings, std::string& error) {
    VideoExportPtr video(new VideoExport);
    video->settings = settings;
    video->path = path;
    video->kind = KindOf(path);
    av_log_set_level(AV_LOG_ERROR);
    if (!video->kind) {
        error = "a video's name ends in .mp4, .webm or .mkv: " + path;
        return nullptr;
    }
    // Both sizes 0 ask for the kind's own. A single 0 is kept and refused by Open.
    if (settings.width == 0 && settings.height == 0) {
        video->settings.width = video->kind->width;
        video->settings.height = video->kind->height;
    }
    if (!Open(*video, error)) return nullptr;
    return video;
}

bool AddVideoFrame(VideoExport& v, int32_t mode, const uint8_t* videoMemory, const uint8_t registers[768],
                   std::string& error) {
    const VideoSettings& s = v.settings;
    if (Mode(mode) == Mode::Text) {
        // The text mode yields an opaque black picture, and videoMemory is not read.
        std::fill(v.rgb.begin(), v.rgb.end(), 0xFF000000u);
    } else {
        int width = Mode(mode) == Mode::Cga2 ? 640 : ScreenWidth;
        if (v.columns.source != width) v.columns = MakeScaleAxis(width, s.width);
        uint32_t colours[256];
        ScreenColours(mode, registers, colours);
        ScalePicture(videoMemory, colours, v.columns, v.rows, v.rgb.data(), s.width, v.scaledRows);
    }
    // The encoder may still refer to the last picture's buffer; this copies it if so, and must
    // come before the pixels are written.
    if (av_frame_make_writable(v.picture) < 0) return Fail(error, "out of memory");
    const uint8_t* from[1] = {reinterpret_cast<const uint8_t*>(v.rgb.data())};
    const int stride[1] = {s.width * 4};
    if (v.sws) {
        sws_scale(v.sws, from, stride, 0, s.height, v.picture->data, v.picture->linesize);
    } else {
        // Copied row by row because FFmpeg may pad its lines, making linesize larger than width *
        // 4.
        for (int y = 0; y < s.height; ++y)
            std::memcpy(v.picture->data[0] + size_t(y) * size_t(v.picture->linesize[0]), from[0] + size_t(y) * size_t(stride[0]),
                        size_t(stride[0]));
    }
    // Picture n shows at n / framesPerSecond, so the caller must add one for each tick, even when
    // the screen has not changed.
    v.picture->pts = v.frames++;
    return Encode(v, v.videoCodec, v.videoStream, v.picture, error);
}

bool AddAudio(VideoExport& v, const int16_t* samples, int32_t frames, std::string& error) {
    if (!v.audioCodec || frames <= 0) return true;
    return Convert(v, samples, frames, error) && EncodeSound(v, false, error);
}

int64_t VideoFrames(const VideoExport& video) { return video.frames; }

bool FinishVideoExport(VideoExport& v, std::string& error) {
    if (v.audioCodec) {
        // The order matters: the resampler's tail goes into the FIFO, the FIFO's rest into the
        // encoder, and only then is the encoder drained.
        if (!Convert(v, nullptr, 0, error) || !EncodeSound(v, true, error) ||
            !Encode(v, v.audioCodec, v.audioStream, nullptr, error))
            return false;
    }
    if (!Encode(v, v.videoCodec, v.videoStream, nullptr, error)) return false;
    int code = av_write_trailer(v.format);
    if (code < 0) return Fail(error, "cannot write " + v.path, code);
    // Write errors can surface as late as this flush, so the context's error is checked before the
    // file gets its real name.
    avio_flush(v.io);
    if (v.io->error < 0) return Fail(error, "cannot write " + v.path, v.io->error);
    // The data reaches the disk before the rename, so a crash does not leave the final name on a
    // half-written file. An existing video is replaced only here.
    if (fsync(v.fd) != 0 || rename(v.temporary.c_str(), v.path.c_str()) != 0)
        return Fail(error, "cannot write " + v.path + ": " + std::strerror(errno));
    v.finished = true;
    return true;
}

}  // namespace machine
