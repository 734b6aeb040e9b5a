// SPDX-License-Identifier: GPL-2.0-or-later
#include "audiofile.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace maruvane {

AudioReader::AudioReader(const std::string& path) {
    file_ = sf_open(path.c_str(), SFM_READ, &info_);
    if (!file_)
        error_ = sf_strerror(nullptr);
    else if (info_.channels < 1 || info_.samplerate < 1) {
        error_ = "the file has no audio channels";
        sf_close(file_);
        file_ = nullptr;
    }
}

AudioReader::~AudioReader() {
    if (file_) sf_close(file_);
}

int64_t AudioReader::read(float* interleaved, int64_t frames) {
    return sf_readf_float(file_, interleaved, frames);
}

int outputFormatFor(const std::string& path, const std::string& sampleFormat, std::string& error) {
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of('/');
    std::string ext;
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        ext = path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    int type = 0;
    if (ext == "wav" || ext == "wave")
        type = SF_FORMAT_WAV;
    else if (ext == "aif" || ext == "aiff")
        type = SF_FORMAT_AIFF;
    else if (ext == "flac")
        type = SF_FORMAT_FLAC;
    else if (ext == "ogg" || ext == "oga")
        type = SF_FORMAT_OGG;
    if (type == 0) {
        error = "the output must end in .wav, .aif, .aiff, .flac or .ogg";
        return 0;
    }
    if (type == SF_FORMAT_OGG) {
        if (!sampleFormat.empty()) {
            error = "Ogg Vorbis is compressed and has no sample format: leave out --format";
            return 0;
        }
        return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    }
    const std::string chosen =
        sampleFormat.empty() ? (type == SF_FORMAT_FLAC ? "24" : "float") : sampleFormat;
    if (chosen == "float") {
        if (type == SF_FORMAT_FLAC) {
            error = "FLAC holds 16- or 24-bit samples, not floating point: use --format 24 or 16";
            return 0;
        }
        return type | SF_FORMAT_FLOAT;
    }
    if (chosen == "24") return type | SF_FORMAT_PCM_24;
    if (chosen == "16") return type | SF_FORMAT_PCM_16;
    error = "'" + sampleFormat + "' is not a sample format (float, 24 or 16)";
    return 0;
}

namespace {
SF_INFO writeInfo(int format, int channels, int sampleRate) {
    SF_INFO info{};
    info.format = format;
    info.channels = channels;
    info.samplerate = sampleRate;
    return info;
}

// Samples beyond full scale are clipped in integer formats, which would
// otherwise wrap around to the other end of the range.
void clipIntegers(SNDFILE* file, int format) {
    const int subtype = format & SF_FORMAT_SUBMASK;
    if (file && subtype != SF_FORMAT_FLOAT && subtype != SF_FORMAT_DOUBLE &&
        subtype != SF_FORMAT_VORBIS)
        sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}
}  // namespace

AudioWriter::AudioWriter(int fd, int format, int channels, int sampleRate) {
    SF_INFO info = writeInfo(format, channels, sampleRate);
    file_ = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (!file_) {
        error_ = sf_strerror(nullptr);
        ::close(fd);
    }
    clipIntegers(file_, format);
}

AudioWriter::AudioWriter(const std::string& path, int format, int channels, int sampleRate) {
    SF_INFO info = writeInfo(format, channels, sampleRate);
    file_ = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file_) error_ = sf_strerror(nullptr);
    clipIntegers(file_, format);
}

AudioWriter::~AudioWriter() { close(); }

bool AudioWriter::write(const float* interleaved, int64_t frames) {
    if (sf_writef_float(file_, interleaved, frames) != frames) {
        error_ = sf_strerror(file_);
        return false;
    }
    return true;
}

void AudioWriter::setQuality(double quality) {
    if (file_) sf_command(file_, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof quality);
}

bool AudioWriter::close() {
    if (!file_) return error_.empty();
    const int rc = sf_close(file_);
    file_ = nullptr;
    if (rc != 0) {
        error_ = sf_error_number(rc);
        return false;
    }
    return true;
}

}  // namespace maruvane
