// rand_s asks Windows' generator (RtlGenRandom). It is declared only when
// asked for before the runtime's first header.
#ifdef _WIN32
#define _CRT_RAND_S
#endif

#include "platform/random_source.h"

#include <chrono>
#include <cstring>

#ifdef _WIN32
#include <process.h>
#include <stdlib.h>
#else
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>
#endif

#include "platform/keyed_mix.h"

namespace platform {
namespace {

// splitmix64's step: spreads whatever the fallback has over every bit.
std::uint64_t Mix(std::uint64_t& state) { return MixBits(state += 0x9E3779B97F4A7C15ull); }

// Whether the system filled all `bytes` of `out`.
bool SystemRandom(void* out, std::size_t bytes) {
#ifdef _WIN32
    auto* at = static_cast<unsigned char*>(out);
    for (std::size_t done = 0; done < bytes;) {
        unsigned int value = 0;
        if (rand_s(&value) != 0) return false;
        const std::size_t step = bytes - done < sizeof value ? bytes - done : sizeof value;
        std::memcpy(at + done, &value, step);
        done += step;
    }
    return true;
#else
    auto* at = static_cast<unsigned char*>(out);
    std::size_t done = 0;
    // GRND_NONBLOCK: early in boot the pool may not be ready, and a reading
    // must not wait for it.
    while (done < bytes) {
        const ssize_t got = ::getrandom(at + done, bytes - done, GRND_NONBLOCK);
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    if (done == bytes) return true;
    const int device = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (device < 0) return false;
    while (done < bytes) {
        const ssize_t got = ::read(device, at + done, bytes - done);
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    ::close(device);
    return done == bytes;
#endif
}

}  // namespace

void FillRandomWords(std::uint64_t* words, std::size_t count) {
    if (count == 0 || SystemRandom(words, count * sizeof *words)) return;
    int local = 0;
#ifdef _WIN32
    const auto process = static_cast<std::uint64_t>(::_getpid());
#else
    const auto process = static_cast<std::uint64_t>(::getpid());
#endif
    std::uint64_t state = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                          (process << 32) ^ reinterpret_cast<std::uintptr_t>(&local) ^
                          reinterpret_cast<std::uintptr_t>(words);
    for (std::size_t i = 0; i < count; ++i) words[i] = Mix(state);
}

}  // namespace platform
