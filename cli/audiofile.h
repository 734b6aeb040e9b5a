// SPDX-License-Identifier: GPL-2.0-or-later
// Thin RAII wrappers over libsndfile for reading and writing interleaved
// 32-bit float audio.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

namespace maruvane {

class AudioReader {
public:
    // Opens path; on failure good() is false and error() says why.
    explicit AudioReader(const std::string& path);
    ~AudioReader();
    AudioReader(const AudioReader&) = delete;
    AudioReader& operator=(const AudioReader&) = delete;

    bool good() const { return file_ != nullptr; }
    const std::string& error() const { return error_; }
    int channels() const { return info_.channels; }
    int sampleRate() const { return info_.samplerate; }
    int64_t frames() const { return info_.frames; }
    // Reads up to frames interleaved frames; returns the number read.
    int64_t read(float* interleaved, int64_t frames);

private:
    SNDFILE* file_ = nullptr;
    SF_INFO info_{};
    std::string error_;
};

// The libsndfile format for an output path by its extension (.wav, .aif or
// .aiff, .flac, .ogg) and a sample format: "float", "24", "16", or empty for
// the type's default (32-bit float for WAV and AIFF, 24-bit for FLAC, which
// holds no floats). Ogg Vorbis is compressed and has no sample format: it
// takes none. 0, with error set to one line, when the pair cannot be written.
int outputFormatFor(const std::string& path, const std::string& sampleFormat, std::string& error);

class AudioWriter {
public:
    // Writes to an already open file descriptor (taken over) or a path.
    AudioWriter(int fd, int format, int channels, int sampleRate);
    AudioWriter(const std::string& path, int format, int channels, int sampleRate);
    ~AudioWriter();
    AudioWriter(const AudioWriter&) = delete;
    AudioWriter& operator=(const AudioWriter&) = delete;

    bool good() const { return file_ != nullptr; }
    const std::string& error() const { return error_; }
    bool write(const float* interleaved, int64_t frames);
    // The quality of a compressed format, 0 (smallest) to 1 (best).
    void setQuality(double quality);
    // Flushes and closes; false (with error()) if anything failed.
    bool close();

private:
    SNDFILE* file_ = nullptr;
    std::string error_;
};

}  // namespace maruvane
