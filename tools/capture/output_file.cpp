/*
 * Builds each file under a temporary name through one PendingFile: open, append any number of
 * times, then commit or discard. The handle and the temporary name record what is still owed: a
 * non-null file must be closed, a non-empty temp must be deleted. A failed append leaves both for
 * the caller to discard, while a failed open or commit tidies up itself.
 */
#include "output_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

std::string PendingName(const std::string& target) { return target + ".partial"; }

bool OpenPendingFile(const std::string& target, PendingFile* pending, std::string* error) {
  pending->target = target;
  pending->temp = PendingName(target);
  pending->file = std::fopen(pending->temp.c_str(), "wb");
  if (pending->file == nullptr) {
    *error = "cannot create " + target + ": " + std::strerror(errno);
    // With temp empty, a later discard does not delete a file that this call never opened.
    pending->temp.clear();
    return false;
  }
  return true;
}

bool AppendPendingFile(PendingFile* pending, const void* data, size_t size, std::string* error) {
  // An empty write is skipped, so data may be null when size is 0.
  if (size > 0 && std::fwrite(data, 1, size, pending->file) != size) {
    *error = "cannot write " + pending->target + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool CommitPendingFile(PendingFile* pending, std::string* error) {
  // Buffered bytes may reach the disk only at this flush, so a full disk can first show here;
  // ferror also catches a failed earlier write.
  const bool flushed = std::fflush(pending->file) == 0 && std::ferror(pending->file) == 0;
  // Saved now because fclose may change errno.
  const int flushErrno = errno;
  const bool closed = std::fclose(pending->file) == 0;
  pending->file = nullptr;
  if (!flushed || !closed) {
    *error = "cannot write " + pending->target + ": " + std::strerror(flushed ? errno : flushErrno);
    DiscardPendingFile(pending);
    return false;
  }
  std::error_code ec;
  // Both names lie in the same folder, and an existing file at the target is replaced.
  fs::rename(pending->temp, pending->target, ec);
  if (ec) {
    *error = "cannot create " + pending->target + ": " + ec.message();
    DiscardPendingFile(pending);
    return false;
  }
  pending->temp.clear();
  return true;
}

void DiscardPendingFile(PendingFile* pending) {
  if (pending->file != nullptr) std::fclose(pending->file);
  pending->file = nullptr;
  if (!pending->temp.empty()) std::remove(pending->temp.c_str());
  pending->temp.clear();
}

bool WriteWholeFile(const std::string& target, const void* data, size_t size, std::string* error) {
  PendingFile pending;
  if (!OpenPendingFile(target, &pending, error)) return false;
  if (!AppendPendingFile(&pending, data, size, error)) {
    DiscardPendingFile(&pending);
    return false;
  }
  return CommitPendingFile(&pending, error);
}

bool PrepareOutputFolder(const std::string& folder, std::string* error) {
  std::error_code ec;
  if (fs::exists(folder, ec) && !fs::is_directory(folder, ec)) {
    *error = "cannot write into " + folder + ": it exists and is not a folder";
    return false;
  }
  // Returns false for a folder that already exists too, so ec is tested instead of the result.
  fs::create_directories(folder, ec);
  if (ec) {
    *error = "cannot create the folder " + folder + ": " + ec.message();
    return false;
  }
  // An existing folder may still refuse new files; creating one shows it before any output is
  // begun.
  const std::string probe = (fs::path(folder) / ".brimora-capture-probe").string();
  std::FILE* file = std::fopen(probe.c_str(), "wb");
  if (file == nullptr) {
    *error = "cannot write into " + folder + ": " + std::strerror(errno);
    return false;
  }
  std::fclose(file);
  std::remove(probe.c_str());
  return true;
}
