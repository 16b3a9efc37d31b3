/**
 * Number and index scanning for vtkOBJReader2.
 *
 * The reader converts numbers exactly as sscanf converts them: "%f %f %f"
 * (or "%f %f") on the argument text of a "v", "vn" or "vt" line, and the
 * command's corner formats on the text from an index token to the end of its
 * line. The reference functions do that with sscanf itself. The Scanner gives
 * the same results much faster: it decides the common shapes (plain decimal
 * numbers, and "v", "v/t", "v//n", "v/t/n" with small integers) itself and
 * hands everything else (hex floats, inf and nan, a locale whose decimal
 * point is not '.', a rounding mode other than to nearest, other spacing,
 * large integers) to the reference.
 */

#ifndef vtkOBJReader2Scan_h
#define vtkOBJReader2Scan_h

namespace vtkOBJReader2Scan
{

enum class IndexCommand
{
  Point, // "p": "%d"
  Line,  // "l": "%d/%d", else "%d"; only the vertex index is used
  Face   // "f": "%d/%d/%d", else "%d//%d", else "%d/%d", else "%d"
};

// The reader's word rule, for whatever must split a line as it does: exactly
// these three separate words (a carriage return that reaches the reader
// belongs to its word), and a NUL byte ends the line as the reader holds it,
// whatever follows it up to the line feed.
inline bool IsWordSeparator(char c)
{
  return c == ' ' || c == '\t' || c == '\n';
}

// One token of an index line. `texture` and `normal` are 0 unless present.
struct Corner
{
  int vertex = 0;
  bool hasTexture = false;
  int texture = 0;
  bool hasNormal = false;
  int normal = 0;
};

inline bool operator==(const Corner& a, const Corner& b)
{
  return a.vertex == b.vertex && a.hasTexture == b.hasTexture && a.texture == b.texture &&
    a.hasNormal == b.hasNormal && a.normal == b.normal;
}

// True when sscanf with "%f %f %f" (count 3) or "%f %f" (count 2) converts
// all `count` values of `text` into `values`; on false `values` is unspecified.
bool ScanFloatsWithScanf(const char* text, int count, float* values);

// True when one of the command's formats, tried in order on `text`, yields its
// full count; `corner` then holds what it yielded.
bool ScanCornerWithScanf(IndexCommand command, const char* text, Corner& corner);

// The same answers as the two functions above, for the process's locale and
// floating-point rounding mode as they are when the Scanner is made.
class Scanner
{
public:
  Scanner();

  bool ScanFloats(const char* text, int count, float* values) const;
  bool ScanCorner(IndexCommand command, const char* text, Corner& corner) const;

private:
  bool FloatsDecidedHere; // a '.' decimal point and rounding to nearest
};

} // namespace vtkOBJReader2Scan

#endif
