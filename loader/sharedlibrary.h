// SPDX-License-Identifier: GPL-2.0-or-later
// A shared library opened the way hosts open plug-in binaries (dlopen with
// every symbol bound at once and none shared with others, or LoadLibrary on
// Windows), closed when destroyed. The VST 2 and the LV2 host sides both
// load through it.
#pragma once

#include <cstring>
#include <memory>
#include <string>

namespace maruvane {

// The file name of a library called NAME: NAME.so, or NAME.dll on Windows.
std::string libraryFileName(const std::string& name);

class SharedLibrary {
public:
    // Null, with error set to one line saying why, when path cannot be loaded.
    static std::unique_ptr<SharedLibrary> open(const std::string& path, std::string& error);
    ~SharedLibrary();

    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // The function the library exports under name, or null.
    template <typename Function>
    Function function(const char* name) const {
        void* address = symbol(name);
        Function result = nullptr;
        static_assert(sizeof result == sizeof address, "function and data pointers differ in size");
        if (address) std::memcpy(&result, &address, sizeof result);
        return result;
    }

    const std::string& path() const { return path_; }

private:
    SharedLibrary(void* handle, std::string path) : handle_(handle), path_(std::move(path)) {}
    void* symbol(const char* name) const;

    void* handle_;
    std::string path_;
};

}  // namespace maruvane
