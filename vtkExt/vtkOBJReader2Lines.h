/**
 * The lines of an OBJ file as vtkOBJReader2 reads them: a text-mode stream
 * (a CR LF pair arrives as LF, a Ctrl-Z byte ends the data) cut by fgets
 * into pieces of at most 99998 characters, each ending at its line feed where
 * it has one. The file's bytes, in memory, are split into parts at line
 * starts where no line runs on into the next, so that each part can be read
 * on a thread of its own.
 */

#ifndef vtkOBJReader2Lines_h
#define vtkOBJReader2Lines_h

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/opened_file.h"

namespace vtkOBJReader2Lines
{

// The size fgets is given: one piece holds at most one less, and its NUL.
constexpr int kLineReadSize = 99999;
constexpr std::size_t kLineBufferSize = 100000;

// The bytes a text-mode stream delivers at all: those before the first Ctrl-Z.
std::string_view TextOf(std::string_view bytes);

// The pieces of [begin, end) as fgets hands them over, one by one.
class Pieces
{
public:
  Pieces(const char* begin, const char* end)
    : At(begin)
    , End(end)
  {
  }

  // Copies the next piece, NUL-terminated, into `buffer` (kLineBufferSize
  // bytes); false at the end.
  bool Next(char* buffer);

private:
  const char* At;
  const char* End;
};

// Starts of at most `parts` parts of `text`, the first 0, in order, each
// after a line feed that ends no continuation ("\\\n"): a line after one may
// belong to the command before it.
std::vector<std::size_t> PartStarts(std::string_view text, std::size_t parts);

// The file's text in windows of about `bytes` each, so that what is held of
// the file at once stays bounded: each window up to a line start that
// PartStarts could choose, the last up to the end of the text.
class TextWindows
{
public:
  // The windows are held in `buffer` (of `capacity` bytes), which a second
  // pass may use again.
  TextWindows(platform::OpenedFile& file, std::size_t bytes, std::unique_ptr<char[]>& buffer,
    std::size_t& capacity)
    : File(file)
    , Bytes(bytes)
    , Buffer(buffer)
    , Capacity(capacity)
  {
  }

  // The next window, empty at the end; it lives until the next call. Throws
  // std::bad_alloc where memory for it cannot be had.
  std::string_view Next();
  std::uint64_t Offset() const { return this->WindowOffset; } // of the window's first byte

  // `size` bytes from `offset`, into `buffer`: a window again. False where
  // the file no longer holds them.
  static bool Reread(platform::OpenedFile& file, std::uint64_t offset, std::size_t size,
    std::unique_ptr<char[]>& buffer, std::size_t& capacity);

private:
  platform::OpenedFile& File;
  std::size_t Bytes;
  std::unique_ptr<char[]>& Buffer;
  std::size_t& Capacity;
  std::uint64_t Start = 0;
  std::uint64_t WindowOffset = 0;
  bool Ended = false;
};

} // namespace vtkOBJReader2Lines

#endif
