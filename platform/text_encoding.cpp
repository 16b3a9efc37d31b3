/*
 * Converts between wide strings and UTF-8, forwarding to the system on Windows and using its own
 * encoder and decoder elsewhere. In the portable half both functions first answer bad arguments
 * with 0, then take the input one code point at a time and push output units into a Sink, which
 * either counts or stores them. One loop thus serves both the size query and the real conversion,
 * so the two agree on the length. The loops stop once the sink has overflowed, and the sink's
 * result is what the caller gets.
 */
#include "platform/text_encoding.h"

#ifdef _WIN32
#include <windows.h>

namespace platform {

int WideCharToMultiByte(unsigned codePage, unsigned long flags, const wchar_t* wide,
                        int wideCount, char* utf8, int utf8Size) {
    // The last two arguments, a default character and a flag for its use, have to be null for
    // CP_UTF8, or the system refuses the call.
    return ::WideCharToMultiByte(codePage, flags, wide, wideCount, utf8, utf8Size, nullptr,
                                 nullptr);
}

int MultiByteToWideChar(unsigned codePage, unsigned long flags, const char* utf8,
                        int byteCount, wchar_t* wide, int wideSize) {
    return ::MultiByteToWideChar(codePage, flags, utf8, byteCount, wide, wideSize);
}

}  // namespace platform

#else
#include <cstdint>
#include <cwchar>

namespace platform {
namespace {

static_assert(sizeof(wchar_t) == 4, "non-Windows builds expect UTF-32 wchar_t");

constexpr char32_t kReplacement = 0xFFFD;

// Output sink that counts when there is no buffer and fails when it is full.
template <typename Unit>
struct Sink {
    Unit* out;
    int capacity;
    int used = 0;
    bool overflow = false;

    void Put(Unit unit) {
        if (out != nullptr) {
            if (used >= capacity) {
                overflow = true;
                return;
            }
            out[used] = unit;
        }
        ++used;
    }
    // Units that fitted before an overflow stay in the buffer, but the caller sees 0 and must not
    // use them.
    int Result() const { return overflow ? 0 : used; }
};

void PutUtf8(Sink<char>& sink, char32_t cp) {
    if (cp < 0x80) {
        sink.Put(static_cast<char>(cp));
    } else if (cp < 0x800) {
        sink.Put(static_cast<char>(0xC0 | (cp >> 6)));
        sink.Put(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        sink.Put(static_cast<char>(0xE0 | (cp >> 12)));
        sink.Put(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        sink.Put(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        sink.Put(static_cast<char>(0xF0 | (cp >> 18)));
        sink.Put(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        sink.Put(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        sink.Put(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// The valid range of the second byte of a sequence led by `lead`, and the
// number of continuation bytes; 0 continuations marks an invalid lead byte.
struct LeadInfo {
    int continuations;
    unsigned char low;
    unsigned char high;
};

// C0 and C1 are no leads because they could only spell values below 0x80. The floors A0 after E0
// and 90 after F0 likewise shut out overlong forms.
LeadInfo InfoOfLead(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return {1, 0x80, 0xBF};
    if (lead == 0xE0) return {2, 0xA0, 0xBF};
    // Has to come before the E1 to EF test, which would also match ED.
    if (lead == 0xED) return {2, 0x80, 0x9F};  // no surrogates
    if (lead >= 0xE1 && lead <= 0xEF) return {2, 0x80, 0xBF};
    if (lead == 0xF0) return {3, 0x90, 0xBF};
    if (lead >= 0xF1 && lead <= 0xF3) return {3, 0x80, 0xBF};
    if (lead == 0xF4) return {3, 0x80, 0x8F};  // nothing beyond U+10FFFF
    return {0, 0, 0};
}

}  // namespace

int WideCharToMultiByte(unsigned codePage, unsigned long flags, const wchar_t* wide,
                        int wideCount, char* utf8, int utf8Size) {
    if (codePage != kCodePageUtf8 || flags != 0 || wide == nullptr || wideCount == 0 ||
        wideCount < -1 || utf8Size < 0 || (utf8 == nullptr && utf8Size != 0)) {
        return 0;
    }
    const std::size_t count =
        wideCount == -1 ? std::wcslen(wide) + 1 : static_cast<std::size_t>(wideCount);
    Sink<char> sink{utf8Size == 0 ? nullptr : utf8, utf8Size};
    for (std::size_t i = 0; i < count && !sink.overflow; ++i) {
        // Where wchar_t is signed, a negative unit becomes a huge unsigned value here and so ends
        // as U+FFFD.
        char32_t cp = static_cast<std::uint32_t>(wide[i]);
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
        PutUtf8(sink, cp);
    }
    return sink.Result();
}

int MultiByteToWideChar(unsigned codePage, unsigned long flags, const char* utf8,
                        int byteCount, wchar_t* wide, int wideSize) {
    if (codePage != kCodePageUtf8 || flags != 0 || utf8 == nullptr || byteCount == 0 ||
        byteCount < -1 || wideSize < 0 || (wide == nullptr && wideSize != 0)) {
        return 0;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8);
    std::size_t count = 0;
    if (byteCount == -1) {
        while (bytes[count] != 0) ++count;
        ++count;  // the terminator converts too
    } else {
        count = static_cast<std::size_t>(byteCount);
    }
    Sink<wchar_t> sink{wideSize == 0 ? nullptr : wide, wideSize};
    std::size_t i = 0;
    while (i < count && !sink.overflow) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            sink.Put(static_cast<wchar_t>(lead));
            ++i;
            continue;
        }
        const LeadInfo info = InfoOfLead(lead);
        // Keeps the payload bits of the lead. For E2 82 AC the mask is 0x0F, leaving 2; the next
        // bytes make it 0x82 and then 0x20AC.
        char32_t cp = lead & (0x3F >> info.continuations);
        std::size_t next = i + 1;
        bool complete = info.continuations > 0;
        for (int k = 0; k < info.continuations; ++k, ++next) {
            const unsigned char low = k == 0 ? info.low : 0x80;
            const unsigned char high = k == 0 ? info.high : 0xBF;
            if (next >= count || bytes[next] < low || bytes[next] > high) {
                complete = false;
                break;
            }
            cp = (cp << 6) | (bytes[next] & 0x3F);
        }
        // A broken sequence is replaced as one unit (its maximal valid prefix);
        // the byte that broke it starts the next sequence.
        sink.Put(static_cast<wchar_t>(complete ? cp : kReplacement));
        // At least one byte past the lead, so the loop advances even on an invalid one. F0 9F 41
        // gives one U+FFFD, then 'A'.
        i = next;
    }
    return sink.Result();
}

}  // namespace platform
#endif
