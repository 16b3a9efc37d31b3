#include "bench/models.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <numeric>
#include <random>
#include <tuple>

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

std::string SizeName(int points) {
    if (points % 1000000 == 0) return std::to_string(points / 1000000) + "M";
    if (points % 1000 == 0) return std::to_string(points / 1000) + "k";
    return std::to_string(points);
}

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
    std::shuffle(order.begin(), order.end(), std::mt19937_64(20261223));
    auto polys = vtkSmartPointer<vtkCellArray>::New();
    polys->AllocateExact(mesh->GetNumberOfPolys(), mesh->GetPolys()->GetNumberOfConnectivityIds());
    auto ids = vtkSmartPointer<vtkIdList>::New();
    for (vtkIdType face : order) {
        mesh->GetPolys()->GetCellAtId(face, ids);
        polys->InsertNextCell(ids);
    }
    auto shuffled = vtkSmartPointer<vtkPolyData>::New();
    shuffled->SetPoints(mesh->GetPoints());
    shuffled->SetPolys(polys);
    return shuffled;
}

// Writes the files of one point count that are missing; false when a file
// could not be made.
bool MakeSampleFiles(int points, const std::vector<SampleFile>& missing, bool quads) {
    auto mesh = quads ? MakeQuadSampleMesh(points) : MakeSampleMesh(points);
    std::string reason;
    if (!EmbedCodeWord(mesh, EncodeCodeWord(GeneratedWatermark()), reason)) {
        std::cerr << "meshmark-bench: cannot mark a " << points << "-point sample: " << reason << "\n";
        return false;
    }
    vtkSmartPointer<vtkPolyData> shuffled;
    for (const auto& [path, type, shuffle] : missing) {
        if (shuffle && shuffled == nullptr) shuffled = ShuffledFaces(mesh);
        // Written under another name first, so an interrupted run leaves no
        // half file in the cache.
        const std::string partial = path + ".partial";
        const MeshFormat format = type == ModelType::Obj   ? MeshFormat::Obj
                                  : type == ModelType::Stl ? MeshFormat::StlBinary
                                                           : MeshFormat::PlyBinary;
        const bool written = WriteMesh(shuffle ? shuffled.Get() : mesh.Get(), partial, format);
        std::error_code error;
        if (!written || (fs::rename(partial, path, error), error)) return false;
    }
    return true;
}

bool IsMeshFile(const fs::path& path) {
    std::string name = path.filename().string();
    if (name.size() > 3 && name.compare(name.size() - 3, 3, ".gz") == 0) name.resize(name.size() - 3);
    return ModelTypeOfPath(name) != ModelType::Unsupported;
}

// The two largest files of each folder, in path order.
std::vector<fs::path> LargestOfEachFolder(const std::vector<fs::path>& files) {
    std::vector<fs::path> bySize = files;
    std::stable_sort(bySize.begin(), bySize.end(),
                     [](const fs::path& a, const fs::path& b) { return fs::file_size(a) > fs::file_size(b); });
    std::vector<fs::path> chosen;
    for (const fs::path& file : bySize) {
        const auto sameFolder = std::count_if(chosen.begin(), chosen.end(), [&](const fs::path& other) {
            return other.parent_path() == file.parent_path();
        });
        if (sameFolder < 2) chosen.push_back(file);
    }
    std::sort(chosen.begin(), chosen.end());
    return chosen;
}

vtkSmartPointer<vtkPolyData> HostileMesh(bool nan) {
    return nan ? testing::NaNGrid() : testing::FloodedGrid();
}

}  // namespace

std::vector<BenchModel> HostileModels(const std::string& cacheFolder) {
    fs::create_directories(cacheFolder);
    std::vector<BenchModel> models;
    for (const char* kind : {"nan-grid-201", "flood-50k"}) {
        for (const auto& [extension, type, format] : {std::tuple{"ply", ModelType::Ply, MeshFormat::PlyBinary},
                                                      std::tuple{"stl", ModelType::Stl, MeshFormat::StlBinary}}) {
            const std::string name = std::string(kind) + "." + extension;
            const std::string path = (fs::path(cacheFolder) / name).string();
            if (!fs::exists(path)) {
                const std::string partial = path + ".partial";
                std::error_code error;
                if (!WriteMesh(HostileMesh(kind[0] == 'n'), partial, format) || (fs::rename(partial, path, error), error)) {
                    std::cerr << "meshmark-bench: could not make " << path << "\n";
                    std::exit(1);
                }
            }
            models.push_back({name, path, type});
        }
    }
    return models;
}

std::string GeneratedWatermark() { return TextToBits("meshmark1234"); }

namespace {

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
        for (const auto& format : formats) {
            const std::string name = std::string(quads ? "sample-quads-" : "sample-") + SizeName(points) + format.suffix;
            const std::string path = (fs::path(cacheFolder) / name).string();
            if (!fs::exists(path)) missing.push_back({path, format.type, format.shuffled});
            models.push_back({name, path, format.type});
        }
        if (missing.empty()) continue;
        std::cerr << "meshmark-bench: making " << missing.size() << " sample model(s) of " << points << " points\n";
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

std::vector<BenchModel> GeneratedModels(const std::vector<int>& pointCounts, const std::string& cacheFolder) {
    return SampleModels(pointCounts, cacheFolder,
                        {{".ply", ModelType::Ply, false},
                         {".stl", ModelType::Stl, false},
                         {".obj", ModelType::Obj, false},
                         {"-shuffled.ply", ModelType::Ply, true},
                         {"-shuffled.stl", ModelType::Stl, true}},
                        false);
}

std::vector<BenchModel> GeneratedQuadModels(const std::vector<int>& pointCounts, const std::string& cacheFolder) {
    return SampleModels(pointCounts, cacheFolder, {{".ply", ModelType::Ply, false}, {".obj", ModelType::Obj, false}},
                        true);
}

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
    if (!fs::is_directory(meshFolder, error)) return models;
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(meshFolder, error)) {
        const fs::path& path = entry.path();
        if (!entry.is_regular_file() || path.parent_path().filename() == "broken" || !IsMeshFile(path)) continue;
        files.push_back(path);
    }
    std::sort(files.begin(), files.end());
    if (!all) files = LargestOfEachFolder(files);
    fs::create_directories(cacheFolder);
    for (const fs::path& file : files) {
        std::string name = fs::relative(file, meshFolder).string();
        std::string path = file.string();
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
