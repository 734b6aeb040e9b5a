// SPDX-License-Identifier: GPL-2.0-or-later
#include "audiofile.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace maruvane {

AudioReader::AudioReader(const std::string& path) {
    file_ = sf_open(path.c_str(), SFM_READ, &info_);
    if (!file_) error_ = sf_strerror(nullptr);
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

int outputFormatFor(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return 0;
    std::string ext = path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == "wav") return SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    if (ext == "aif" || ext == "aiff") return SF_FORMAT_AIFF | SF_FORMAT_FLOAT;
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
}  // namespace

AudioWriter::AudioWriter(int fd, int format, int channels, int sampleRate) {
    SF_INFO info = writeInfo(format, channels, sampleRate);
    file_ = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (!file_) {
        error_ = sf_strerror(nullptr);
        ::close(fd);
    }
}

AudioWriter::AudioWriter(const std::string& path, int format, int channels, int sampleRate) {
    SF_INFO info = writeInfo(format, channels, sampleRate);
    file_ = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file_) error_ = sf_strerror(nullptr);
}

AudioWriter::~AudioWriter() { close(); }

bool AudioWriter::write(const float* interleaved, int64_t frames) {
    if (sf_writef_float(file_, interleaved, frames) != frames) {
        error_ = sf_strerror(file_);
        return false;
    }
    return true;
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
