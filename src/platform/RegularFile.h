#pragma once

#include "platform/FileDescriptor.h"

#include <QString>

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>

namespace kestrum {

struct RegularFileOptions {
    // Whether a symbolic link (or a chain of them) is followed to what it names, or refused as what
    // stands there.
    bool followLinks = true;
    // A missing file is made with this mode (less the umask); without it a missing file is a failure.
    std::optional<mode_t> createMode;
};

// A path opened for reading that holds a regular file, or why it was not opened.
struct RegularFile {
    enum class Outcome {
        opened,
        notRegular, // a named pipe, a device, a folder, a socket, or a link that is not followed
        failed,
    };

    // What stands at the path is looked at before it is opened, so that a named pipe or a device is never
    // opened at all (that alone wakes a pipe's waiting writer, and some devices act on it); the open never
    // blocks, never makes a terminal the controlling one, and what it opened is looked at again, for
    // whatever took the place in between.
    static RegularFile open(const QString& path, RegularFileOptions options = {});

    Outcome outcome = Outcome::failed;
    FileDescriptor descriptor; // open only when opened
    struct stat status {};     // of the open file; when notRegular, of what stands there
    int error = 0;             // errno, when failed
};

// Whether the path holds a regular file, by the same rule, without opening it.
bool isRegularFile(const QString& path, bool followLinks = true);

} // namespace kestrum
