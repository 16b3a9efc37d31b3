#include "vtkOBJReader2.h"
#include "vtkOBJReader2Lines.h"
#include "vtkOBJReader2Scan.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <vtkCellArray.h>
#include <vtkDataObject.h>
#include <vtkFloatArray.h>
#include <vtkInformation.h>
#include <vtkInformationVector.h>
#include <vtkOStrStreamWrapper.h>
#include <vtkObjectFactory.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>
#include <vtkTypeInt64Array.h>
#include <vtksys/SystemTools.hxx>

#include "parallel/parts.h"
#include "parallel/thread_count.h"
#include "platform/opened_file.h"
#include "platform/text_encoding.h"

// VTK's error report. The text starts with the object's description, class
// name and address, spelled out here because VTK 9.1 has no single call for
// it; the source file and line are those of the reporting statement.
#define vtkOBJReader2ErrorMacro(self, message)                                                     \
  do                                                                                               \
  {                                                                                                \
    if (vtkObject::GetGlobalWarningDisplay())                                                      \
    {                                                                                              \
      vtkOStrStreamWrapper reportText;                                                             \
      reportText << (self)->GetClassName() << " ("                                                 \
                 << static_cast<void*>(static_cast<vtkObjectBase*>(self)) << "): " << message;     \
      vtkOutputWindowDisplayErrorText(vtksys::SystemTools::GetFilenameName(__FILE__).c_str(),      \
        __LINE__, reportText.str(), (self));                                                       \
      reportText.rdbuf()->freeze(0);                                                               \
      vtkObject::BreakOnError();                                                                   \
    }                                                                                              \
  } while (false)

vtkStandardNewMacro(vtkOBJReader2);

namespace
{

using vtkOBJReader2Lines::kLineBufferSize;

// Bytes a thread reads at least: fewer take less time than it takes to start.
constexpr std::size_t kBytesPerPart = std::size_t(1) << 20;
// Parts of the file held at once for each thread, about: enough to even out
// the parts' times, few enough to keep what is held small beside the mesh.
constexpr std::size_t kPartsPerThreadInAWindow = 4;

// Exactly these three separate words: a carriage return (or any other
// character C calls a space) that reaches the reader belongs to its token.
bool IsSeparator(char c)
{
  return vtkOBJReader2Scan::IsWordSeparator(c);
}

char* SkipSeparators(char* text)
{
  while (IsSeparator(*text))
  {
    ++text;
  }
  return text;
}

char* SkipToken(char* text)
{
  while (*text != '\0' && !IsSeparator(*text))
  {
    ++text;
  }
  return text;
}

bool IsContinuation(const char* text)
{
  return text[0] == '\\' && text[1] == '\n' && text[2] == '\0';
}

// Negative indices count back from the last point read so far; others count
// from 1, so 0 names no point.
vtkIdType PointIdOfIndex(int index, int pointCount)
{
  return static_cast<vtkIdType>(index < 0 ? index + pointCount : index - 1);
}

using vtkOBJReader2Scan::Corner;
using vtkOBJReader2Scan::IndexCommand;

char CommandLetter(IndexCommand command)
{
  switch (command)
  {
    case IndexCommand::Point:
      return 'p';
    case IndexCommand::Line:
      return 'l';
    case IndexCommand::Face:
      break;
  }
  return 'f';
}

int MinimumCornerCount(IndexCommand command)
{
  switch (command)
  {
    case IndexCommand::Point:
      return 1;
    case IndexCommand::Line:
      return 2;
    case IndexCommand::Face:
      break;
  }
  return 3;
}

std::size_t CellKind(IndexCommand command)
{
  return static_cast<std::size_t>(command);
}
constexpr std::size_t kCellKinds = 3;

// The command word of a line, cut off its arguments in place as the reader
// cuts it.
struct CommandLine
{
  const char* Word;
  char* Arguments;
};

CommandLine SplitCommand(char* line)
{
  char* word = SkipSeparators(line);
  char* wordEnd = SkipToken(word);
  char* arguments = wordEnd;
  if (*wordEnd != '\0')
  {
    *wordEnd = '\0';
    arguments = wordEnd + 1;
  }
  return { word, arguments };
}

enum class Command
{
  Point,
  Texture,
  Normal,
  Cells,
  Other
};

Command CommandOf(const char* word, IndexCommand& cells)
{
  if (std::strcmp(word, "v") == 0)
  {
    return Command::Point;
  }
  if (std::strcmp(word, "vt") == 0)
  {
    return Command::Texture;
  }
  if (std::strcmp(word, "vn") == 0)
  {
    return Command::Normal;
  }
  const IndexCommand commands[] = { IndexCommand::Point, IndexCommand::Line, IndexCommand::Face };
  for (IndexCommand command : commands)
  {
    if (word[0] == CommandLetter(command) && word[1] == '\0')
    {
      cells = command;
      return Command::Cells;
    }
  }
  // Any other word (comments, groups, objects, materials, smoothing, blank
  // lines) is ignored.
  return Command::Other;
}

// What a part of the file holds, or where a part writes (the index of its
// first line, point, texture coordinate, normal, cell and corner).
struct Tally
{
  std::size_t Lines = 0;
  std::size_t Points = 0;
  std::size_t Textures = 0;
  std::size_t Normals = 0;
  std::size_t Cells[kCellKinds] = {};
  std::size_t Corners[kCellKinds] = {};

