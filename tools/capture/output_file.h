// Output files that appear only when complete: each is written under a
// temporary name beside its target and renamed into place at the end, so a
// failure or an interruption never leaves a half-written file under the
// target's name.
#ifndef BRIMORA_TOOLS_CAPTURE_OUTPUT_FILE_H
#define BRIMORA_TOOLS_CAPTURE_OUTPUT_FILE_H

#include <cstddef>
#include <cstdio>
#include <string>

struct PendingFile {
  std::string target;
  std::string temp;
  std::FILE* file = nullptr;
};

// The name a file is written under until it is complete.
std::string PendingName(const std::string& target);

bool OpenPendingFile(const std::string& target, PendingFile* pending, std::string* error);
bool AppendPendingFile(PendingFile* pending, const void* data, size_t size, std::string* error);
// Closes the file and renames it to its target.
bool CommitPendingFile(PendingFile* pending, std::string* error);
// Closes and deletes the temporary file; safe to call on a closed or
// committed file.
void DiscardPendingFile(PendingFile* pending);

// The whole of a file in one call.
bool WriteWholeFile(const std::string& target, const void* data, size_t size, std::string* error);

// Creates the folder (and its parents) if needed and proves that files can be
// created in it.
bool PrepareOutputFolder(const std::string& folder, std::string* error);

#endif
