// Coordinates as text: the shortest decimal that reads back as the same
// float, so a text file keeps every coordinate exactly and no longer than it
// must be.
#pragma once

#include <string>

namespace meshmark {

std::string ShortestText(float value);

}  // namespace meshmark
