#include "vtkOBJReader2Scan.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cfenv>
#include <system_error>


namespace vtkOBJReader2Scan
{
namespace
{

bool IsDigit(char c)
{
  return c >= '0' && c <= '9';
}

// The characters the fast path skips and accepts after a number. Others that
// sscanf also skips (CR, VT, FF, and more in some locales) go to sscanf.
bool IsSeparator(char c)
{
  return c == ' ' || c == '\t' || c == '\n';
}

// A decimal number at `p`, converted correctly rounded as sscanf's "%f"
// converts it; the end of the number, or null where the fast path does not
// decide (then sscanf does). Decided here: [+-] digits with at most one '.'
// and an exponent, ended by a separator or the end of the text. A number that
// ends anywhere else ("1e", "0x1p3", "1.5/"), inf, nan, overflow and
// subnormal results are left to sscanf, whose reading is the reference.
const char* ScanPlainNumber(const char* p, const char* last, float& value)
{
  // from_chars takes no '+'; "+-1" is no number to sscanf.
  if (*p == '+' && (*++p == '-' || *p == '+'))
  {
    return nullptr;
  }
  const std::from_chars_result result = std::from_chars(p, last, value);
  if (result.ec != std::errc() || !(*result.ptr == '\0' || IsSeparator(*result.ptr)))
  {
    return nullptr;
  }
  return (value == 0.0f || std::isnormal(value)) ? result.ptr : nullptr;
}

// [+-] and one to nine digits at `p`, so the value fits an int as "%d" reads
// it; the end of the digits, or null (sscanf then decides).
const char* ScanSmallInt(const char* p, int& value)
{
  const bool negative = *p == '-';
  if (*p == '+' || *p == '-')
  {
    ++p;
  }
  const char* digits = p;
  int magnitude = 0;
  while (IsDigit(*p))
  {
    if (p - digits == 9)
    {
      return nullptr;
    }
    magnitude = magnitude * 10 + (*p - '0');
    ++p;
  }
  if (p == digits)
  {
    return nullptr;
  }
  value = negative ? -magnitude : magnitude;
  return p;
}

} // namespace

bool ScanFloatsWithScanf(const char* text, int count, float* values)
{
  if (count == 2)
  {
    return std::sscanf(text, "%f %f", values, values + 1) == 2;
  }
  return std::sscanf(text, "%f %f %f", values, values + 1, values + 2) == 3;
}

bool ScanCornerWithScanf(IndexCommand command, const char* text, Corner& corner)
{
  corner = Corner();
  int vertex = 0;
  int texture = 0;
  int normal = 0;
  switch (command)
  {
    case IndexCommand::Point:
      if (std::sscanf(text, "%d", &vertex) != 1)
      {
        return false;
      }
      break;
    case IndexCommand::Line:
      if (std::sscanf(text, "%d/%d", &vertex, &texture) != 2 &&
        std::sscanf(text, "%d", &vertex) != 1)
      {
        return false;
      }
      break;
    case IndexCommand::Face:
      if (std::sscanf(text, "%d/%d/%d", &vertex, &texture, &normal) == 3)
      {
        corner.hasTexture = corner.hasNormal = true;
      }
      else if (std::sscanf(text, "%d//%d", &vertex, &normal) == 2)
      {
        corner.hasNormal = true;
      }
      else if (std::sscanf(text, "%d/%d", &vertex, &texture) == 2)
      {
        corner.hasTexture = true;
      }
      else if (std::sscanf(text, "%d", &vertex) != 1)
      {
        return false;
      }
      break;
  }
  corner.vertex = vertex;
  corner.texture = corner.hasTexture ? texture : 0;
  corner.normal = corner.hasNormal ? normal : 0;
  return true;
}

// Under another decimal point "1.5" is not one number to sscanf, and
// from_chars always rounds to nearest where sscanf follows the rounding mode
// of the floating-point environment: both are honoured by leaving every float
// line to sscanf.
Scanner::Scanner()
  : FloatsDecidedHere(std::strcmp(std::localeconv()->decimal_point, ".") == 0 &&
      std::fegetround() == FE_TONEAREST)
{
}

bool Scanner::ScanFloats(const char* text, int count, float* values) const
{
  if (this->FloatsDecidedHere)
  {
    const char* p = text;
    const char* last = text + std::strlen(text);
    int converted = 0;
    for (; converted < count; ++converted)
    {
      while (IsSeparator(*p))
      {
        ++p;
      }
      p = ScanPlainNumber(p, last, values[converted]);
      if (p == nullptr)
      {
        break;
      }
    }
    if (converted == count)
    {
      return true;
    }
  }
  return ScanFloatsWithScanf(text, count, values);
}

// Why the token alone decides: "%d" stops at the first non-digit. With a
// vertex index v not followed by '/', every format yields v alone. "v//n" is
// refused by "%d/%d/%d" (its second number starts at '/') and taken by
// "%d//%d". "v/t" followed by anything but '/' fails "%d/%d/%d" and "%d//%d"
// and is taken by "%d/%d"; "v/t/n" by "%d/%d/%d". Anything else, a number
// that "%d" would find only after skipping spaces included, goes to sscanf.
bool Scanner::ScanCorner(IndexCommand command, const char* text, Corner& corner) const
{
  Corner fast;
  const char* p = ScanSmallInt(text, fast.vertex);
  if (p != nullptr && (command != IndexCommand::Face || *p != '/'))
  {
    corner = fast;
    return true;
  }
  if (p != nullptr && p[1] == '/')
  {
    if (ScanSmallInt(p + 2, fast.normal) != nullptr)
    {
      fast.hasNormal = true;
      corner = fast;
      return true;
    }
  }
  else if (p != nullptr)
  {
    const char* q = ScanSmallInt(p + 1, fast.texture);
    if (q != nullptr && *q != '/')
    {
      fast.hasTexture = true;
      corner = fast;
      return true;
    }
    if (q != nullptr && ScanSmallInt(q + 1, fast.normal) != nullptr)
    {
      fast.hasTexture = fast.hasNormal = true;
      corner = fast;
      return true;
    }
  }
  return ScanCornerWithScanf(command, text, corner);
}

} // namespace vtkOBJReader2Scan
