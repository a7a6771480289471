// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string>

namespace exporter {

// The export's target, written as a whole or not at all: the lines go to a
// new file beside it, made under a name of random letters with O_CREAT |
// O_EXCL | O_NOFOLLOW (a file, a symbolic link or a FIFO put there ahead is
// never opened, let alone written), which is renamed over the target once
// complete. A symbolic link, a folder, a FIFO or a device at the target
// itself is refused: the export writes regular files only. (Both export
// programs write through it.)
class TargetFile {
public:
    explicit TargetFile(std::string target) : target_(std::move(target)) {}
    ~TargetFile() { cancel(); }
    TargetFile(const TargetFile&) = delete;
    TargetFile& operator=(const TargetFile&) = delete;

    // Makes the temporary file; false with the reason in *error.
    bool open(std::string* error);
    // All of `size` bytes, or false.
    bool write(const char* data, size_t size);
    // The complete file in the target's place.
    bool commit();
    // No file: the temporary one removed.
    void cancel();

private:
    std::string target_;
    std::string temporary_; // the temporary file's name while it exists
    int fd_ = -1;
};

} // namespace exporter