  void Add(const Tally& other)
  {
    this->Lines += other.Lines;
    this->Points += other.Points;
    this->Textures += other.Textures;
    this->Normals += other.Normals;
    for (std::size_t k = 0; k < kCellKinds; ++k)
    {
      this->Cells[k] += other.Cells[k];
      this->Corners[k] += other.Corners[k];
    }
  }
};

// The first pass over a part: its lines, records and corners, counted as the
// reading pass will read them where the part holds no error (each token of
// an index line is one corner, or the continuation).
Tally CountPart(const char* begin, const char* end)
{
  vtkOBJReader2Lines::Pieces pieces(begin, end);
  std::vector<char> buffer(kLineBufferSize);
  char* line = buffer.data();
  Tally tally;
  while (pieces.Next(line))
  {
    ++tally.Lines;
    const CommandLine split = SplitCommand(line);
    IndexCommand cells = IndexCommand::Face;
    switch (CommandOf(split.Word, cells))
    {
      case Command::Point:
        ++tally.Points;
        break;
      case Command::Texture:
        ++tally.Textures;
        break;
      case Command::Normal:
        ++tally.Normals;
        break;
      case Command::Cells:
      {
        const std::size_t kind = CellKind(cells);
        ++tally.Cells[kind];
        char* cursor = split.Arguments;
        while (*cursor != '\0')
        {
          cursor = SkipSeparators(cursor);
          if (*cursor == '\0')
          {
            break;
          }
          if (IsContinuation(cursor))
          {
            if (!pieces.Next(line))
            {
              break;
            }
            ++tally.Lines;
            cursor = line;
            continue;
          }
          ++tally.Corners[kind];
          cursor = SkipToken(cursor);
        }
        break;
      }
      case Command::Other:
        break;
    }
  }
  return tally;
}

// The arrays of the output, made to the counts of the first pass and filled
// by the parts, each from where its tally says.
struct ObjArrays
{
  vtkSmartPointer<vtkPoints> Points = vtkSmartPointer<vtkPoints>::New();
  vtkSmartPointer<vtkFloatArray> TCoords = vtkSmartPointer<vtkFloatArray>::New();
  vtkSmartPointer<vtkFloatArray> Normals = vtkSmartPointer<vtkFloatArray>::New();
  vtkSmartPointer<vtkTypeInt64Array> Offsets[kCellKinds];
  vtkSmartPointer<vtkTypeInt64Array> Connectivity[kCellKinds];

