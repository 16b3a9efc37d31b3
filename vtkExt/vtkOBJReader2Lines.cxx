#include "vtkOBJReader2Lines.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "parallel/parts.h"

namespace vtkOBJReader2Lines
{
namespace
{

// Bytes a thread looks through for a Ctrl-Z at least.
constexpr std::size_t kScannedPerPart = std::size_t(1) << 22;

// Room for `size` bytes in `buffer`, kept where it is large enough.
void Room(std::unique_ptr<char[]>& buffer, std::size_t& capacity, std::size_t size)
{
  if (size <= capacity && buffer)
  {
    return;
  }
  buffer.reset();
  buffer.reset(new char[std::max<std::size_t>(size, 1)]);
  capacity = size;
}

// After the last line feed of `text` that ends no continuation; 0 if none.
std::size_t LastPartEnd(std::string_view text)
{
  for (std::size_t end = text.size(); end > 0; --end)
  {
    if (text[end - 1] != '\n')
    {
      continue;
    }
    const std::size_t f = end - 1;
    const std::size_t before = f > 0 && text[f - 1] == '\r' ? f - 1 : f;
    if (before == 0 || text[before - 1] != '\\')
    {
      return end;
    }
  }
  return 0;
}

} // namespace

std::string_view TextOf(std::string_view bytes)
{
  const std::size_t parts = parallel::PartCount(bytes.size(), kScannedPerPart);
  std::vector<std::size_t> stops(parts, bytes.size());
  parallel::RunParts(parts, bytes.size(), [&](std::size_t part, std::size_t begin, std::size_t end) {
    if (const void* stop = std::memchr(bytes.data() + begin, 0x1A, end - begin))
    {
      stops[part] = static_cast<std::size_t>(static_cast<const char*>(stop) - bytes.data());
    }
  });
  return bytes.substr(0, *std::min_element(stops.begin(), stops.end()));
}

bool Pieces::Next(char* buffer)
{
  if (this->At == this->End)
  {
    return false;
  }
  constexpr std::size_t kMost = kLineReadSize - 1;
  const std::size_t left = static_cast<std::size_t>(this->End - this->At);
  // The pair CR LF that ends a line counts as one character; no other pair
  // lies before the line's first LF.
  const std::size_t span = std::min(left, kMost + 1);
  const void* found = std::memchr(this->At, '\n', span);
  std::size_t raw = span < kMost ? span : kMost; // bytes taken from the file
  std::size_t kept = raw;                        // characters of the piece
  if (found != nullptr)
  {
    const std::size_t feed = static_cast<std::size_t>(static_cast<const char*>(found) - this->At);
    const bool pair = feed > 0 && this->At[feed - 1] == '\r';
    if (feed + 1 - (pair ? 1 : 0) <= kMost)
    {
      raw = feed + 1;
      kept = pair ? feed : feed + 1;
    }
  }
  std::memcpy(buffer, this->At, kept);
  if (kept < raw)
  {
    buffer[kept - 1] = '\n';
  }
  buffer[kept] = '\0';
  this->At += raw;
  return true;
}

std::vector<std::size_t> PartStarts(std::string_view text, std::size_t parts)
{
  std::vector<std::size_t> starts{ 0 };
  for (std::size_t part = 1; part < parts; ++part)
  {
    std::size_t at = std::max(parallel::PartBegin(part, parts, text.size()), starts.back() + 1);
    while (at < text.size())
    {
      const void* feed = std::memchr(text.data() + at, '\n', text.size() - at);
      if (feed == nullptr)
      {
        return starts;
      }
      const std::size_t f = static_cast<std::size_t>(static_cast<const char*>(feed) - text.data());
      // The character before the line feed, once a CR of a CR LF pair is gone.
      const std::size_t before = f > 0 && text[f - 1] == '\r' ? f - 1 : f;
      at = f + 1;
      if (before == 0 || text[before - 1] != '\\')
      {
        break;
      }
    }
    if (at >= text.size())
    {
      break;
    }
    starts.push_back(at);
  }
  return starts;
}

std::string_view TextWindows::Next()
{
  const std::uint64_t size = this->File.SizeAtOpen();
  // A window that holds no line start to end at is read again twice as long.
  for (std::size_t want = this->Bytes; !this->Ended;)
  {
    const auto left = static_cast<std::size_t>(std::min<std::uint64_t>(size - this->Start, want));
    Room(this->Buffer, this->Capacity, left);
    const std::size_t got = platform::ReadAtInParts(this->File, this->Start, this->Buffer.get(), left);
    std::string_view text = TextOf(std::string_view(this->Buffer.get(), got));
    // The end of the text: the file's end (or what is left of a file cut
    // short meanwhile), or a Ctrl-Z.
    const bool last = got < left || text.size() < got || this->Start + got == size;
    if (!last)
    {
      const std::size_t end = LastPartEnd(text);
      if (end == 0)
      {
        want = want > SIZE_MAX / 2 ? SIZE_MAX : 2 * want;
        continue;
      }
      text = text.substr(0, end);
    }
    this->Ended = last;
    this->WindowOffset = this->Start;
    this->Start += text.size();
    return text;
  }
  return {};
}

bool TextWindows::Reread(platform::OpenedFile& file, std::uint64_t offset, std::size_t size,
  std::unique_ptr<char[]>& buffer, std::size_t& capacity)
{
  Room(buffer, capacity, size);
  return platform::ReadAtInParts(file, offset, buffer.get(), size) == size;
}

} // namespace vtkOBJReader2Lines
