// A tool's whole output staged beside its destination and renamed to it when complete.
#include "staged_output.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

void removeDirectory(const std::string& path) {
    if (DIR* dir = opendir(path.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            unlinkat(dirfd(dir), entry->d_name, 0);  // "." and ".." refuse, as they should
        }
        closedir(dir);
    }
    rmdir(path.c_str());
}

// 0, or the errno of what failed.
int syncDirectory(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    const int error = fsync(fd) != 0 ? errno : 0;
    close(fd);
    return error;
}

}  // namespace

std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

StagedDirectory::StagedDirectory(const std::string& destination) : destination_(destination) {
    std::string path = destination + ".partial-XXXXXX";
    if (mkdtemp(&path[0]) == nullptr) {
        return;
    }
    const mode_t mask = umask(0);
    umask(mask);
    chmod(path.c_str(), 0777 & ~mask);
    path_ = path;
}

StagedDirectory::~StagedDirectory() {
    if (made() && !kept_) {
        removeDirectory(path_);
    }
}

int StagedDirectory::rename() {
    if (std::rename(path_.c_str(), destination_.c_str()) != 0) {
        return errno;
    }
    kept_ = true;
    return 0;
}

int StagedDirectory::renameDurably() {
    if (const int error = syncDirectory(path_)) {
        return error;
    }
    if (renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, destination_.c_str(), RENAME_NOREPLACE) != 0) {
        return errno;
    }
    kept_ = true;
    return 0;
}

int StagedDirectory::syncDestinationDirectory() const {
    return syncDirectory(destinationDirectory());
}

std::string StagedDirectory::destinationDirectory() const {
    const size_t slash = destination_.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : destination_.substr(0, slash);
}
