// The roads an input can take, one file each. The session starts every one
// the same way (session.cpp): it takes the folder's turn and starts the log
// where the road asks for them, runs the road, and settles the exit status.
// A road stands on the shared run alone, and never calls another road.
#ifndef DUOPTIX_SESSION_ROADS_H_
#define DUOPTIX_SESSION_ROADS_H_

#include <optional>

#include "session/plan.h"
#include "session/run.h"

// In place (road_in_place.cpp): a pack of another release is refused before
// anything is written, the log included, unless forced or from the menu;
// then every file is converted, its original kept first in the pack's own
// originals folder, and reported as its fate is settled.
int convertInPlace(Run& run, const Step& step);

// Check (road_check.cpp): reads the pack through the rules and shows what a
// conversion would change, with a verdict; writes nothing, not even the
// log.
int checkPack(Run& run, const Step& step);

// Diff (road_diff.cpp): reads the pack through the rules as a check does,
// and writes to standard output, as a unified diff, what a conversion would
// change: the diff alone, every other line going to standard error. Writes
// nothing else, not even the log; for a pack of another release, shows
// what a forced conversion would change.
int diffPack(Run& run, const Step& step);

// Restore (road_restore.cpp): a pack with no originals folder has nothing
// to restore, which is a failure only if some file of it holds a
// conversion; a pack whose record of its originals cannot be read is
// refused; otherwise the originals that conversions of the
// folder kept go back, reported and logged file by file.
std::optional<int> refuseUnrestorable(Run& run, const Step& step);
int restoreOriginals(Run& run, const Step& step);

// Archive copy (road_archive_copy.cpp): a converted copy of a pack archive.
int copyArchive(Run& run, const Step& step);

// Folder to archive (road_folder_archive.cpp): a converted archive of a
// pack folder, the folder left as it was.
int archiveFolder(Run& run, const Step& step);

#endif  // DUOPTIX_SESSION_ROADS_H_
