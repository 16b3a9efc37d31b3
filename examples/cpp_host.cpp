// A minimal C++ host: extracts the watermark of each model on the command
// line. The output string is owned by a unique_ptr that releases it with the
// library's own function.
#include <clocale>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "meshmark.h"

namespace {

struct FreeWatermark {
    void operator()(wchar_t* watermark) const { FreeWatermarkString96(watermark); }
};
using Watermark = std::unique_ptr<wchar_t[], FreeWatermark>;

// Empty when the path's bytes are not text in this locale (a UTF-8 name in
// the "C" locale, say).
std::wstring Widen(const char* path) {
    const std::size_t length = std::mbstowcs(nullptr, path, 0);
    if (length == static_cast<std::size_t>(-1)) return {};
    std::wstring wide(length, L'\0');
    std::mbstowcs(&wide[0], path, length + 1);
    return wide;
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");  // so that mbstowcs understands a non-ASCII path
    int failures = 0;
    for (int i = 1; i < argc; ++i) {
        const std::wstring path = Widen(argv[i]);
        if (path.empty()) {
            std::cerr << argv[i] << ": the path is not valid in this locale\n";
            ++failures;
            continue;
        }
        wchar_t* raw = nullptr;
        const int code = ExtractWatermarkFromModel96(path.c_str(), &raw);
        const Watermark watermark(raw);
        std::cout << argv[i] << ": result " << code << "\n";
        if (code == 1 && watermark) {
            std::string bits;
            for (const wchar_t* c = watermark.get(); *c != L'\0'; ++c) bits += static_cast<char>(*c);
            std::cout << "bits " << bits << "\n";
        }
        failures += code != 1;
    }
    return failures == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
