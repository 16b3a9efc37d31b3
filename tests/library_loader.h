// The built shared library, loaded as a host loads it, with its two exports.
#pragma once

#include <cstdlib>
#include <stdexcept>
#include <string>

#include <dlfcn.h>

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
        library.handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (library.handle == nullptr) throw std::runtime_error(dlerror());
        library.extract = reinterpret_cast<Extract>(dlsym(library.handle, "ExtractWatermarkFromModel96"));
        library.release = reinterpret_cast<Free>(dlsym(library.handle, "FreeWatermarkString96"));
        if (library.extract == nullptr || library.release == nullptr) {
            throw std::runtime_error("the exports are missing");
        }
        return library;
    }
};

}  // namespace meshmark::testing
