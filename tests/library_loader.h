// The built shared library, loaded as a host loads it, with its two exports:
// dlopen/dlsym elsewhere, LoadLibraryW/GetProcAddress with a UTF-16 path on
// Windows.
#pragma once

#include <cstdlib>
#include <stdexcept>
#include <string>

#ifdef _WIN32
#include <windows.h>

#include "platform/text_encoding.h"
#else
#include <dlfcn.h>
#endif

namespace meshmark::testing {

struct Library {
    using Extract = int (*)(const wchar_t*, wchar_t**);
    using Free = void (*)(wchar_t*);

    void* handle = nullptr;
    Extract extract = nullptr;
    Free release = nullptr;

    // MESHMARK_LIBRARY overrides the library the tests were built with.
    static const Library& Get() {
        static const Library library = Load();
        return library;
    }

private:
    static Library Load() {
        const char* path = std::getenv("MESHMARK_LIBRARY");
        if (path == nullptr) path = MESHMARK_TEST_LIBRARY;
        Library library;
        library.handle = Open(path);
        library.extract = reinterpret_cast<Extract>(Find(library.handle, "ExtractWatermarkFromModel96"));
        library.release = reinterpret_cast<Free>(Find(library.handle, "FreeWatermarkString96"));
        if (library.extract == nullptr || library.release == nullptr) {
            throw std::runtime_error("the exports are missing");
        }
        return library;
    }

#ifdef _WIN32
    // `utf8Path` is UTF-8, as the build and the environment give it.
    static void* Open(const char* utf8Path) {
        const int size = platform::MultiByteToWideChar(platform::kCodePageUtf8, 0, utf8Path, -1, nullptr, 0);
        std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 1), L'\0');
        platform::MultiByteToWideChar(platform::kCodePageUtf8, 0, utf8Path, -1, &wide[0], size);
        HMODULE module = LoadLibraryW(wide.c_str());
        if (module == nullptr) {
            throw std::runtime_error("LoadLibraryW failed with error " + std::to_string(GetLastError()) +
                                     ": " + utf8Path);
        }
        return reinterpret_cast<void*>(module);
    }
    static void* Find(void* handle, const char* name) {
        return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
    }
#else
    static void* Open(const char* path) {
        void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) throw std::runtime_error(dlerror());
        return handle;
    }
    static void* Find(void* handle, const char* name) { return dlsym(handle, name); }
#endif
};

}  // namespace meshmark::testing
