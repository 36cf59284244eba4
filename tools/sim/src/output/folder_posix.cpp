// A WriteFolder on Linux and other POSIX systems: an open descriptor of the
// folder, and every file made relative to it (openat with O_NOFOLLOW and
// O_EXCL), so that neither a link nor a renamed parent can send a write
// anywhere else.
#if !defined(_WIN32)

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "output/folders.h"
#include "text/lines.h"
#include "text/paths.h"

namespace sim {

namespace {

namespace fs = std::filesystem;

constexpr mode_t kNewFolderMode = 0777;  // less the user's umask, as mkdir makes folders
constexpr mode_t kNewFileMode = 0666;

// A name of one entry of a folder: no separator, not "." or "..".
bool PlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// A folder is held by a descriptor that only names it where the system has
// one (O_PATH): a folder on the way may then let its user through without
// letting them list it.
#if defined(O_PATH)
constexpr int kFolderAccess = O_PATH;
#else
constexpr int kFolderAccess = O_RDONLY;
#endif

int OpenFolderAt(int at, const char* name) {
    return openat(at, name, kFolderAccess | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace

WriteFolder::~WriteFolder() { Close(); }

void WriteFolder::Close() {
    if (descriptor_ >= 0) {
        close(descriptor_);
    }
    descriptor_ = -1;
}

bool WriteFolder::IsOpen() const { return descriptor_ >= 0; }

std::string WriteFolder::PathOf(const std::string& name) const {
    return path_ + (!path_.empty() && path_.back() == '/' ? "" : "/") + name;
}

WriteFolder::Opening WriteFolder::Open(const std::string& folder, const char* noun, bool make, std::string& error) {
    Close();
    const std::string given = std::string("the ") + noun + " folder " + Printable(folder);
    std::error_code fault;
    const fs::path absolute = folder.empty() ? fs::path() : fs::absolute(SystemPath(folder), fault);
    // "." and ".." and every link of the part that exists, resolved now:
    // the rule then looks at the folder that is written.
    const fs::path resolved = absolute.empty() ? fs::path() : fs::weakly_canonical(absolute, fault);
    if (resolved.empty() || fault) {
        error = "cannot find " + given + (fault ? ": " + fault.message() : std::string());
        return Opening::Failed;
    }
    // Down from the root a step at a time, following no link: the resolved
    // path holds none, so one met now leads nowhere or was put there since.
    int at = open("/", kFolderAccess | O_DIRECTORY | O_CLOEXEC);
    fs::path walked = "/";
    for (const fs::path& part : resolved.relative_path()) {
        if (part.empty() || part == ".") {
            continue;  // what a trailing separator leaves
        }
        walked /= part;
        const std::string named = std::string("the ") + noun + " folder " + Printable(PathText(walked));
        int next = at < 0 || part == ".." ? -1 : OpenFolderAt(at, part.c_str());
        if (next < 0 && errno == ENOENT && at >= 0) {
            if (!make) {
                close(at);
                path_ = PathText(resolved);
                return Opening::Absent;
            }
            if (mkdirat(at, part.c_str(), kNewFolderMode) != 0 && errno != EEXIST) {
                error = "cannot create " + named + ": " + std::strerror(errno);
                close(at);
                return Opening::Failed;
            }
            next = OpenFolderAt(at, part.c_str());
        }
        if (next < 0) {
            const int why = errno;
            struct stat entry {};
            const bool link = at >= 0 && fstatat(at, part.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
                              S_ISLNK(entry.st_mode);
            error = named + (link ? " is a link that leads to no folder"
                             : why == ENOTDIR ? " is not a folder"
                                              : std::string(": ") + std::strerror(why));
            if (at >= 0) {
                close(at);
            }
            return Opening::Failed;
        }
        close(at);
        at = next;
    }
    descriptor_ = at;
    path_ = PathText(walked);
    return Opening::Opened;
}

bool WriteFolder::List(std::vector<FolderEntry>& entries, const std::vector<std::string>& /*closely*/,
                       std::string& error) const {
    entries.clear();
    // A descriptor of its own, so that the listing starts at the first entry.
    const int listing = openat(descriptor_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* folder = listing < 0 ? nullptr : fdopendir(listing);
    if (folder == nullptr) {
        error = "cannot look into the folder " + Printable(path_) + ": " + std::strerror(errno);
        if (listing >= 0) {
            close(listing);
        }
        return false;
    }
    while (const dirent* found = readdir(folder)) {
        const std::string name = found->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        FolderEntry entry;
        entry.name = name;
        struct stat status {};
        if (fstatat(descriptor_, found->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0) {
            entry.link = S_ISLNK(status.st_mode);
            entry.plainFile = S_ISREG(status.st_mode);
        }
        entries.push_back(entry);
    }
    closedir(folder);
    return true;
}

std::FILE* WriteFolder::Create(const std::string& name) const {
    if (!IsOpen() || !PlainName(name) || !Remove(name)) {
        return nullptr;
    }
    // A new file: should anything have come under the name since, it is not opened.
    const int file = openat(descriptor_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            kNewFileMode);
    if (file < 0) {
        return nullptr;
    }
    std::FILE* stream = fdopen(file, "wb");
    if (stream == nullptr) {
        close(file);
    }
    return stream;
}

bool WriteFolder::Remove(const std::string& name) const {
    return IsOpen() && PlainName(name) && (unlinkat(descriptor_, name.c_str(), 0) == 0 || errno == ENOENT);
}

NameStanding WriteFolder::Stands(const std::string& name) const {
    NameStanding entry;
    struct stat status {};
    if (fstatat(descriptor_, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        entry.standing = errno == ENOENT ? Standing::Nothing : Standing::Other;
    } else if (S_ISLNK(status.st_mode)) {
        entry.standing = Standing::Link;
    } else if (S_ISREG(status.st_mode)) {
        entry.standing = Standing::PlainFile;
        entry.names = status.st_nlink;
    } else {
        entry.standing = Standing::Other;
    }
    return entry;
}

bool WriteFolder::StillAtPath() const {
    struct stat opened {};
    struct stat atPath {};
    return fstat(descriptor_, &opened) == 0 && stat(SystemPath(path_).c_str(), &atPath) == 0 &&
           opened.st_dev == atPath.st_dev && opened.st_ino == atPath.st_ino;
}

bool WriteFolder::Enter(std::string& error) const {
    if (!IsOpen() || fchdir(descriptor_) != 0) {
        error = "cannot enter the folder " + Printable(path_) + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace sim

#endif
