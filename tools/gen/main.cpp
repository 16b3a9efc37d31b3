// meshmark-gen: writes test meshes, a synthetic sample or a copy of a model,
// carrying any code word (undecided groups included) in every OBJ form. Users
// have `meshmark embed`; both mark meshes with the same library.
#include <iostream>
#include <map>
#include <string>

#include <CLI/CLI.hpp>

#include "analysis/watermark_text.h"
#include "common/constants.h"
#include "decode/code_word.h"
#include "model/load_model.h"
#include "marking/mesh_writer.h"
#include "marking/sample_mesh.h"
#include "marking/watermark_mesh.h"
#include "marking/writable_mesh.h"

// Settles the code word and the format before a mesh is made, so a bad argument costs no loading,
// then marks the mesh in memory and writes it. Returns 2 for a bad mark or format, 3 for a model
// that cannot be read or marked, 4 for a failed write.
int main(int argc, char** argv) {
    CLI::App app{"Writes a watermarked triangle mesh (STL, PLY or OBJ)."};
    std::string output, bits, text, coded, input, formatName = "ply";
    int points = 44100;
    app.add_option("output", output, "file to write")->required();
    auto* bitsOption = app.add_option("--bits", bits, "96 characters 0/1");
    auto* textOption = app.add_option("--text", text, "up to 12 ASCII characters");
    auto* codedOption = app.add_option("--coded", coded, "the raw 103-character code word (0/1/X)");
    // The three ways to give the mark exclude each other in pairs, so the parser refuses a second
    // one and the code below need not rank them.
    bitsOption->excludes(textOption)->excludes(codedOption);
    textOption->excludes(codedOption);
    app.add_option("--points", points, "points of the synthetic mesh")->check(CLI::Range(16, 50000000));
    app.add_option("--input", input, "mark a copy of this model instead of a synthetic mesh");
    app.add_option("--format", formatName, "stl, stl-ascii, ply, ply-ascii or obj");
    meshmark::ObjStyle objStyle;
    const std::map<std::string, meshmark::ObjCorners> cornerForms{
        {"plain", meshmark::ObjCorners::Plain},
        {"vtn", meshmark::ObjCorners::VertexTextureNormal},
        {"vn", meshmark::ObjCorners::VertexNormal}};
    app.add_option("--obj-corners", objStyle.corners, "OBJ faces as f a b c (plain), f a/a/a (vtn) or f a//a (vn)")
        ->transform(CLI::CheckedTransformer(cornerForms));
    app.add_flag("--obj-negative", objStyle.negativeIndices, "OBJ indices counted back from the last point");
    app.add_flag("--obj-crlf", objStyle.crlf, "OBJ lines ending in CR LF");
    CLI11_PARSE(app, argc, argv);

    // Asking the count as well sends an empty --text through the same conversion as any other, so
    // that it is not taken for an absent option.
    if (!text.empty() || textOption->count() > 0) bits = meshmark::TextToBits(text);
    if (coded.empty()) {
        // Without any mark given, the mesh carries 96 zero bits.
        if (bitsOption->count() == 0 && textOption->count() == 0) bits = std::string(meshmark::kWatermarkBitCount, '0');
        coded = meshmark::EncodeCodeWord(bits);
    }
    // Both routes meet here: a raw --coded as it was typed, and the encoder's result, which is
    // refused when it does not have the length of a code word.
    if (coded.size() != static_cast<std::size_t>(meshmark::kGroupCount) ||
        coded.find_first_not_of("01X") != std::string::npos) {
        std::cerr << "meshmark-gen: the watermark must be 96 bits of 0/1 (or 12 ASCII characters)\n";
        return 2;
    }
    const auto format = meshmark::MeshFormatNamed(formatName);
    if (!format) {
        std::cerr << "meshmark-gen: unknown format '" << formatName << "'\n";
        return 2;
    }

    // Declared outside the branch, so a loaded model stays alive while the mesh made from it is
    // marked and written.
    meshmark::LoadedModel model;
    vtkSmartPointer<vtkPolyData> mesh;
    if (input.empty()) {
        mesh = meshmark::MakeSampleMesh(points);
    } else {
        model = meshmark::LoadModel(input);
        if (model.status != meshmark::ModelLoadStatus::Loaded) {
            std::cerr << "meshmark-gen: " << input << " cannot be read, or has too few points\n";
            return 3;
        }
        mesh = meshmark::MakeWritable(model.mesh).mesh;
    }
    std::string reason;
    // Marking comes before the output is opened, so a mesh that is refused leaves an existing file
    // as it was.
    if (!meshmark::EmbedCodeWord(mesh, coded, reason)) {
        std::cerr << "meshmark-gen: cannot mark this mesh: " << reason << "\n";
        return 3;
    }
    if (!meshmark::WriteMesh(mesh, output, *format, objStyle)) {
        std::cerr << "meshmark-gen: cannot write " << output << "\n";
        return 4;
    }
    return 0;
}