  explicit ObjArrays(const Tally& total)
  {
    this->TCoords->SetNumberOfComponents(2);
    this->TCoords->SetName("TCoords");
    this->Normals->SetNumberOfComponents(3);
    this->Normals->SetName("Normals");
    Size(this->Points->GetData(), total.Points);
    Size(this->TCoords, total.Textures);
    Size(this->Normals, total.Normals);
    for (std::size_t k = 0; k < kCellKinds; ++k)
    {
      this->Offsets[k] = vtkSmartPointer<vtkTypeInt64Array>::New();
      this->Connectivity[k] = vtkSmartPointer<vtkTypeInt64Array>::New();
      Size(this->Offsets[k], total.Cells[k] + 1);
      Size(this->Connectivity[k], total.Corners[k]);
      this->Offsets[k]->SetValue(0, 0);
    }
  }

  // Where the parts write.
  float* PointValues() const
  {
    return vtkFloatArray::SafeDownCast(this->Points->GetData())->GetPointer(0);
  }

private:
  // Room for `tuples`, left as the allocation gives it: every value is
  // written by a part before anything reads it.
  static void Size(vtkDataArray* array, std::size_t tuples)
  {
    const auto count = static_cast<vtkIdType>(tuples);
    array->SetNumberOfTuples(count);
    if (array->GetNumberOfTuples() != count)
    {
      throw std::bad_alloc();
    }
  }
};

// The reading pass over one part.
struct alignas(64) PartState // apart from the other parts' states: each is written line by line
{
  vtkOBJReader2Lines::Pieces Lines;
  std::vector<char> Buffer = std::vector<char>(kLineBufferSize);
  char* Line = Buffer.data(); // the one line buffer
  vtkOBJReader2Scan::Scanner Scan; // for the locale of this read
  const ObjArrays& Arrays;
  Tally At;  // where the next line, point, ... of the part goes
  Tally End; // where the next part's go
  vtkIdType TotalPoints = 0;
  int LineNumber = 0;
  int PointCount = 0;
  bool ReadOk = true;
  bool TextureIndicesSeen = false;
  bool NormalsSeen = false;
  bool TextureIndicesMatch = true;
  bool NormalIndicesMatch = true;
  int FirstLineOutside = 0; // of a cell naming an id outside [0, TotalPoints)
  std::vector<std::string> Messages;

  vtkTypeInt64* Offsets[kCellKinds];
  vtkTypeInt64* Ids[kCellKinds];

  PartState(const char* begin, const char* end, const ObjArrays& arrays)
    : Lines(begin, end)
    , Arrays(arrays)
  {
    for (std::size_t k = 0; k < kCellKinds; ++k)
    {
      this->Offsets[k] = arrays.Offsets[k]->GetPointer(0);
      this->Ids[k] = arrays.Connectivity[k]->GetPointer(0);
    }
  }

  // Whether the part wrote every value the first pass counted in it.
  bool Filled() const
  {
    bool filled = this->At.Points == this->End.Points && this->At.Textures == this->End.Textures &&
      this->At.Normals == this->End.Normals;
    for (std::size_t k = 0; k < kCellKinds; ++k)
    {
      filled = filled && this->At.Cells[k] == this->End.Cells[k] && this->At.Corners[k] == this->End.Corners[k];
    }
    return filled;
  }

