// The own-folder rule: a tool of the simulator writes only into a folder
// that is new, empty, or marked by the same tool and holding nothing but the
// plain files that tool makes. Anything else may be the user's own (a
// vehicle's folder with its tuned plug-in): it is refused, naming what it
// holds, and left exactly as it was. Every file a tool writes goes through
// a WriteFolder here.
//
// A folder is resolved once (made absolute, with "." and ".." and every
// link on the way resolved, so the rule looks at the folder that is then
// written, not at a spelling of it), opened once, and checked as opened.
// Every file is then made inside the opened folder as a new file: a link
// or a file that someone puts under one of the tool's names while it works
// is removed, never written through, and moving the folder away leaves the
// writes in it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

struct OwnFolder {
    const char* noun;    // "run", "sweep": what the tool makes there
    const char* marker;  // the file that marks the folder as the tool's
    std::vector<std::string> files;  // every file the tool may make there
    // Names the tool makes besides `files` (a report's pages, named after
    // its scenarios); null: none.
    bool (*alsoMakes)(const std::string& name) = nullptr;
};

// The files a run writes into its folder, and those of the curve view,
// which may share a run folder: each replaces its own files and leaves the
// other's alone.
const std::vector<std::string>& RunFiles();
const std::vector<std::string>& CurveFiles();
// A run folder (a run or the curve view), a sweep's out folder and a
// report's folder of pages.
const OwnFolder& RunFolder();
const OwnFolder& SweepFolder();
const OwnFolder& ReportFolder();

// Whether a name may be a report page's: letters, digits, '.', '_' and
// '-', not starting with '.' or '-', ending in ".html".
bool ReportPageName(const std::string& name);

// Whether the folder may be used under the rule, changing nothing (a
// folder that does not exist yet may); false with why in `error`.
bool CheckOwnFolder(const std::string& folder, const OwnFolder& kind, std::string& error);

// One entry of an opened folder, as the rule sees it.
struct FolderEntry {
    std::string name;
    bool link = false;       // a symbolic link, junction or other reparse point
    bool plainFile = false;  // a regular file (not a link, folder or device)
};

// What stands under a name of a folder, told without following it.
enum class Standing { Nothing, PlainFile, Link, Other };
struct NameStanding {
    Standing standing = Standing::Nothing;
    uintmax_t names = 0;  // of a plain file: how many names (hard links) it has
};

// A folder the simulator writes into, resolved and opened once. Closed
// when it goes.
class WriteFolder {
public:
    WriteFolder() = default;
    ~WriteFolder();
    WriteFolder(const WriteFolder&) = delete;
    WriteFolder& operator=(const WriteFolder&) = delete;

    // Resolves `folder`, makes what is missing of it, opens it and checks
    // the rule on what it opened; then marks it and removes the `replaced`
    // files that an earlier run of the tool left there.
    bool Prepare(const std::string& folder, const OwnFolder& kind, const std::vector<std::string>& replaced,
                 std::string& error);
    // A folder of the simulator's own that it made new (a sweep's scratch
    // folder for its runs): made when missing and opened, without the rule.
    bool OpenScratch(const std::string& folder, std::string& error);

    bool IsOpen() const;
    // The folder as resolved (UTF-8): what messages show, and the path the
    // plug-in is handed.
    const std::string& Path() const { return path_; }
    // A file of the folder by its path, for messages.
    std::string PathOf(const std::string& name) const;

    // Writes a whole file as a new file: whatever stands under its name is
    // removed first (a link itself, never what it leads to).
    bool Write(const std::string& name, const std::string& bytes) const;
    // The same for a file written in pieces; null when it cannot be made.
    // The caller closes it.
    std::FILE* Create(const std::string& name) const;
    // A copy of the file at `from` (read as it stands), written as `name`.
    bool CopyIn(const std::string& from, const std::string& name, std::string& error) const;
    // Removes a file (a link itself); true when nothing stands under the name.
    bool Remove(const std::string& name) const;

    // For what reads and writes the folder by its path (the plug-in and its
    // settings files), right before it does: the path still leads to this
    // folder, and each of `names` is absent or a plain file with no other
    // name. False with why ("... is a link") in `error`.
    bool SafeByPath(const std::vector<std::string>& names, std::string& error) const;
    // Makes the opened folder the current directory.
    bool Enter(std::string& error) const;

private:
    NameStanding Stands(const std::string& name) const;
    // Whether the folder's path still leads to the opened folder.
    bool StillAtPath() const;

    enum class Opening { Opened, Absent, Failed };
    // Resolves `folder` and opens it; with `make`, makes what is missing.
    Opening Open(const std::string& folder, const char* noun, bool make, std::string& error);
    // Every entry; those named in `closely` are looked at closely enough to
    // tell a link that the system shows as a plain file (Wine's view of a
    // Unix link) from a plain file.
    bool List(std::vector<FolderEntry>& entries, const std::vector<std::string>& closely, std::string& error) const;
    // Every entry, the tool's own names (those `kind.alsoMakes` takes too)
    // looked at closely.
    bool ListFor(const OwnFolder& kind, std::vector<FolderEntry>& entries, std::string& error) const;
    void Close();

    friend bool CheckOwnFolder(const std::string& folder, const OwnFolder& kind, std::string& error);

    std::string path_;
#if defined(_WIN32)
    void* handle_ = nullptr;  // held without delete sharing: the folder cannot be moved while it is open
#else
    int descriptor_ = -1;
#endif
};

// A file written a piece at a time, for one too large to hold whole (a
// sweep's runs.csv): made new in an opened folder as WriteFolder::Create
// makes it, and buffered. Any failure makes Close return false.
class TextFileStream {
public:
    TextFileStream() = default;
    TextFileStream(const TextFileStream&) = delete;
    TextFileStream& operator=(const TextFileStream&) = delete;
    ~TextFileStream();

    bool Open(const WriteFolder& folder, const std::string& name);
    void Append(std::string_view text);
    bool Close();

private:
    std::FILE* file_ = nullptr;
    bool failed_ = false;
};

}  // namespace sim
