#include "moves.h"

#include <vector>

#include "kill_point.h"

namespace tarn {
namespace {

// The copy under the destination's partial name, in chunks: images have no
// upper size here, since over-large ones end in _failed.
Status copyToPartial(const fs::path& from, const fs::path& partial) {
  TRY_ASSIGN(fileReader in, fileReader::open(from));
  TRY(writeFile(partial, "", 0666));
  std::vector<char> buf(1 << 20);
  for (bool first = true;; first = false) {
    TRY_ASSIGN(size_t n, in.read(buf.data(), buf.size()));
    if (n > 0) TRY(writeFile(partial, std::string_view(buf.data(), n), 0666, /*append=*/true));
    if (first) killPoint(killAt::midCopy);
    if (n < buf.size()) return {};
  }
}  // the source is closed here, before it is deleted

// The move across volumes: copy under a partial name, rename that into place,
// then delete the source. The destination holds the whole file or nothing of
// it, whatever stops the copy (a full disk, a kill); any error leaves the
// source where it is.
Status copyThenDelete(const fs::path& from, const fs::path& to) {
  const fs::path partial = partialPath(to);
  auto st = copyToPartial(from, partial);
  if (st) st = renameReplace(partial, to);
  if (!st) {
    std::error_code ec;
    fs::remove(partial, ec);
    return st;
  }
  return removeFile(from);
}

}  // namespace

Status moveBeside(const fs::path& root, bucket b, std::string_view folderName, const fs::path& file,
                  renameFunction rename) {
  fs::path dir = bucketFolder(root, b, folderName);
  TRY(createDirs(dir, 0755));
  fs::path dest = dir / file.filename();
  if (rename(file, dest)) return {};
  // Renames fail across volumes (and on some shares); a copy still gets the
  // file there. The rename's own error says nothing more than the copy's.
  return copyThenDelete(file, dest);
}

Status movePair(const fs::path& root, bucket b, const scanJob& job) {
  TRY(moveBeside(root, b, job.Batch.Name, job.Images.Front));
  if (job.Images.Back.empty()) return {};
  killPoint(killAt::betweenMoves);
  return moveBeside(root, b, job.Batch.Name, job.Images.Back);
}

Status removeIfEmpty(const fs::path& folder) {
  TRY_ASSIGN(auto entries, listDir(folder));
  if (!entries.empty()) return {};
  return removeFile(folder);
}

}  // namespace tarn
