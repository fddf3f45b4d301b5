#include <string>

#include "conversion/zip_pack.h"
#include "session/copy_conversion.h"
#include "session/roads.h"

// The archive is only ever read; its copy gets its name once whole.
int copyArchive(Run& run, const Step& step) {
  ZipPack pack(run.fileSystem());
  std::string error;
  if (!pack.open(step.path, &error))
    return run.stopped()
               ? run.stop(kNothingWritten)
               : run.copyFailed(CopyFailure::Source, step.path, error);
  const int status = convertIntoCopy(run, pack, step.path, step.output,
                                     step.force, false);
  // The copy is the game's to list once it is in its folder.
  if (status == kExitOk && pack.published() && !run.installing() &&
      !run.stopped())
    run.sayHowToInstall(step.given, step.path, step.force);
  return status;
}
