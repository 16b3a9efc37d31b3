// libFuzzer target, differential: the OBJ reader's fast number and index
// scanning against its sscanf reference on the same text, in the C locale
// and, where one is installed, a locale with a decimal comma. Any difference
// in what converts, in a value's bits or in a corner is a finding.
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/obj_scan_compare.h"

namespace {

const char* commaLocale = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8"}) {
        if (std::setlocale(LC_NUMERIC, name) != nullptr) {
            commaLocale = name;
            break;
        }
    }
    std::setlocale(LC_NUMERIC, "C");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first byte picks the locale; the rest, up to a NUL, is the text.
    if (size == 0) return 0;
    const bool comma = commaLocale != nullptr && (data[0] & 1) != 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    std::setlocale(LC_NUMERIC, comma ? commaLocale : "C");
    const vtkOBJReader2Scan::Scanner scanner;
    const std::string difference = meshmark::testing::LineDifference(scanner, text.c_str());
    std::setlocale(LC_NUMERIC, "C");
    if (!difference.empty()) {
        std::fprintf(stderr, "fast and sscanf scanning differ (%s locale): %s\n", comma ? commaLocale : "C",
                     difference.c_str());
        std::abort();
    }
    return 0;
}
