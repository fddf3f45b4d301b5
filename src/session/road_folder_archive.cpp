#include <string>

#include "conversion/folder_archive_pack.h"
#include "session/copy_conversion.h"
#include "session/roads.h"

// Under the folder's turn, so that a conversion in place is not taken half
// done; the folder itself is only read.
int archiveFolder(Run& run, const Step& step) {
  FolderArchivePack pack(run.fileSystem(), step.path, step.alone);
  std::string error;
  if (!pack.scan(&error))
    return run.stopped()
               ? run.stop(kNothingWritten)
               : run.copyFailed(CopyFailure::Source, pack.root(), error);
  return convertIntoCopy(run, pack, pack.root(), step.output, step.force,
                         true);
}
