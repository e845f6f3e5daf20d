#pragma once

// Texts are NUL-terminated UTF-16, the form the platform's W functions take: the box's text,
// the chooser's result and every path stay in it from the platform and back, whatever the
// system's code page. A null text counts as the empty text. The program's own literals are
// code page 936 bytes; Widen makes them UTF-16, the only conversion the program does.

#include <cstddef>
#include <initializer_list>
#include <memory>

struct TextRelease {
  void operator()(wchar_t* text) const noexcept;
};

// A text allocated for its caller, who releases it right after its last use.
using FreshText = std::unique_ptr<wchar_t[], TextRelease>;

// UTF-16 units before the first NUL; 0 for a null text.
std::size_t TextLength(const wchar_t* text);

// Room for units UTF-16 units. Never null: when memory cannot be had the process reports it
// and exits with -1.
FreshText AllocateText(std::size_t units);

// The program's operator new and new[] end the program the same way instead of throwing.

// The units of all texts in order, then one NUL, in a single allocation.
FreshText JoinTexts(std::initializer_list<const wchar_t*> texts);

inline bool IsEmptyText(const wchar_t* text) {
  return text == nullptr || text[0] == L'\0';
}

// A code page 936 literal as UTF-16, read as code page 936 on every system; null reads as
// empty.
FreshText Widen(const char* literal);

// The same into a buffer of capacity units, cut to fit, for a report that cannot allocate.
void WidenInto(const char* literal, wchar_t* buffer, int capacity);
