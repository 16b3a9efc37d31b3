/*
 * Turns a float into text with std::to_chars, whose output does not depend on the locale.
 */
#include "marking/float_text.h"

#include <charconv>

namespace meshmark {

std::string ShortestText(float value) {
    char text[32];
    const std::to_chars_result end = std::to_chars(text, text + sizeof text, value);
    // to_chars adds no terminating null, so `end.ptr` marks where the text stops.
    return std::string(text, end.ptr);
}

}  // namespace meshmark
