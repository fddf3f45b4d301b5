// The conversion into a copy that both copy roads share, a pack archive's
// and a pack folder's: check, refuse or nothing to do, create, convert,
// finish, report.
#ifndef DUOPTIX_SESSION_COPY_CONVERSION_H_
#define DUOPTIX_SESSION_COPY_CONVERSION_H_

#include <string>

#include "conversion/pack.h"
#include "session/run.h"

// Writes the converted copy of `pack`, read from `source`, at `output`,
// which must not exist yet. The dry run comes first, so that another
// release is refused, and a pack with nothing left to convert done with,
// before anything is created. Nothing is said of the copy until it is
// complete and has its name, so that the report never tells of files
// converted into a copy that then failed; nor is the log touched by a copy
// refused or failed.
//
// `asItIs`: a pack whose shaders are all converted already is copied as it
// is, as a folder converted in place is, to be shared or installed; a pack
// archive's copy would only equal it.
int convertIntoCopy(Run& run, CopyPack& pack, const std::string& source,
                    const std::string& output, bool force, bool asItIs);

#endif  // DUOPTIX_SESSION_COPY_CONVERSION_H_
