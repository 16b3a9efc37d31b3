/*
 * Supplies the model files the benchmark runs on: watermarked samples, crafted hostile meshes and
 * real meshes found on disk. Generated files are kept in a cache folder, and only those missing
 * from it are made, each in a child process that reports success through the first field of a
 * Sample. A file is written under a partial name and renamed when complete, so the existence of
 * the final name is the sign that it can be used. A generated model that cannot be made ends the
 * program, while a real one that cannot be unpacked is left out.
 */
#include "bench/models.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <numeric>
#include <random>

#include <cmath>

#include <vtkCellArray.h>
#include <vtkIdList.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include "analysis/watermark_text.h"
#include "bench/child_run.h"
#include "decode/code_word.h"
#include "tests/hostile_meshes.h"
#include "marking/mesh_writer.h"
#include "marking/sample_mesh.h"
#include "marking/watermark_mesh.h"

namespace fs = std::filesystem;

namespace meshmark::bench {
namespace {

// Uses the largest unit that divides the count exactly: 4000000 gives "4M", 1500000 gives "1500k"
// and 1234 stays "1234". Nothing is rounded, so different positive counts never share a cache file
// name.
std::string SizeName(int points) {
    if (points % 1000000 == 0) return std::to_string(points / 1000000) + "M";
    if (points % 1000 == 0) return std::to_string(points / 1000) + "k";
    return std::to_string(points);
}

// One file still to be written: its final path, its format and whether its faces are shuffled.
struct SampleFile {
    std::string path;
    ModelType type;
    bool shuffled;
};

// The same mesh with its faces in a random order (a fixed one), as many
// processed files have them; each face keeps its corners and their order.
vtkSmartPointer<vtkPolyData> ShuffledFaces(vtkPolyData* mesh) {
    std::vector<vtkIdType> order(static_cast<std::size_t>(mesh->GetNumberOfPolys()));
    std::iota(order.begin(), order.end(), 0);
    // The constant seed gives the same order on every run with the same standard library, so a
    // file deleted from the cache is remade with the same face order.
    std::shuffle(order.begin(), order.end(), std::mt19937_64(20261223));
    auto polys = vtkSmartPointer<vtkCellArray>::New();
    // The shuffled mesh has the same faces and corners, so the original's counts are the exact
    // sizes to reserve.
    polys->AllocateExact(mesh->GetNumberOfPolys(), mesh->GetPolys()->GetNumberOfConnectivityIds());
    auto ids = vtkSmartPointer<vtkIdList>::New();
    for (vtkIdType face : order) {
        mesh->GetPolys()->GetCellAtId(face, ids);
        polys->InsertNextCell(ids);
    }
    auto shuffled = vtkSmartPointer<vtkPolyData>::New();
    // The points are shared with the original and not copied; only the face list is new.
    shuffled->SetPoints(mesh->GetPoints());
    shuffled->SetPolys(polys);
    return shuffled;
}

// Writes the files of one point count that are missing; false when a file
// could not be made.
bool MakeSampleFiles(int points, const std::vector<SampleFile>& missing, bool quads) {
    // The mesh is built and marked once for all files of this point count, so they carry the same
    // watermark and differ only in format and face order.
    auto mesh = quads ? MakeQuadSampleMesh(points) : MakeSampleMesh(points);
    std::string reason;
    if (!EmbedCodeWord(mesh, EncodeCodeWord(GeneratedWatermark()), reason)) {
        std::cerr << "meshmark-bench: cannot mark a " << points << "-point sample: " << reason << "\n";
        return false;
    }
    vtkSmartPointer<vtkPolyData> shuffled;
    for (const auto& [path, type, shuffle] : missing) {
        // Made when the first shuffled file needs it and reused for the next.
        if (shuffle && shuffled == nullptr) shuffled = ShuffledFaces(mesh);
        // Written under another name first, so an interrupted run leaves no
        // half file in the cache.
        const std::string partial = path + ".partial";
        const MeshFormat format = type == ModelType::Obj   ? MeshFormat::Obj
                                  : type == ModelType::Stl ? MeshFormat::StlBinary
                                                           : MeshFormat::PlyBinary;
        const bool written = WriteMesh(shuffle ? shuffled.Get() : mesh.Get(), partial, format);
        std::error_code error;
        // The comma expression renames first and then tests the error, and a failed write skips
        // the rename. The first failure stops the loop; files already renamed stay in the cache
        // and are not made again.
        if (!written || (fs::rename(partial, path, error), error)) return false;
    }
    return true;
}

bool IsMeshFile(const fs::path& path) {
    std::string name = path.filename().string();
    // Looks through a compressed file's name to the one inside: "part.ply.gz" is judged as
    // "part.ply". The length test keeps a file named just ".gz" from becoming an empty name.
    if (name.size() > 3 && name.compare(name.size() - 3, 3, ".gz") == 0) name.resize(name.size() - 3);
    return ModelTypeOfPath(name) != ModelType::Unsupported;
}

// The two largest files of each folder, in path order.
std::vector<fs::path> LargestOfEachFolder(const std::vector<fs::path>& files) {
    std::vector<fs::path> bySize = files;
    // A stable sort leaves files of equal size in the order they came in, so with sorted input the
    // choice does not change between runs.
    std::stable_sort(bySize.begin(), bySize.end(),
                     [](const fs::path& a, const fs::path& b) { return fs::file_size(a) > fs::file_size(b); });
    std::vector<fs::path> chosen;
    for (const fs::path& file : bySize) {
        const auto sameFolder = std::count_if(chosen.begin(), chosen.end(), [&](const fs::path& other) {
            return other.parent_path() == file.parent_path();
        });
        // Files arrive largest first, so the first two met of a folder are its largest: sizes 5, 9
        // and 7 MB keep 9 and 7. Subfolders count as folders of their own.
        if (sameFolder < 2) chosen.push_back(file);
    }
    std::sort(chosen.begin(), chosen.end());
    return chosen;
}

// The watermarked sample mesh, as the generated models carry it.
vtkSmartPointer<vtkPolyData> MarkedSample(int points) {
    auto mesh = MakeSampleMesh(points);
    std::string reason;
    EmbedCodeWord(mesh, EncodeCodeWord(GeneratedWatermark()), reason);
    return mesh;
}

// One crafted model or its ordinary counterpart. make is called only when the file is missing, so
// listing a model costs nothing once it is cached.
struct HostileModel {
    const char* name;
    const char* ordinary;  // empty for the ordinary models themselves
    std::function<vtkSmartPointer<vtkPolyData>()> make;
};

// Writes the model through a partial file, so that an interrupted run leaves
// no half file in the cache.
bool WriteHostile(const HostileModel& model, const std::string& path) {
    const vtkSmartPointer<vtkPolyData> mesh = model.make();
    const std::string partial = path + ".partial";
    // The type is taken from the final path, because the partial name no longer ends in the
    // model's extension.
    const bool stl = ModelTypeOfPath(path) == ModelType::Stl;
    const bool written = WriteMesh(mesh, partial, stl ? MeshFormat::StlBinary : MeshFormat::PlyBinary);
    std::error_code error;
    return written && (fs::rename(partial, path, error), !error);
}

}  // namespace

std::vector<BenchModel> HostileModels(const std::string& cacheFolder) {
    fs::create_directories(cacheFolder);
    const auto plain201 = [] { return testing::FloatGrid(201, [](int, int) { return 0.0; }); };
    const auto tableFlood = [] {
        auto mesh = MarkedSample(500000);
        testing::FloodUnkeyedTable(mesh);
        return mesh;
    };
    // Each non-empty second entry is the name of an earlier model in this table with the same
    // extension; a renamed ordinary model must be renamed there too. sample-500k.stl has the same
    // name and recipe as the generated STL sample of 500000 points, so both use one cache file.
    const HostileModel kModels[] = {
        {"plain-grid-201.ply", "", plain201},
        {"plain-grid-201.stl", "", plain201},
        {"nan-grid-201.ply", "plain-grid-201.ply", testing::NaNGrid},
        {"nan-grid-201.stl", "plain-grid-201.stl", testing::NaNGrid},
        {"plain-grid-224.ply", "", testing::PlainGrid},
        {"plain-grid-224.stl", "", testing::PlainGrid},
        {"flood-50k.ply", "plain-grid-224.ply", testing::FloodedGrid},
        {"flood-50k.stl", "plain-grid-224.stl", testing::FloodedGrid},
        {"sample-500k.stl", "", [] { return MarkedSample(500000); }},
        {"table-flood-500k.stl", "sample-500k.stl", tableFlood},
        {"soup-500k.stl", "sample-500k.stl", [] { return testing::TriangleSoup(MarkedSample(500000), false); }},
        {"soup-flood-500k.stl", "sample-500k.stl", [] { return testing::TriangleSoup(MarkedSample(500000), true); }},
    };
    std::vector<BenchModel> models;
    for (const HostileModel& model : kModels) {
        const std::string path = (fs::path(cacheFolder) / model.name).string();
        // An existing file is taken as it is, so a change to how a model is made takes effect only
        // after its file is deleted from the cache.
        if (!fs::exists(path)) {
            std::cerr << "meshmark-bench: making " << model.name << "\n";
            // Building the mesh in a child keeps its memory out of this process. The first field
            // of the sample serves here as a plain success flag, not as a measurement.
            const auto made = RunInChild([&] {
                Sample sample = EmptySample();
                sample[0] = WriteHostile(model, path) ? 1 : 0;
                return sample;
            });
            if (!made || (*made)[0] != 1) {
                std::cerr << "meshmark-bench: could not make " << path << "\n";
                std::exit(1);
            }
        }
        models.push_back({model.name, path, ModelTypeOfPath(path), model.ordinary});
    }
    return models;
}

// The watermark as bits, not as text. Both the samples and the hostile models are marked with it,
// so their results can be compared.
std::string GeneratedWatermark() { return TextToBits("meshmark1234"); }

namespace {

// One variant made for each point count; the suffix holds the extension and whatever tells the
// variant apart from others of its type.
struct SampleFormat {
    const char* suffix;
    ModelType type;
    bool shuffled;
};

std::vector<BenchModel> SampleModels(const std::vector<int>& pointCounts, const std::string& cacheFolder,
                                     const std::vector<SampleFormat>& formats, bool quads) {
    fs::create_directories(cacheFolder);
    std::vector<BenchModel> models;
    for (const int points : pointCounts) {
        std::vector<SampleFile> missing;
        // Every variant is listed as a model, cached or not, while missing collects just the
        // absent files. Two point counts with five formats give ten models, grouped by count.
        for (const auto& format : formats) {
            const std::string name = std::string(quads ? "sample-quads-" : "sample-") + SizeName(points) + format.suffix;
            const std::string path = (fs::path(cacheFolder) / name).string();
            if (!fs::exists(path)) missing.push_back({path, format.type, format.shuffled});
            models.push_back({name, path, format.type});
        }
        if (missing.empty()) continue;
        std::cerr << "meshmark-bench: making " << missing.size() << " sample model(s) of " << points << " points\n";
        // All missing files of one point count go to a single child, so the costly mesh is built
        // once and not once per file.
        const auto made = RunInChild([&] {
            Sample sample = EmptySample();
            sample[0] = MakeSampleFiles(points, missing, quads) ? 1 : 0;
            return sample;
        });
        if (!made || (*made)[0] != 1) {
            std::cerr << "meshmark-bench: could not make the " << points << "-point samples\n";
            std::exit(1);
        }
    }
    return models;
}

}  // namespace

// A count of 1000000 gives sample-1M.ply, .stl and .obj, then sample-1M-shuffled.ply and
// sample-1M-shuffled.stl.
std::vector<BenchModel> GeneratedModels(const std::vector<int>& pointCounts, const std::string& cacheFolder) {
    return SampleModels(pointCounts, cacheFolder,
                        {{".ply", ModelType::Ply, false},
                         {".stl", ModelType::Stl, false},
                         {".obj", ModelType::Obj, false},
                         {"-shuffled.ply", ModelType::Ply, true},
                         {"-shuffled.stl", ModelType::Stl, true}},
                        false);
}

// There is no STL variant, because an STL facet is a triangle and cannot hold a quad.
std::vector<BenchModel> GeneratedQuadModels(const std::vector<int>& pointCounts, const std::string& cacheFolder) {
    return SampleModels(pointCounts, cacheFolder, {{".ply", ModelType::Ply, false}, {".obj", ModelType::Obj, false}},
                        true);
}

// Reads header lines until the format line or the end of the header, and so accepts both byte
// orders of binary PLY. A file that cannot be opened counts as not binary.
bool IsBinaryPly(const std::string& path) {
    if (ModelTypeOfPath(path) != ModelType::Ply) return false;
    std::ifstream file(path, std::ios::binary);
    std::string line;
    while (std::getline(file, line) && line.rfind("end_header", 0) != 0) {
        if (line.rfind("format binary", 0) == 0) return true;
    }
    return false;
}

std::vector<BenchModel> RealModels(const std::string& meshFolder, const std::string& cacheFolder, bool all) {
    std::vector<BenchModel> models;
    std::error_code error;
    // A missing mesh folder is no error: the benchmark then runs on the generated models alone.
    if (!fs::is_directory(meshFolder, error)) return models;
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(meshFolder, error)) {
        const fs::path& path = entry.path();
        // Skips files lying directly in a folder named "broken"; files in a subfolder of it are
        // still taken.
        if (!entry.is_regular_file() || path.parent_path().filename() == "broken" || !IsMeshFile(path)) continue;
        files.push_back(path);
    }
    // Directory iteration has no fixed order, so sorting keeps the models in the same order from
    // run to run and settles ties in LargestOfEachFolder.
    std::sort(files.begin(), files.end());
    if (!all) files = LargestOfEachFolder(files);
    fs::create_directories(cacheFolder);
    for (const fs::path& file : files) {
        std::string name = fs::relative(file, meshFolder).string();
        std::string path = file.string();
        // A compressed mesh is listed without its ending but read from the cache:
        // "scans/part.ply.gz" is named "scans/part.ply" and its path is part.ply in the cache
        // folder.
        if (file.extension() == ".gz") {
            name.resize(name.size() - 3);
            path = (fs::path(cacheFolder) / file.stem()).string();
            if (!fs::exists(path)) {
                const std::string command = "gzip -dc '" + file.string() + "' > '" + path + ".partial' && mv '" +
                                            path + ".partial' '" + path + "'";
                if (std::system(command.c_str()) != 0) continue;
            }
        }
        models.push_back({name, path, ModelTypeOfPath(path)});
    }
    return models;
}

}  // namespace meshmark::bench
