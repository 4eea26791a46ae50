#pragma once

#include <QString>

namespace kestravin::BundleSwap {

// Beside the bundle folder B (names from B's own name, "Kestravin" here):
//   .Kestravin-update.partial  an archive being unpacked
//   .Kestravin-update/Kestravin  a whole, verified new bundle
//   .Kestravin-old  the old bundle while a swap without exchange runs
QString partialFolder(const QString& bundlePath);
QString stagingFolder(const QString& bundlePath);
QString stagedBundle(const QString& bundlePath);
QString oldFolder(const QString& bundlePath);

// Removes a working folder or file beside the bundle. A symbolic link there is
// neither followed nor removed: false, and it stays. True when nothing is left
// at `path`.
bool removeWorkingFile(const QString& path);

// Whether `path` is a symbolic link (not followed).
bool isSymLink(const QString& path);

// Puts the staged bundle in place of `bundlePath` and removes the old one.
// An atomic exchange where the file system has it; otherwise two renames,
// the first undone when the second fails. At every instant either the old or
// the new bundle is at `bundlePath`, except between the two renames, which
// `recover` finishes. Refused when a working name beside the bundle is a
// symbolic link.
bool swap(const QString& bundlePath, QString* error, bool allowExchange = true);

// Run at start: finishes a swap that was cut short (a staged bundle while the
// bundle folder is missing), or rolls it back (only the old one left), then
// removes what an earlier update left behind. Symbolic links under the
// working names are left alone.
void recover(const QString& bundlePath);

} // namespace kestravin::BundleSwap
