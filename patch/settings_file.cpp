#include "patch/settings_file.h"

#include <array>
#include <cstddef>

namespace {

constexpr std::size_t kImageLength = 91;

// Lines 2 to 24 are the same in both images; only the value of line 1 differs.
constexpr char kSharedLines[] =
    "\r\n"
    "0\r\n0\r\n1\r\n2\r\n0\r\n1\r\n1\r\n1\r\n0.750000\r\n3\r\n1\r\n0\r\n100\r\n"
    "1\r\n71\r\n0\r\n100\r\n0.434857\r\n0\r\n0\r\n0\r\n0\r\n0\r\n";
static_assert(sizeof(kSharedLines) - 1 == kImageLength - 1);

constexpr std::array<char, kImageLength> MakeImage(char firstValue) {
  std::array<char, kImageLength> image{};
  image[0] = firstValue;
  for (std::size_t i = 1; i < kImageLength; ++i) image[i] = kSharedLines[i - 1];
  return image;
}

constexpr auto kPatchBytes = MakeImage('4');
constexpr auto kRestoreBytes = MakeImage('0');

}  // namespace

const SettingsImage PatchImage{kPatchBytes.data(), static_cast<std::int32_t>(kImageLength)};
const SettingsImage RestoreImage{kRestoreBytes.data(), static_cast<std::int32_t>(kImageLength)};

const wchar_t SettingsFileSuffix[] = L"\\System.dat";

FreshText BuildSettingsPath(const wchar_t* directory) {
  return JoinTexts({directory, SettingsFileSuffix});
}
