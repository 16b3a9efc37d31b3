#include "vtkOBJReader2.h"
#include "vtkOBJReader2Scan.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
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
#include <vtksys/SystemTools.hxx>

#include "platform/text_encoding.h"
#include "platform/opened_file.h"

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

constexpr std::size_t kLineBufferSize = 100000;
// One fgets call stores at most 99998 characters; a longer line arrives in
// pieces, and each piece is a line of its own.
constexpr int kLineReadSize = 99999;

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

// Whether every cell names a point of the file can only be known at its end,
// since a cell may name points defined further down. Kept while reading: the
// first line whose cell names a negative id, and the cells that reach beyond
// the points read so far and beyond every such cell before them. The first
// cell beyond the final point count is always among the latter.
class PointIdBounds
{
public:
  void AddCell(int lineNumber, vtkIdType lowest, vtkIdType highest, int pointCount)
  {
    if (lowest < 0 && this->FirstNegativeLine == 0)
    {
      this->FirstNegativeLine = lineNumber;
    }
    if (highest >= pointCount && (this->Forward.empty() || highest > this->Forward.back().second))
    {
      this->Forward.emplace_back(lineNumber, highest);
    }
  }

  // The line of the first cell that names an id outside [0, pointCount), or 0.
  int FirstLineOutside(vtkIdType pointCount) const
  {
    int line = this->FirstNegativeLine;
    for (const auto& cell : this->Forward)
    {
      if (cell.second >= pointCount)
      {
        if (line == 0 || cell.first < line)
        {
          line = cell.first;
        }
        break;
      }
    }
    return line;
  }

private:
  int FirstNegativeLine = 0;
  std::vector<std::pair<int, vtkIdType>> Forward;
};

struct ObjElements
{
  vtkSmartPointer<vtkPoints> Points = vtkSmartPointer<vtkPoints>::New();
  vtkSmartPointer<vtkCellArray> Verts = vtkSmartPointer<vtkCellArray>::New();
  vtkSmartPointer<vtkCellArray> Lines = vtkSmartPointer<vtkCellArray>::New();
  vtkSmartPointer<vtkCellArray> Polys = vtkSmartPointer<vtkCellArray>::New();
  vtkSmartPointer<vtkFloatArray> TCoords = vtkSmartPointer<vtkFloatArray>::New();
  vtkSmartPointer<vtkFloatArray> Normals = vtkSmartPointer<vtkFloatArray>::New();

  ObjElements()
  {
    this->TCoords->SetNumberOfComponents(2);
    this->TCoords->SetName("TCoords");
    this->Normals->SetNumberOfComponents(3);
    this->Normals->SetName("Normals");
  }

  vtkCellArray* CellsOf(IndexCommand command) const
  {
    switch (command)
    {
      case IndexCommand::Point:
        return this->Verts;
      case IndexCommand::Line:
        return this->Lines;
      case IndexCommand::Face:
        break;
    }
    return this->Polys;
  }
};

struct ReadState
{
  std::FILE* File = nullptr;
  char* Line = nullptr; // the one line buffer, kLineBufferSize bytes
  vtkOBJReader2Scan::Scanner Scan; // for the locale of this read
  int LineNumber = 0;
  int PointCount = 0;
  bool ReadOk = true;
  bool TextureIndicesSeen = false;
  bool NormalsSeen = false;
  bool TextureIndicesMatch = true;
  bool NormalIndicesMatch = true;
  PointIdBounds Bounds;
};

// A "p", "l" or "f" line, continuation lines included. Each index goes into
// the cell as soon as it is read; the cell's count is fixed at the end.
void ReadIndexLine(
  vtkOBJReader2* self, ReadState& state, IndexCommand command, char* text, vtkCellArray* cells)
{
  cells->InsertNextCell(0);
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
      cells->InsertCellPoint(id);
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
      if (std::fgets(state.Line, kLineReadSize, state.File) != nullptr)
      {
        ++state.LineNumber;
        cursor = state.Line;
        continue;
      }
      vtkOBJReader2ErrorMacro(self, "Error reading continuation line at line " << state.LineNumber);
      state.ReadOk = false;
    }
    else
    {
      vtkOBJReader2ErrorMacro(self,
        "Error reading '" << CommandLetter(command) << "' at line " << state.LineNumber);
      state.ReadOk = false;
    }
    cursor = SkipToken(cursor);
  }

  // Made after a bad token too, so a line short of indices reports that as well.
  if (n < MinimumCornerCount(command) || (nT != 0 && nT != n) || (nN != 0 && nN != n))
  {
    vtkOBJReader2ErrorMacro(self,
      "Error reading file near line " << state.LineNumber << " while processing the '"
                                      << CommandLetter(command) << "' command");
    state.ReadOk = false;
  }
  cells->UpdateCellCount(n);
  if (nT > 0)
  {
    state.TextureIndicesSeen = true;
  }
  if (nN > 0)
  {
    state.NormalsSeen = true;
  }
  if (n > 0)
  {
    state.Bounds.AddCell(state.LineNumber, lowest, highest, state.PointCount);
  }
}

