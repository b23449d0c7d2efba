/*
 * Writes the tools' output through a temporary file that takes the target's name only at the end,
 * or straight into targets that must stay what they are. OpenOutputFile chooses between the two
 * and fills an OutputFile, which WriteOutputFile, CommitOutputFile and DiscardOutputFile then
 * share. Its temp field stays non-empty while a file waits to be renamed, and that tells commit
 * and discard whether there is a file to rename or delete. After a failed write the caller has to
 * discard, while a failed commit discards by itself.
 */
#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

std::string Describe(const std::string& what, const std::string& target, int error) {
  return what + " " + target + ": " + std::strerror(error);
}

#ifndef _WIN32
// mkstemp makes the file private; give it the permissions a new file gets.
void UsualPermissions(int fd) {
  // The mask can only be read by setting it, so it is zero for a moment and then put back. With a
  // mask of 022 the file ends up as 0666 & ~022 = 0644.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
}
#endif

// Creates a new, empty temporary file beside target; returns its descriptor.
int CreateTemporary(const std::string& target, std::string* temp) {
#ifdef _WIN32
  *temp = target + ".partial";
  return _open(temp->c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, 0666);
#else
  std::vector<char> name(target.begin(), target.end());
  const char suffix[] = ".partial.XXXXXX";
  // sizeof counts the terminating zero too, which mkstemp needs because it edits the name in place
  // as a C string.
  name.insert(name.end(), suffix, suffix + sizeof suffix);
  const int fd = mkstemp(name.data());
  if (fd >= 0) {
    UsualPermissions(fd);
    *temp = name.data();
  }
  return fd;
#endif
}

}  // namespace

bool IsInPlaceTarget(const std::string& target) {
  if (target == "-") return true;
  std::error_code ec;
  const fs::file_status status = fs::status(target, ec);
  // A missing target and a folder both give false, so the caller goes on to the temporary file for
  // them.
  return !ec && fs::exists(status) && !fs::is_regular_file(status) && !fs::is_directory(status);
}

bool OpenOutputFile(const std::string& target, OutputFile* out, std::string* error) {
  *out = OutputFile();
  out->target = target;
  if (target == "-") {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    out->file = stdout;
    out->inPlace = true;
    return true;
  }
  std::error_code ec;
  const fs::file_status status = fs::status(target, ec);
  if (!ec && fs::is_directory(status)) {
    *error = "cannot write " + target + ": it is a folder";
    return false;
  }
  if (!ec && fs::exists(status) && !fs::is_regular_file(status)) {
    // A device, FIFO or terminal: written where it is, never replaced.
#ifdef _WIN32
    out->file = std::fopen(target.c_str(), "wb");
#else
    // Without O_CREAT a target that has vanished since the check is an error and not a new file,
    // and O_NOCTTY keeps a terminal from becoming the controlling one.
    const int fd = open(target.c_str(), O_WRONLY | O_NOCTTY);
    out->file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (fd >= 0 && out->file == nullptr) close(fd);
#endif
    if (out->file == nullptr) {
      *error = Describe("cannot write", target, errno);
      return false;
    }
    out->inPlace = true;
    return true;
  }
  const fs::path path(target);
  // A failure here is not reported by itself, since creating the temporary file then fails and
  // gives the error.
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
  const int fd = CreateTemporary(target, &out->temp);
  if (fd < 0) {
    *error = Describe("cannot create", target, errno);
    // With the name cleared, a later discard cannot delete a file that this call did not create.
    out->temp.clear();
    return false;
  }
#ifdef _WIN32
  out->file = _fdopen(fd, "wb");
#else
  out->file = fdopen(fd, "wb");
#endif
  if (out->file == nullptr) {
    *error = Describe("cannot write", target, errno);
#ifdef _WIN32
    _close(fd);
#else
    close(fd);
#endif
    DiscardOutputFile(out);
    return false;
  }
  return true;
}

bool WriteOutputFile(OutputFile* out, const void* data, size_t size, std::string* error) {
  // Data may still sit in the stream's buffer after success, so a full disk may show only at
  // commit.
  if (size > 0 && std::fwrite(data, 1, size, out->file) != size) {
    *error = Describe("cannot write", out->target, errno);
    return false;
  }
  return true;
}

bool CommitOutputFile(OutputFile* out, std::string* error) {
  // ferror also catches a write that failed earlier, even if this flush succeeds. errno is saved
  // at once because fclose may change it.
  const bool flushed = std::fflush(out->file) == 0 && std::ferror(out->file) == 0;
  const int flushErrno = errno;
  // Standard output stays open for whatever else the program prints.
  const bool closed = out->file == stdout || std::fclose(out->file) == 0;
  const int closeErrno = errno;
  // The stream is gone even if fclose failed, so the discard below must not close it again.
  out->file = nullptr;
  if (!flushed || !closed) {
    *error = Describe("cannot write", out->target, flushed ? closeErrno : flushErrno);
    DiscardOutputFile(out);
    return false;
  }
  if (!out->temp.empty()) {
    std::error_code ec;
    // The temporary file lies in the target's folder, so the rename stays on one file system and
    // replaces an old target in one step.
    fs::rename(out->temp, out->target, ec);
    if (ec) {
      *error = "cannot create " + out->target + ": " + ec.message();
      DiscardOutputFile(out);
      return false;
    }
    out->temp.clear();
  }
  return true;
}

void DiscardOutputFile(OutputFile* out) {
  if (out->file != nullptr && out->file != stdout) std::fclose(out->file);
  if (out->file == stdout) std::fflush(stdout);
  out->file = nullptr;
  if (!out->temp.empty()) std::remove(out->temp.c_str());
  out->temp.clear();
}

bool WriteWholeFile(const std::string& target, const void* data, size_t size, std::string* error) {
  OutputFile out;
  if (!OpenOutputFile(target, &out, error)) return false;
  if (!WriteOutputFile(&out, data, size, error)) {
    DiscardOutputFile(&out);
    return false;
  }
  return CommitOutputFile(&out, error);
}

bool CreateTemporaryBeside(const std::string& target, std::string* temp, std::string* error) {
  std::error_code ec;
  const fs::path path(target);
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
  const int fd = CreateTemporary(target, temp);
  if (fd < 0) {
    *error = Describe("cannot create", target, errno);
    return false;
  }
#ifdef _WIN32
  _close(fd);
#else
  // Only the name is wanted, and the empty file left behind keeps it taken.
  close(fd);
#endif
  return true;
}

bool PrepareOutputFolder(const std::string& folder, std::string* error) {
  std::error_code ec;
  if (fs::exists(folder, ec) && !fs::is_directory(folder, ec)) {
    *error = "cannot write into " + folder + ": it exists and is not a folder";
    return false;
  }
  fs::create_directories(folder, ec);
  if (ec) {
    *error = "cannot create the folder " + folder + ": " + ec.message();
    return false;
  }
  // Permission bits alone do not prove that a file can be made here, for instance on a read-only
  // mount, so one is created and removed.
  std::string probe;
  std::string ignored;
  if (!CreateTemporaryBeside((fs::path(folder) / ".probe").string(), &probe, &ignored)) {
    *error = Describe("cannot write into", folder, errno);
    return false;
  }
  std::remove(probe.c_str());
  return true;
}
