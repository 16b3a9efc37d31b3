// What a conversion to another format leaves out of a model: the output holds
// the cleaned mesh's points and polygons and nothing else.
#pragma once

#include <string>
#include <vector>

class vtkPolyData;

namespace meshmark {

// `read`: what the reader made of the file; `cleaned`: its cleaning; `bytes`:
// the file itself, for what the reader does not pass on (OBJ groups and
// materials, other PLY properties and elements, comments). Phrases such as
// "12 unused or merged points".
std::vector<std::string> ConversionLosses(const std::string& utf8Path, const std::string& bytes, vtkPolyData* read,
                                          vtkPolyData* cleaned);

}  // namespace meshmark
