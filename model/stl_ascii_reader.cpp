/*
 * Turns the text of an ASCII STL file into a merged mesh with a state machine that moves on one
 * line at a time. Each line is split by the text rules into a keyword and its arguments, and the
 * state says which keyword may come next. Completed triangles go straight to the mesh builder,
 * which merges equal corners. The first error ends the loop and discards all the triangles
 * gathered so far, so the caller gets a whole mesh or null.
 */
#include "model/stl_ascii_reader.h"

#include <cstring>

#include "model/reader_error.h"
#include "model/stl_format.h"
#include "model/stl_mesh_builder.h"

namespace meshmark {
namespace {

// What the reader scans for next.
enum class State { Solid, Facet, Loop, Vertices, EndLoop, EndFacet };

// These words serve messages only: for Loop the code matches just the first word, "outer", and
// ignores what follows it.
const char* Awaited(State state) {
    switch (state) {
        case State::Solid: return "solid";
        case State::Facet: return "facet";
        case State::Loop: return "outer loop";
        case State::Vertices: return "vertex";
        case State::EndLoop: return "endloop";
        case State::EndFacet: return "endfacet";
    }
    return "";
}

// Facets as exporters write them take some 250 bytes of text.
constexpr std::uint64_t kTypicalFacetBytes = 256;

}  // namespace

vtkSmartPointer<vtkPolyData> ReadAsciiStl(std::FILE* stream, std::uint64_t fileBytes, const std::string& name) {
    const StlTextRules rules;
    // Only an estimate, so a wrong guess costs time or memory, not triangles: 1,048,576 bytes
    // reserve for 4096.
    StlMeshBuilder mesh(static_cast<std::size_t>(fileBytes / kTypicalFacetBytes));
    char line[kStlLineBufferSize + 1];
    float corners[9];
    int corner = 0;
    int solids = 0;
    // Counted as the reader counts them, for the message: blank lines only
    // after the first line that is not.
    int lineNumber = 0;
    State state = State::Solid;
    std::string error;
    // Filling `error` is what stops the loop; the state stays as it was.
    auto expect = [&](State awaited, const StlLine& found) {
        error = std::string("Parse error. Expecting '") + Awaited(awaited) + "' found '" + rules.Lowered(found.word) + "'";
    };
    while (error.empty()) {
        if (std::fgets(line, kStlLineBufferSize, stream) == nullptr) {
            // The text may end between solids, once there was one.
            if (state != State::Solid || solids == 0) error = std::string("Premature EOF while reading '") + Awaited(state) + "'";
            break;
        }
        // `end` points at the NUL, which Vertex needs because strtod may run on to it.
        const char* end = line + std::strlen(line);
        const StlLine read = rules.Line(line, end);
        if (read.keyword == StlKeyword::Blank) {
            if (lineNumber != 0) ++lineNumber;
            continue;
        }
        // A line of 300 characters arrives as 254 and 46, counts twice, and its second piece must
        // begin with an awaited keyword too.
        ++lineNumber;
        switch (state) {
            case State::Solid:
                if (read.keyword == StlKeyword::Solid) {
                    ++solids;
                    state = State::Facet;
                } else {
                    expect(State::Solid, read);
                }
                break;
            case State::Facet:
                // The state stays Facet, so several such lines pass.
                if (read.keyword == StlKeyword::Color) break;  // a solid's colour, before its facets
                if (read.keyword == StlKeyword::Facet) {
                    state = State::Loop;
                } else if (read.keyword == StlKeyword::EndSolid) {
                    state = State::Solid;
                } else {
                    expect(State::Facet, read);
                }
                break;
            case State::Loop:
                if (read.keyword == StlKeyword::Outer) {
                    state = State::Vertices;
                } else {
                    expect(State::Loop, read);
                }
                break;
            case State::Vertices:
                if (read.keyword != StlKeyword::Vertex) {
                    expect(State::Vertices, read);
                } else if (!rules.Vertex(read.arguments, end, corners + 3 * corner)) {
                    error = "Parse error reading STL vertex";
                } else if (++corner == 3) {
                    corner = 0;
                    state = State::EndLoop;
                    // The builder merges or copies the corners before it returns, so the next
                    // facet can overwrite them.
                    mesh.AddTriangles(corners, 1);
                }
                break;
            case State::EndLoop:
                if (read.keyword == StlKeyword::EndLoop) {
                    state = State::EndFacet;
                } else {
                    expect(State::EndLoop, read);
                }
                break;
            case State::EndFacet:
                if (read.keyword == StlKeyword::EndFacet) {
                    state = State::Facet;
                } else {
                    expect(State::EndFacet, read);
                }
                break;
        }
    }
    if (!error.empty()) {
        ReportReadError(__FILE__, __LINE__,
                        "STLReader: error while reading file " + name + " at line " + std::to_string(lineNumber) +
                            ": " + error);
        return nullptr;
    }
    // A solid without facets gets here too and gives an empty mesh, not null.
    return mesh.TakeMesh();
}

}  // namespace meshmark
