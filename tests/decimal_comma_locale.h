// A locale whose decimal point is a comma, for the readers whose number
// conversions follow the process's locale: one installed on the machine, or
// the one the build makes (MESHMARK_TEST_LOCALE_DIR) where there is none.
#pragma once

#include <clocale>
#include <cstdlib>
#include <string>

namespace meshmark::testing {

// While one lives, LC_NUMERIC is such a locale if one could be had; name()
// says which, or is null. The previous locale comes back with its end.
class DecimalCommaLocale {
public:
    DecimalCommaLocale() : previous_(std::setlocale(LC_NUMERIC, nullptr)) {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8", "de_DE", "fr_FR"}) {
            if (std::setlocale(LC_NUMERIC, name) != nullptr) {
                name_ = name;
                return;
            }
        }
#ifdef MESHMARK_TEST_LOCALE_DIR
        // glibc reads LOCPATH on every setlocale.
        const char* saved = std::getenv("LOCPATH");
        const std::string previousPath = saved == nullptr ? "" : saved;
        setenv("LOCPATH", MESHMARK_TEST_LOCALE_DIR, 1);
        if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr) name_ = "de_DE.UTF-8";
        if (saved == nullptr) {
            unsetenv("LOCPATH");
        } else {
            setenv("LOCPATH", previousPath.c_str(), 1);
        }
#endif
    }
    ~DecimalCommaLocale() { std::setlocale(LC_NUMERIC, previous_.c_str()); }
    DecimalCommaLocale(const DecimalCommaLocale&) = delete;
    DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;

    const char* name() const { return name_; }

private:
    std::string previous_;
    const char* name_ = nullptr;
};

}  // namespace meshmark::testing
