/*
 * Defines the names the originals and their record are kept under.
 */
#include "conversion/own_names.h"

const char kOriginalsFolderName[] = "duoptix-originals";
const char kRecordName[] = "Duoptix.record";
const char kOlderOriginalsSuffix[] = "-original";
const char kOlderSharedOriginalsName[] = "shaders-original";