// The line loop: reads until the end of the file or the first error.
void ReadLines(vtkOBJReader2* self, ReadState& state, const ObjElements& elements)
{
  while (state.ReadOk && std::fgets(state.Line, kLineReadSize, state.File) != nullptr)
  {
    ++state.LineNumber;
    char* word = SkipSeparators(state.Line);
    char* wordEnd = SkipToken(word);
    char* arguments = wordEnd;
    if (*wordEnd != '\0')
    {
      *wordEnd = '\0';
      arguments = wordEnd + 1;
    }

    if (std::strcmp(word, "v") == 0)
    {
      float xyz[3];
      if (state.Scan.ScanFloats(arguments, 3, xyz))
      {
        elements.Points->InsertNextPoint(xyz);
        ++state.PointCount;
      }
      else
      {
        vtkOBJReader2ErrorMacro(self, "Error reading 'v' at line " << state.LineNumber);
        state.ReadOk = false;
      }
    }
    else if (std::strcmp(word, "vt") == 0)
    {
      float uv[2];
      if (state.Scan.ScanFloats(arguments, 2, uv))
      {
        elements.TCoords->InsertNextTypedTuple(uv);
      }
      else
      {
        vtkOBJReader2ErrorMacro(self, "Error reading 'vt' at line " << state.LineNumber);
        state.ReadOk = false;
      }
    }
    else if (std::strcmp(word, "vn") == 0)
    {
      float xyz[3];
      if (state.Scan.ScanFloats(arguments, 3, xyz))
      {
        elements.Normals->InsertNextTypedTuple(xyz);
        state.NormalsSeen = true;
      }
      else
      {
        vtkOBJReader2ErrorMacro(self, "Error reading 'vn' at line " << state.LineNumber);
        state.ReadOk = false;
      }
    }
    else if (std::strcmp(word, "p") == 0)
    {
      ReadIndexLine(self, state, IndexCommand::Point, arguments, elements.CellsOf(IndexCommand::Point));
    }
    else if (std::strcmp(word, "l") == 0)
    {
      ReadIndexLine(self, state, IndexCommand::Line, arguments, elements.CellsOf(IndexCommand::Line));
    }
    else if (std::strcmp(word, "f") == 0)
    {
      ReadIndexLine(self, state, IndexCommand::Face, arguments, elements.CellsOf(IndexCommand::Face));
    }
    // Any other word (comments, groups, objects, materials, smoothing, blank
    // lines) is ignored.
  }
}

void BuildOutput(vtkPolyData* output, const ReadState& state, const ObjElements& elements)
{
  output->SetPoints(elements.Points);
  if (elements.Verts->GetNumberOfCells() != 0)
  {
    output->SetVerts(elements.Verts);
  }
  if (elements.Lines->GetNumberOfCells() != 0)
  {
    output->SetLines(elements.Lines);
  }
  if (elements.Polys->GetNumberOfCells() != 0)
  {
    output->SetPolys(elements.Polys);
  }
  // An array shorter than the point set would be read past by whoever uses it
  // as point data.
  const vtkIdType pointCount = elements.Points->GetNumberOfPoints();
  if (state.TextureIndicesSeen && state.TextureIndicesMatch &&
    elements.TCoords->GetNumberOfTuples() >= pointCount)
  {
    output->GetPointData()->SetTCoords(elements.TCoords);
  }
  if (state.NormalsSeen && state.NormalIndicesMatch &&
    elements.Normals->GetNumberOfTuples() >= pointCount)
  {
    output->GetPointData()->SetNormals(elements.Normals);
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
  // is a regular file. Text mode: a CR LF pair reaches the reader as one line
  // feed.
  std::FILE* file = platform::OpenedFile::Open(this->FileName).ReleaseAsStream(true);
  if (!file)
  {
    vtkOBJReader2ErrorMacro(this, "File " << this->FileName << " not found");
    return 0;
  }

  const ObjElements elements;
  std::vector<char> line(kLineBufferSize);
  ReadState state;
  state.File = file;
  state.Line = line.data();
  ReadLines(this, state, elements);
  std::fclose(file);

  if (state.ReadOk)
  {
    const int badLine = state.Bounds.FirstLineOutside(elements.Points->GetNumberOfPoints());
    if (badLine != 0)
    {
      vtkOBJReader2ErrorMacro(this, "Vertex index out of range at line " << badLine);
      state.ReadOk = false;
    }
  }
  // After an error the output stays as the pipeline handed it over: empty.
  if (state.ReadOk)
  {
    BuildOutput(output, state, elements);
  }
  return 1;
}
