// Output files of the tools, written so that nothing is ever destroyed:
//  - "-" is standard output;
//  - an existing target that is not a regular file (a character device such
//    as /dev/null, a FIFO, a terminal) is opened and written in place: never
//    replaced, truncated or removed;
//  - anything else (a new file or an existing regular file) is written under a
//    temporary name beside the target and renamed over it only once complete,
//    so a failure or an interruption never leaves a half-written file under
//    the target's name.
#ifndef BRIMORA_TOOLS_COMMON_OUTPUT_FILE_H
#define BRIMORA_TOOLS_COMMON_OUTPUT_FILE_H

#include <cstddef>
#include <cstdio>
#include <string>

struct OutputFile {
  std::string target;
  std::string temp;      // the temporary file while one is pending, else ""
  std::FILE* file = nullptr;
  bool inPlace = false;  // standard output or a non-regular target
};

// True when `target` names standard output or an existing file that is not a
// regular one (after following symbolic links): such targets are written in
// place.
bool IsInPlaceTarget(const std::string& target);

// Opens `target` for writing as described above. Opening a FIFO waits for
// its reader, as any writer of a FIFO does.
bool OpenOutputFile(const std::string& target, OutputFile* out, std::string* error);
bool WriteOutputFile(OutputFile* out, const void* data, size_t size, std::string* error);
// Flushes and closes; a temporary file is renamed to its target.
bool CommitOutputFile(OutputFile* out, std::string* error);
// Closes and deletes a pending temporary file; a target written in place is
// only closed, never removed. Safe on a closed or committed file.
void DiscardOutputFile(OutputFile* out);

// The whole of a file in one call.
bool WriteWholeFile(const std::string& target, const void* data, size_t size, std::string* error);

// A name beside `target` that no file has yet, for a program (such as ffmpeg)
// that writes a file itself before it is renamed over `target`. The file is
// created empty; the caller removes or renames it.
bool CreateTemporaryBeside(const std::string& target, std::string* temp, std::string* error);

// Creates the folder (and its parents) if needed and proves that files can be
// created in it.
bool PrepareOutputFolder(const std::string& folder, std::string* error);

#endif