  // Reports are kept until every part is read: only the first part that
  // fails, fails the read.
  void Fail(const std::string& message)
  {
    this->Messages.push_back(message);
    this->ReadOk = false;
  }
};

// A "p", "l" or "f" line, continuation lines included. Each index goes into
// the cell as soon as it is read; the cell's count is fixed at the end.
void ReadIndexLine(PartState& state, IndexCommand command, char* text)
{
  const std::size_t kind = CellKind(command);
  vtkTypeInt64* ids = state.Ids[kind];
  int n = 0;
  int nT = 0;
  int nN = 0;
  vtkIdType lowest = std::numeric_limits<vtkIdType>::max();
  vtkIdType highest = std::numeric_limits<vtkIdType>::min();
  char* cursor = text;
  while (state.ReadOk && *cursor != '\0')
  {
    cursor = SkipSeparators(cursor);
    if (*cursor == '\0')
    {
      break;
    }
    Corner corner;
    if (state.Scan.ScanCorner(command, cursor, corner))
    {
      const vtkIdType id = PointIdOfIndex(corner.vertex, state.PointCount);
      // The first pass counted this token as a corner of the part.
      if (state.At.Corners[kind] == state.End.Corners[kind])
      {
        state.Fail("Miscounted corners at line " + std::to_string(state.LineNumber));
        break;
      }
      ids[state.At.Corners[kind]++] = id;
      ++n;
      lowest = std::min(lowest, id);
      highest = std::max(highest, id);
      if (corner.hasTexture)
      {
        ++nT;
        state.TextureIndicesMatch = state.TextureIndicesMatch && corner.texture == corner.vertex;
      }
      if (corner.hasNormal)
      {
        ++nN;
        state.NormalIndicesMatch = state.NormalIndicesMatch && corner.normal == corner.vertex;
      }
    }
    else if (IsContinuation(cursor))
    {
      if (state.Lines.Next(state.Line))
      {
        ++state.LineNumber;
        cursor = state.Line;
        continue;
      }
      state.Fail("Error reading continuation line at line " + std::to_string(state.LineNumber));
    }
    else
    {
      state.Fail(std::string("Error reading '") + CommandLetter(command) + "' at line " +
        std::to_string(state.LineNumber));
    }
    cursor = SkipToken(cursor);
  }

  // Made after a bad token too, so a line short of indices reports that as well.
  if (n < MinimumCornerCount(command) || (nT != 0 && nT != n) || (nN != 0 && nN != n))
  {
    state.Fail("Error reading file near line " + std::to_string(state.LineNumber) +
      " while processing the '" + CommandLetter(command) + "' command");
  }
  if (state.ReadOk)
  {
    state.Offsets[kind][++state.At.Cells[kind]] = static_cast<vtkTypeInt64>(state.At.Corners[kind]);
  }
  if (nT > 0)
  {
    state.TextureIndicesSeen = true;
  }
  if (nN > 0)
  {
    state.NormalsSeen = true;
  }
  if (n > 0 && state.FirstLineOutside == 0 && (lowest < 0 || highest >= state.TotalPoints))
  {
    state.FirstLineOutside = state.LineNumber;
  }
}

// "%f %f %f" (or "%f %f") into the tuple `at` of `values`, which the first
// pass counted.
bool ReadTuple(PartState& state, const char* arguments, int count, std::size_t& at, std::size_t end,
  float* values)
{
  float tuple[3];
  if (!state.Scan.ScanFloats(arguments, count, tuple))
  {
    return false;
  }
  if (at == end)
  {
    state.Fail("Miscounted records at line " + std::to_string(state.LineNumber));
    return true;
  }
  std::copy(tuple, tuple + count, values + static_cast<std::size_t>(count) * at++);
  return true;
}

// The line loop over one part: reads until its end or its first error.
void ReadPart(PartState& state)
{
  float* points = state.Arrays.PointValues();
  float* tcoords = state.Arrays.TCoords->GetPointer(0);
  float* normals = state.Arrays.Normals->GetPointer(0);
  while (state.ReadOk && state.Lines.Next(state.Line))
  {
    ++state.LineNumber;
    const CommandLine split = SplitCommand(state.Line);
    IndexCommand cells = IndexCommand::Face;
    switch (CommandOf(split.Word, cells))
    {
      case Command::Point:
        if (ReadTuple(state, split.Arguments, 3, state.At.Points, state.End.Points, points))
        {
          ++state.PointCount;
        }
        else
        {
          state.Fail("Error reading 'v' at line " + std::to_string(state.LineNumber));
        }
        break;
      case Command::Texture:
        if (!ReadTuple(state, split.Arguments, 2, state.At.Textures, state.End.Textures, tcoords))
        {
          state.Fail("Error reading 'vt' at line " + std::to_string(state.LineNumber));
        }
        break;
      case Command::Normal:
        if (ReadTuple(state, split.Arguments, 3, state.At.Normals, state.End.Normals, normals))
        {
          state.NormalsSeen = true;
        }
        else
        {
          state.Fail("Error reading 'vn' at line " + std::to_string(state.LineNumber));
        }
        break;
      case Command::Cells:
        ReadIndexLine(state, cells, split.Arguments);
        break;
      case Command::Other:
        break;
    }
  }
}

void BuildOutput(vtkPolyData* output, const PartState& state, const ObjArrays& arrays)
{
  output->SetPoints(arrays.Points);
  vtkSmartPointer<vtkCellArray> cells[kCellKinds];
  for (std::size_t k = 0; k < kCellKinds; ++k)
  {
    if (arrays.Offsets[k]->GetNumberOfValues() > 1)
    {
      cells[k] = vtkSmartPointer<vtkCellArray>::New();
      cells[k]->SetData(arrays.Offsets[k], arrays.Connectivity[k]);
    }
  }
  if (cells[CellKind(IndexCommand::Point)])
  {
    output->SetVerts(cells[CellKind(IndexCommand::Point)]);
  }
  if (cells[CellKind(IndexCommand::Line)])
  {
    output->SetLines(cells[CellKind(IndexCommand::Line)]);
  }
  if (cells[CellKind(IndexCommand::Face)])
  {
    output->SetPolys(cells[CellKind(IndexCommand::Face)]);
  }
  // An array shorter than the point set would be read past by whoever uses it
  // as point data.
  const vtkIdType pointCount = arrays.Points->GetNumberOfPoints();
  if (state.TextureIndicesSeen && state.TextureIndicesMatch &&
    arrays.TCoords->GetNumberOfTuples() >= pointCount)
  {
    output->GetPointData()->SetTCoords(arrays.TCoords);
  }
  if (state.NormalsSeen && state.NormalIndicesMatch &&
    arrays.Normals->GetNumberOfTuples() >= pointCount)
  {
    output->GetPointData()->SetNormals(arrays.Normals);
  }
  output->Squeeze();
}

} // namespace

