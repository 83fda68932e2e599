#pragma once

#include <QString>

#include <sys/types.h>

#include <optional>

namespace kestrum {

// Why a folder cannot be used as a private one.
struct PrivateFolderError {
    enum class Kind {
        SymbolicLink, // refused: someone could point it elsewhere
        NotAFolder,
        OtherOwner,
        Failed, // a system call failed
    };
    Kind kind;
    QString text; // the reason ("it is a symbolic link.") for refusals, the whole message for failures
};

// Creates path and whichever of its parents are missing, each new folder with exactly mode, whatever the
// umask; folders that exist keep their mode. Answers an error text on failure.
std::optional<QString> createFolders(const QString& path, mode_t mode);

// Makes path a folder only this user may enter: created with mode 0700 when missing (its parent must exist);
// when it exists, it must be a real folder of this user's, and is restricted to 0700.
std::optional<PrivateFolderError> preparePrivateFolder(const QString& path);

} // namespace kestrum
