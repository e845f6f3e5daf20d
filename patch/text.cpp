#include "patch/text.h"

#include "patch/messages.h"

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <new>

namespace {

// "内存不足，程序无法继续运行"
constexpr char kOutOfMemoryText[] =
    "\xC4\xDA\xB4\xE6\xB2\xBB\xD7\xE3\xA3\xAC\xB3\xCC\xD0\xF2\xCE\xDE\xB7\xA8\xBC\xCC\xD0\xF8"
    "\xD4\xCB\xD0\xD0";

// Showing the box needs memory too: the skin dresses its button. A failure while the box
// is being shown ends the process at once, instead of reporting itself again and again
// until the stack runs out.
[[noreturn]] void ExitOutOfMemory() {
  static bool reporting = false;
  if (!reporting) {
    reporting = true;
    // Nothing is allocated for the report's own texts.
    wchar_t text[64], caption[64];
    WidenInto(kOutOfMemoryText, text, 64);
    WidenInto(MessageTitle, caption, 64);
    MessageBoxW(nullptr, text, caption, MB_ICONERROR | MB_TASKMODAL);
  }
  ExitProcess(static_cast<UINT>(-1));
}

}  // namespace

// The program never catches anything: an allocation that fails is reported like every
// other one, and the library's throwing allocator and its machinery stay out of the file.
void* operator new(std::size_t bytes) {
  if (void* memory = std::malloc(bytes ? bytes : 1)) return memory;
  ExitOutOfMemory();
}

void* operator new[](std::size_t bytes) {
  return operator new(bytes);
}

void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
  return std::malloc(bytes ? bytes : 1);
}

void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
  return std::malloc(bytes ? bytes : 1);
}

void operator delete(void* memory) noexcept {
  std::free(memory);
}

void operator delete[](void* memory) noexcept {
  std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}

void operator delete[](void* memory, std::size_t) noexcept {
  std::free(memory);
}

void TextRelease::operator()(wchar_t* text) const noexcept {
  std::free(text);
}

std::size_t TextLength(const wchar_t* text) {
  return text ? std::wcslen(text) : 0;
}

FreshText AllocateText(std::size_t units) {
  FreshText text(units <= SIZE_MAX / sizeof(wchar_t)
                     ? static_cast<wchar_t*>(std::malloc(units * sizeof(wchar_t)))
                     : nullptr);
  if (!text) ExitOutOfMemory();
  return text;
}

FreshText JoinTexts(std::initializer_list<const wchar_t*> texts) {
  std::size_t total = 1;
  for (const wchar_t* text : texts) total += TextLength(text);

  FreshText joined = AllocateText(total);
  wchar_t* end = joined.get();
  for (const wchar_t* text : texts) {
    const std::size_t length = TextLength(text);
    if (length > 0) std::wmemcpy(end, text, length);
    end += length;
  }
  *end = L'\0';
  return joined;
}

// The literals are written as code page 936 bytes; read as such, never in the system's own
// code page, they show the same on every Windows.
constexpr UINT kLiteralCodePage = 936;

FreshText Widen(const char* literal) {
  if (literal == nullptr) literal = "";
  const int units = MultiByteToWideChar(kLiteralCodePage, 0, literal, -1, nullptr, 0);
  FreshText text = AllocateText(units > 0 ? static_cast<std::size_t>(units) : 1);
  if (units <= 0 || MultiByteToWideChar(kLiteralCodePage, 0, literal, -1, text.get(), units) <= 0) {
    text[0] = L'\0';
  }
  return text;
}

void WidenInto(const char* literal, wchar_t* buffer, int capacity) {
  if (capacity <= 0) return;
  buffer[0] = L'\0';
  if (literal == nullptr) return;
  const int units = MultiByteToWideChar(kLiteralCodePage, 0, literal, -1, buffer, capacity);
  // Too long for the buffer: as much as fits.
  if (units <= 0) buffer[capacity - 1] = L'\0';
}
