/*
 * Turns a model path into a result code and a string that the caller owns. ExtractWatermark first
 * stores a placeholder in the caller's pointer, then Run converts the path, opens the log, loads
 * and reads the mesh and writes the result files. Run works on that pointer by reference: a return
 * before the verdict leaves the placeholder, a negative verdict nulls it, and a positive one swaps
 * in the bits.
 */
#include "entry/extract_watermark.h"

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "entry/console_messages.h"
#include "entry/report_files.h"
#include "model/load_model.h"
#include "platform/text_encoding.h"
#include "reading/reading_trace.h"

namespace meshmark {
namespace {

// Array new, because FreeWatermarkString96 releases every output string with delete[].
wchar_t* NewPlaceholder() { return new wchar_t[2]{L's', L'\0'}; }

// An empty path when there is none, or when it cannot be converted.
std::string ToUtf8Path(const wchar_t* saveFile) {
    if (saveFile == nullptr) return {};
    // With length -1 the size includes the terminator: "a.obj" gives 6, and the string built below
    // keeps 5.
    const int size = platform::WideCharToMultiByte(platform::kCodePageUtf8, 0, saveFile, -1,
                                                   nullptr, 0);
    if (size <= 0) return {};
    std::vector<char> buffer(static_cast<std::size_t>(size));
    if (platform::WideCharToMultiByte(platform::kCodePageUtf8, 0, saveFile, -1, buffer.data(),
                                      size) <= 0) {
        return {};
    }
    return std::string(buffer.data());
}

// `output` holds the placeholder on entry; it is replaced only at the hand-over.
int Run(const wchar_t* saveFile, wchar_t*& output) {
    const std::string utf8Path = ToUtf8Path(saveFile);
    // Opened before loading, so even an unsupported or null path is logged.
    std::ofstream runLog = OpenRunLog(utf8Path);

    const LoadedModel model = LoadModel(utf8Path);
    if (model.status == ModelLoadStatus::UnsupportedType) {
        WriteConsoleLine(std::cout, "输入的文件类型错误！");
        return kResultUnsupportedType;
    }
    if (model.status == ModelLoadStatus::TooFewPoints) return kResultTooFewPoints;

    const ReadingTrace reading = TraceReading(model.mesh);
    if (reading.groupingFailed) {
        WriteConsoleLine(std::cout, "无法进行分组，请检查输入参数");
        return kResultGroupingFailed;
    }
    const bool verdict = reading.verdict;
    const std::string& bits = reading.bits;
    WriteResultFiles(verdict, reading.repairedCodeWord, bits);

    if (!verdict) {
        delete[] output;
        output = nullptr;
        return kResultNegative;
    }
    // Counts without the terminator: 96 characters need 97 elements below.
    const std::size_t wideLength = std::mbstowcs(nullptr, bits.c_str(), 0);
    if (wideLength == static_cast<std::size_t>(-1)) {
        WriteConsoleLine(std::cerr, "转换失败");
        return kResultPositive;
    }
    // Allocated before the placeholder is deleted: if new throws, the caller still holds a valid
    // string.
    auto* watermark = new wchar_t[wideLength + 1];
    delete[] output;
    output = watermark;
    std::mbstowcs(watermark, bits.c_str(), wideLength + 1);
    // The bits are the caller's now, so nothing after may fail (meshmark.h):
    // the message throws nothing.
    WriteConversionSucceeded(watermark);
    return kResultPositive;
}

}  // namespace

// Checks in the same order as Run, so a grouping failure outranks the verdict.
int ResultOfReading(const ReadingTrace& reading) {
    if (reading.groupingFailed) return kResultGroupingFailed;
    return reading.verdict ? kResultPositive : kResultNegative;
}

int ExtractWatermark(const wchar_t* saveFile, wchar_t** outWatermark) {
    if (outWatermark == nullptr) return kResultInternalError;
    try {
        *outWatermark = NewPlaceholder();
    } catch (...) {
        *outWatermark = nullptr;
        return kResultInternalError;
    }
    // Nothing may escape into the host: a failure mid-run keeps the placeholder.
    try {
        return Run(saveFile, *outWatermark);
    } catch (...) {
        return kResultInternalError;
    }
}

}  // namespace meshmark
