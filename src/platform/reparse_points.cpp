/*
 * Tests the entry's bits in a fixed order, link before folder before device, and calls what is
 * left a file.
 */
#include "platform/reparse_points.h"

namespace {

// As the Windows SDK names them.
// FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DEVICE, FILE_ATTRIBUTE_REPARSE_POINT
const std::uint32_t kAttributeDirectory = 0x10;
const std::uint32_t kAttributeDevice = 0x40;
const std::uint32_t kAttributeReparsePoint = 0x400;
// IO_REPARSE_TAG_MOUNT_POINT (a junction), IO_REPARSE_TAG_SYMLINK
const std::uint32_t kTagMountPoint = 0xA0000003;
const std::uint32_t kTagSymbolicLink = 0xA000000C;

bool isLink(std::uint32_t reparseTag) {
  return reparseTag == kTagSymbolicLink || reparseTag == kTagMountPoint ||
         reparseTag == 0;
}

}  // namespace

PathKind kindOfEntry(std::uint32_t attributes, std::uint32_t reparseTag) {
  // A junction carries the directory bit too, so links come first: attributes 0x410 with tag
  // 0xA0000003 give Link, while 0x410 with an unlisted nonzero tag falls through to Folder.
  if ((attributes & kAttributeReparsePoint) != 0 && isLink(reparseTag))
    return PathKind::Link;
  if ((attributes & kAttributeDirectory) != 0)
    return PathKind::Folder;
  return (attributes & kAttributeDevice) != 0 ? PathKind::Other
                                              : PathKind::File;
}
