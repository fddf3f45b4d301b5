// Packs in a file system of their own, as the tests of the way back hold
// them: loaded into folders, copied and moved as a user does it, and
// converted and restored through a session, as the command line does it.
#ifndef DUOPTIX_TESTS_SUPPORT_PACK_TREE_H_
#define DUOPTIX_TESTS_SUPPORT_PACK_TREE_H_

#include <map>
#include <string>
#include <vector>

#include "conversion/own_names.h"
#include "conversion/shader_list.h"
#include "platform/fault_file_system.h"
#include "platform/platform.h"
#include "recording_console.h"
#include "session/session.h"
#include "source_file.h"

struct PackTree {
  static constexpr const char* kLog = "/work/Duoptix.log";

  PackTree() { fileSystem.addFolder("/work"); }

  // The folders on the way to `folder`, and it.
  void addFolders(const std::string& folder) {
    for (std::size_t slash = folder.find('/', 1); slash != std::string::npos;
         slash = folder.find('/', slash + 1))
      fileSystem.addFolder(folder.substr(0, slash));
    fileSystem.addFolder(folder);
  }

  // The pack of the source tree's `sample` folder, loaded into `folder`.
  void load(const std::string& folder,
            const std::string& sample = "samples/shaders") {
    addFolders(folder);
    for (const ShaderFile& file : shaderList)
      fileSystem.addFile(shaderPath(folder, file),
                         readSourceFile(sample + "/" + fileNameOf(file)));
  }

  std::string text(const std::string& folder, const ShaderFile& file) const {
    return fileSystem.contents(shaderPath(folder, file));
  }
  static std::string sample(const ShaderFile& file) {
    return readSourceFile("samples/shaders/" + fileNameOf(file));
  }
  static std::string expected(const ShaderFile& file) {
    return readSourceFile("samples/expected/" + fileNameOf(file));
  }
  static std::string originalsOf(const std::string& folder) {
    return folder + "/" + kOriginalsFolderName;
  }

  // cp -r: every file a new one, links as links.
  void copyTree(const std::string& from, const std::string& to) {
    fileSystem.addFolder(to);
    std::vector<FolderEntry> entries;
    fileSystem.listFolder(from, &entries, nullptr);
    for (const FolderEntry& entry : entries) {
      const std::string source = from + "/" + entry.name;
      const std::string target = to + "/" + entry.name;
      if (entry.kind == PathKind::Folder)
        copyTree(source, target);
      else if (entry.kind == PathKind::Link)
        fileSystem.addSymlink(target, fileSystem.linkTarget(source));
      else
        fileSystem.addFile(target, fileSystem.contents(source),
                           fileSystem.mode(source));
    }
  }

  // rm -r.
  void removeTree(const std::string& folder) {
    std::vector<FolderEntry> entries;
    fileSystem.listFolder(folder, &entries, nullptr);
    for (const FolderEntry& entry : entries) {
      const std::string path = folder + "/" + entry.name;
      if (entry.kind == PathKind::Folder)
        removeTree(path);
      else
        fileSystem.remove(path, nullptr);
    }
    fileSystem.removeFolder(folder, nullptr);
  }

  // mv: a copy, then the source gone.
  void moveTree(const std::string& from, const std::string& to) {
    copyTree(from, to);
    removeTree(from);
  }

  int run(Request request) {
    console = RecordingConsole();
    Session session(fileSystem, console, "\n", kLog);
    return session.run(request);
  }
  int convert(const std::string& input, bool force = false) {
    Request request;
    request.force = force;
    request.inputs = {input};
    return run(request);
  }
  int restore(const std::string& input, bool force = false) {
    Request request;
    request.restore = true;
    request.force = force;
    request.inputs = {input};
    return run(request);
  }

  // Every file below `folder`, with its bytes.
  std::map<std::string, std::string> tree(const std::string& folder) const {
    std::map<std::string, std::string> files;
    for (const std::string& path : fileSystem.files())
      if (path.rfind(folder + "/", 0) == 0)
        files[path] = fileSystem.contents(path);
    return files;
  }

  bool said(const std::string& part) const {
    return console.out.find(part) != std::string::npos ||
           console.err.find(part) != std::string::npos;
  }

  FaultFileSystem fileSystem;
  RecordingConsole console;
};

#endif  // DUOPTIX_TESTS_SUPPORT_PACK_TREE_H_
