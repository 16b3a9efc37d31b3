// The built shared libraries, loaded as a host loads them: dlopen/dlsym
// elsewhere, LoadLibraryW/GetProcAddress with a UTF-16 path on Windows; the
// export's library with its two exports.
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

#ifdef _WIN32
// `utf8Path` is UTF-8, as the build and the environment give it.
inline void* OpenSharedLibrary(const char* utf8Path) {
    const int size = platform::MultiByteToWideChar(platform::kCodePageUtf8, 0, utf8Path, -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 1), L'\0');
    platform::MultiByteToWideChar(platform::kCodePageUtf8, 0, utf8Path, -1, &wide[0], size);
    HMODULE module = LoadLibraryW(wide.c_str());
    if (module == nullptr) {
        throw std::runtime_error("LoadLibraryW failed with error " + std::to_string(GetLastError()) + ": " +
                                 utf8Path);
    }
    return reinterpret_cast<void*>(module);
}
inline void* FindSymbol(void* handle, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}
#else
inline void* OpenSharedLibrary(const char* path) {
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) throw std::runtime_error(dlerror());
    return handle;
}
inline void* FindSymbol(void* handle, const char* name) { return dlsym(handle, name); }
#endif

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
        library.handle = OpenSharedLibrary(path);
        library.extract = reinterpret_cast<Extract>(FindSymbol(library.handle, "ExtractWatermarkFromModel96"));
        library.release = reinterpret_cast<Free>(FindSymbol(library.handle, "FreeWatermarkString96"));
        if (library.extract == nullptr || library.release == nullptr) {
            throw std::runtime_error("the exports are missing");
        }
        return library;
    }
};

}  // namespace meshmark::testing
