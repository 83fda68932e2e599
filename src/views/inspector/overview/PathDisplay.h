#pragma once

#include <QString>

namespace kestrum {

// Paths as the inspector shows them. Both read the user's home folder each call and change nothing.

// "~" for the home folder, "~/rest" below it; any other text unchanged, also one that merely begins
// with the home folder's name ("/home/meadow" when home is "/home/me"). A home of "/" or an empty
// one shortens nothing: every absolute path would otherwise look like a home path.
QString abbreviatingHomeDirectory(const QString& path);

// The home-abbreviated path cut to its head and last component when it has four components or
// more: "~/.../app", "/opt/work/.../app".
QString compactPathDisplay(const QString& path);

} // namespace kestrum