vtkOBJReader2::vtkOBJReader2()
{
  this->FileName = nullptr;
  this->SetNumberOfInputPorts(0);
}

vtkOBJReader2::~vtkOBJReader2()
{
  delete[] this->FileName;
  this->FileName = nullptr;
}

void vtkOBJReader2::PrintSelf(ostream& os, vtkIndent indent)
{
  this->Superclass::PrintSelf(os, indent);
  os << indent << "File Name: " << (this->FileName ? this->FileName : "(none)") << "\n";
}

int vtkOBJReader2::RequestData(
  vtkInformation*, vtkInformationVector**, vtkInformationVector* outputVector)
{
  vtkPolyData* output = vtkPolyData::SafeDownCast(
    outputVector->GetInformationObject(0)->Get(vtkDataObject::DATA_OBJECT()));

  if (!this->FileName)
  {
    vtkOBJReader2ErrorMacro(this, "A FileName must be specified.");
    return 0;
  }

  // Opened once, without waiting on a FIFO or device, and read only when it
  // is a regular file; read in text mode, as a CR LF pair arrives as one
  // line feed.
  platform::OpenedFile file = platform::OpenedFile::Open(this->FileName);
  if (!file.IsOpen())
  {
    vtkOBJReader2ErrorMacro(this, "File " << this->FileName << " not found");
    return 0;
  }

  // Two passes over parts of the file, each part on a thread of its own: the
  // first counts what each holds, so that the second reads each straight
  // into its place, from the point count (which negative indices count back
  // from) and line number of its start. The file is held a window at a time,
  // read again for the second pass. The result is the first failing part's,
  // in file order: what a read line by line finds.
  struct Window
  {
    std::uint64_t Offset;
    std::size_t Size;
    std::vector<std::size_t> Starts; // of its parts
  };
  std::vector<Window> windows;
  std::vector<Tally> tallies; // of every part of every window, in order
  std::unique_ptr<char[]> buffer;
  std::size_t capacity = 0;
  vtkOBJReader2Lines::TextWindows source(
    file, kPartsPerThreadInAWindow * kBytesPerPart * parallel::ThreadCount(), buffer, capacity);
  for (std::string_view text = source.Next(); !text.empty(); text = source.Next())
  {
    Window window{ source.Offset(), text.size(),
      vtkOBJReader2Lines::PartStarts(text, parallel::PartCount(text.size(), kBytesPerPart)) };
    const std::size_t first = tallies.size(), parts = window.Starts.size();
    tallies.resize(first + parts);
    parallel::RunParts(parts, parts, [&](std::size_t part, std::size_t, std::size_t) {
      const std::size_t end = part + 1 < parts ? window.Starts[part + 1] : text.size();
      tallies[first + part] = CountPart(text.data() + window.Starts[part], text.data() + end);
    });
    windows.push_back(std::move(window));
  }
  Tally total;
  for (const Tally& tally : tallies)
  {
    total.Add(tally);
  }
  const ObjArrays arrays(total);

  PartState combined(nullptr, nullptr, arrays);
  Tally at;
  std::size_t firstPart = 0;
  for (const Window& window : windows)
  {
    if (!vtkOBJReader2Lines::TextWindows::Reread(file, window.Offset, window.Size, buffer, capacity))
    {
      vtkOBJReader2ErrorMacro(this, "File " << this->FileName << " changed while it was read");
      return 1;
    }
    const std::size_t parts = window.Starts.size();
    std::vector<std::unique_ptr<PartState>> states(parts);
    for (std::size_t part = 0; part < parts; ++part)
    {
      const std::size_t end = part + 1 < parts ? window.Starts[part + 1] : window.Size;
      states[part] =
        std::make_unique<PartState>(buffer.get() + window.Starts[part], buffer.get() + end, arrays);
      PartState& state = *states[part];
      state.At = at;
      at.Add(tallies[firstPart + part]);
      state.End = at;
      state.TotalPoints = static_cast<vtkIdType>(total.Points);
      state.LineNumber = static_cast<int>(state.At.Lines);
      state.PointCount = static_cast<int>(state.At.Points);
    }
    firstPart += parts;
    parallel::RunParts(parts, parts, [&](std::size_t part, std::size_t, std::size_t) {
      PartState& state = *states[part];
      ReadPart(state);
      // Every value counted is written: a file changed between the passes
      // could leave some unset.
      if (state.ReadOk && !state.Filled())
      {
        state.Fail("File changed while it was read");
      }
    });
    for (const auto& state : states)
    {
      if (!state->ReadOk)
      {
        for (const std::string& message : state->Messages)
        {
          vtkOBJReader2ErrorMacro(this, message);
        }
        // After an error the output stays as the pipeline handed it over: empty.
        return 1;
      }
      combined.TextureIndicesSeen = combined.TextureIndicesSeen || state->TextureIndicesSeen;
      combined.NormalsSeen = combined.NormalsSeen || state->NormalsSeen;
      combined.TextureIndicesMatch = combined.TextureIndicesMatch && state->TextureIndicesMatch;
      combined.NormalIndicesMatch = combined.NormalIndicesMatch && state->NormalIndicesMatch;
      if (combined.FirstLineOutside == 0)
      {
        combined.FirstLineOutside = state->FirstLineOutside;
      }
    }
  }
  // Whether every cell names a point of the file can only be known at its
  // end, since a cell may name points defined further down.
  if (combined.FirstLineOutside != 0)
  {
    vtkOBJReader2ErrorMacro(this, "Vertex index out of range at line " << combined.FirstLineOutside);
    return 1;
  }
  BuildOutput(output, combined, arrays);
  return 1;
}
