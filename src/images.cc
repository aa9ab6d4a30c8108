#include "images.h"

#include <array>
#include <string>

#include "buckets.h"
#include "platform.h"
#include "text.h"

namespace tarn {
namespace {

constexpr std::array<std::string_view, 6> imageExtensions = {".jpg", ".jpeg", ".png",
                                                            ".webp", ".tif", ".tiff"};

bool isAscii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

}  // namespace

bool isImageName(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string_view ext = name.substr(dot);
  // Names in _uploaded run to millions; plain ASCII needs no Unicode tables.
  std::string lower;
  if (isAscii(ext)) {
    lower.assign(ext);
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  } else {
    lower = toLower(ext);
  }
  for (auto e : imageExtensions)
    if (lower == e) return true;
  return false;
}

Result<imageList> listImages(const fs::path& folder) {
  auto entries = listDir(folder);
  if (!entries) return std::unexpected(entries.error());
  imageList out;
  for (const auto& e : *entries) {  // already in byte order
    if (e.isDir) continue;
    if (isImageName(e.name))
      out.images.push_back(folder / u8path(e.name));
    else
      ++out.otherFiles;
  }
  return out;
}

pairedImages pairImages(const std::vector<fs::path>& images, bool frontAndBack) {
  pairedImages out;
  if (!frontAndBack) {
    for (const auto& p : images) out.jobs.push_back({p, {}});
    return out;
  }
  size_t i = 0;
  for (; i + 1 < images.size(); i += 2) out.jobs.push_back({images[i], images[i + 1]});
  if (i < images.size()) out.leftover = images[i];
  return out;
}

int64_t countExistingUploaded(const fs::path& root) {
  // Links inside the bucket are never followed; _uploaded itself is opened
  // wherever it leads, since a seller may keep the bucket on another drive.
  // Unreadable folders, a missing _uploaded included, count nothing.
  int64_t count = 0;
  walkNonDirectories(bucketPath(root, bucket::uploaded), [&count](std::string_view name) {
    if (isImageName(name)) ++count;
  });
  return count;
}

}  // namespace tarn
