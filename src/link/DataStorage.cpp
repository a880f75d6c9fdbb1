/*
 * Stores values in property-list files in the documents directory, one dictionary per file name.
 * Every operation first turns the name into a path with documentPath, which accepts only a plain
 * file name. Create writes a dictionary holding one keyword, check reads one keyword back, modify
 * rewrites one keyword in an existing dictionary, and delete removes the file. Failures come back
 * as false or nullopt.
 */
#include "link/DataStorage.h"

#include <filesystem>
#include <system_error>

#include "platform/core/Log.h"
#include "platform/core/Paths.h"
#include "platform/core/PropertyList.h"

namespace kt {

// Refuses names that could leave the documents directory or cut the path short: empty, the dot
// entries, any slash, or an embedded NUL. For example, "a.plist" is joined to the directory, while
// "../a" gives nullopt.
std::optional<std::string> DataStorage::documentPath(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos) {
    KT_LOG_WARN("refused a document name that is not a plain file name: \"%s\"", name.c_str());
    return std::nullopt;
  }
  std::string dir = core::paths::documentsDir();
  // A separator is added only when missing. An empty directory leaves the bare name, which is a
  // relative path.
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir + name;
}

bool DataStorage::createAStorageDocumentWithName(const std::string& name, const std::string& keyword,
                                                 const core::Value& data) {
  if (data.isNull()) {
    core::logLine(core::LogLevel::Debug, "传过来的值为空，不予理睬");
    return false;
  }
  const std::optional<std::string> path = documentPath(name);
  if (!path) return false;
  // The written document holds only this keyword.
  core::Value::Dictionary entries;
  entries[keyword] = data;
  if (core::PropertyList::writeFile(*path, core::Value(std::move(entries)))) {
    core::logFormat(core::LogLevel::Debug, "%s [Line %d]创建了一个plist,并写入成功", __func__, __LINE__);
    return true;
  }
  core::logFormat(core::LogLevel::Warning, "%s [Line %d]😢😢😢😢😢，没有存入plist", __func__, __LINE__);
  return false;
}

std::optional<core::Value> DataStorage::checkAStorageDocumentWithName(const std::string& name,
                                                                      const std::string& keyword) {
  const std::optional<std::string> path = documentPath(name);
  if (!path) return std::nullopt;
  const std::optional<core::Value> document = core::PropertyList::readFile(*path);
  // A missing or unreadable file, a top level that is not a dictionary, and an absent keyword all
  // give nullopt alike.
  if (!document || !document->isDictionary() || !document->contains(keyword)) return std::nullopt;
  return (*document)[keyword];
}

bool DataStorage::modifyAStorageDocumentWithName(const std::string& name, const std::string& keyword,
                                                 const core::Value& data) {
  // Unlike create, modify never makes a file: the document must already exist and be a dictionary,
  // and its other keywords are written back unchanged.
  if (data.isNull()) return false;
  const std::optional<std::string> path = documentPath(name);
  if (!path) return false;
  std::optional<core::Value> document = core::PropertyList::readFile(*path);
  if (!document || !document->isDictionary()) return false;
  document->set(keyword, data);
  return core::PropertyList::writeFile(*path, *document);
}

bool DataStorage::deleteAStorageDocumentWithName(const std::string& name) {
  const std::optional<std::string> path = documentPath(name);
  // remove returns false for a missing file, so a refused name, a missing file and a failed
  // removal all end in the same warning.
  std::error_code error;
  // remove() takes files and empty folders only, never a whole tree.
  if (path && std::filesystem::remove(*path, error)) {
    core::logFormat(core::LogLevel::Debug, "删除了%s名称的文件", name.c_str());
    return true;
  }
  core::logFormat(core::LogLevel::Warning, "%s [Line %d]😢没有删除plist", __func__, __LINE__);
  return false;
}

}  // namespace kt
