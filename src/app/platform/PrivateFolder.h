#pragma once

#include <QString>

namespace kestravin {

// The application's own folders (its settings, data, cache and state under
// the home's base folders) hold what no other user of the computer may read
// or change, and the link page's file is written only in a folder no one
// else may write; the folders it makes for the desktop (its launcher copy,
// its autostart entry, its GNOME Shell extension) hold what the person's
// own session runs, and those it moves or unpacks the bundle into hold the
// program itself. So every folder the application makes, and every one on
// its way, is made 0700 whatever the umask it was started with (under umask
// 002 a plain mkdir makes them group-writable), as the base directory rules
// ask of the base folders themselves. A folder that exists is left as it is.
namespace PrivateFolder {

// Makes `path` and each missing folder above it, 0700; whether `path` is a
// folder now.
bool make(const QString& path);

// The application's settings folder (`Kestravin` in the home's config
// folder), which Qt would make at its first write of the settings with the
// umask's mode; made here first. Called once at start, before any setting
// is written.
void makeSettingsFolder();

// Whether nobody but this user and root can change where `path` leads: each
// folder from the root down, as written and through every link on the way
// (each link held so too, and its target walked the same), is theirs, and
// writable by nobody else unless sticky (where no one may rename or remove
// what is not theirs). What is handed to another program by its path (the
// link page's file to the browser, a script to KWin) is read by that path:
// a folder above that another user may write lets that user rename the
// rest of the way and put a file of its own there.
bool trustedWay(const QString& path);

} // namespace PrivateFolder

} // namespace kestravin
