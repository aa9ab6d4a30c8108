#include "moves.h"

#include <vector>

#include "kill_point.h"

namespace tarn {
namespace {

// The move across volumes: copy, then delete the source. Any error leaves
// the source where it is (a partly written destination may remain).
Status copyThenDelete(const fs::path& from, const fs::path& to) {
  {
    TRY_ASSIGN(fileReader in, fileReader::open(from));
    // Created (or truncated) first, then filled in chunks: images have no
    // upper size here, since over-large ones end in _failed.
    TRY(writeFile(to, "", 0666));
    std::vector<char> buf(1 << 20);
    for (bool first = true;; first = false) {
      TRY_ASSIGN(size_t n, in.read(buf.data(), buf.size()));
      if (n > 0) TRY(writeFile(to, std::string_view(buf.data(), n), 0666, /*append=*/true));
      if (first) killPoint(killAt::midCopy);
      if (n < buf.size()) break;
    }
  }  // the source is closed here, before it is deleted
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
