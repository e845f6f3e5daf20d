#pragma once

// The two settings images and where they go.

#include "patch/text.h"

#include <cstdint>

struct SettingsImage {
  const char* bytes;
  std::int32_t length;
};

extern const SettingsImage PatchImage;
extern const SettingsImage RestoreImage;

extern const wchar_t SettingsFileSuffix[];  // "\System.dat"

// The directory text unchanged, then "\System.dat"; no normalising of any kind.
FreshText BuildSettingsPath(const wchar_t* directory);
