// The own-folder rule on an opened folder's entries, and what both systems'
// folders share (folder_posix.cpp and folder_win32.cpp open, list and write).
#include "output/folders.h"

#include <algorithm>

#include "binding/plugin_api.h"
#include "text/lines.h"

namespace sim {

namespace {

// Listed cuts its list after this many names: eight foreign names give five sorted names followed
// by " and 3 more".
constexpr std::size_t kNamesListed = 5;  // a refusal names this many of the foreign files
// 256 << 20 bytes is 256 MiB. It is carried into kCopiedFile, which CopyIn hands to ReadTextFile.
constexpr uintmax_t kMaxCopiedBytes = 256ULL << 20U;  // a plug-in DLL copied into a run folder

const TextFileKind kCopiedFile = {"plug-in DLL", "plug-in DLL", kMaxCopiedBytes};

// Returns a copy of `a` with `b` appended, in that order; RunFolder's list is the run files
// followed by the curve files.
std::vector<std::string> Joined(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::vector<std::string> all = a;
    all.insert(all.end(), b.begin(), b.end());
    return all;
}

// The names the rule looks at closely: the tool's files and its marker.
std::vector<std::string> OwnNames(const OwnFolder& kind) { return Joined(kind.files, {kind.marker}); }

// Up to kNamesListed of the names, sorted, and how many more there are.
std::string Listed(std::vector<std::string> names) {
    // `names` is taken by value, so this sorts a copy. The message is then the same whatever order
    // the folder listing gave.
    std::sort(names.begin(), names.end());
    std::string listed;
    for (std::size_t i = 0; i < names.size() && i < kNamesListed; ++i) {
        listed += (i == 0 ? "" : ", ") + Printable(names[i]);
    }
    if (names.size() > kNamesListed) {
        listed += " and " + std::to_string(names.size() - kNamesListed) + " more";
    }
    return listed;
}

// Why the opened folder's entries break the rule; empty when they keep it.
std::string RuleFault(const std::vector<FolderEntry>& entries, const OwnFolder& kind, const std::string& folder) {
    // The noun is copied into a std::string so that the `+` joins below work on strings rather
    // than on const char pointers.
    const std::string noun = kind.noun;
    const std::string named = "the " + noun + " folder " + Printable(folder);
    // Matches by name only: the marker, a fixed file, or a name that alsoMakes accepts when it is
    // set. What kind of entry stands under the name is judged by the callers.
    const auto isOwn = [&](const std::string& name) {
        return name == kind.marker || std::find(kind.files.begin(), kind.files.end(), name) != kind.files.end() ||
               (kind.alsoMakes != nullptr && kind.alsoMakes(name));
    };
    // A link under one of the tool's own names would lead its writes out of
    // the folder: say so, whether or not the folder is marked.
    std::vector<std::string> links;
    // `marked` is set only by a marker that is a plain file; a marker that is a link or a folder
    // leaves the folder unmarked.
    bool marked = false;
    for (const FolderEntry& entry : entries) {
        if (entry.link && isOwn(entry.name)) {
            links.push_back(entry.name);
        }
        marked = marked || (entry.name == kind.marker && entry.plainFile);
    }
    // Links are reported ahead of, and instead of, any foreign files: the function returns before
    // the second pass.
    if (!links.empty()) {
        return named + ": " + Listed(links) + (links.size() == 1 ? " is a link" : " are links") + ", which a " +
               noun + " would write through; nothing was changed: remove " + (links.size() == 1 ? "it" : "them") +
               " or choose a new or empty folder";
    }
    std::vector<std::string> foreign;
    for (const FolderEntry& entry : entries) {
        // The marker counts only as a plain file; the tool's files only in a marked folder.
        const bool marker = entry.name == kind.marker && entry.plainFile;
        // An entry is kept only if it is the plain-file marker, or a plain own file in a marked
        // folder. So an unmarked folder holding only frames.csv is refused. An empty folder has no
        // entries and keeps the rule.
        if (!marker && !(marked && entry.plainFile && isOwn(entry.name))) {
            foreign.push_back(entry.name);
        }
    }
    if (foreign.empty()) {
        return std::string();
    }
    // The wording depends on whether the marker was found.
    return named + " holds " +
           (marked ? "files that a " + noun + " does not make" : "files that no " + noun + " of the simulator made") +
           " (" + Listed(foreign) + "); a " + noun +
           " replaces only its own files, so nothing was changed: choose a new or empty folder";
}

}  // namespace

// A function-local static, built on the first call and shared afterwards. The last three names
// come from binding/plugin_api.h.
const std::vector<std::string>& RunFiles() {
    static const std::vector<std::string> files = {"frames.csv", "events.csv", "route.csv",   "chart.gp",
                                                   "chart.svg",  "summary.txt", kWorkingDirSettingsFileName, kPluginFileName,
                                                   kPluginSettingsFileName};
    return files;
}

const std::vector<std::string>& CurveFiles() {
    static const std::vector<std::string> files = {"curves.csv", "curves-route.csv", "curves.gp", "curves.svg"};
    return files;
}

const OwnFolder& RunFolder() {
    // Run and curve files are both listed, so a folder shared by a run and the curve view passes
    // the rule for either tool.
    static const OwnFolder folder{"run", ".route-sim-run", Joined(RunFiles(), CurveFiles()), nullptr};
    return folder;
}

const OwnFolder& SweepFolder() {
    static const OwnFolder folder{"sweep", ".route-sim-sweep",
                                  {"runs.csv", "summary.txt", "heatmap.csv", "heatmap.gp", "heatmap.svg", "margin.csv",
                                   "margin.gp", "margin.svg", "sweep-identity.txt"},
                                  nullptr};
    return folder;
}

bool ReportPageName(const std::string& name) {
    const std::string ending = ".html";
    // A name of 5 characters or fewer, ".html" included, is refused here, so name[0] below always
    // exists. "run-a.html" passes; ".x.html" and "a b.html" do not.
    if (name.size() <= ending.size() || name.compare(name.size() - ending.size(), ending.size(), ending) != 0 ||
        name[0] == '.' || name[0] == '-') {
        return false;
    }
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
               c == '-';
    });
}

const OwnFolder& ReportFolder() {
    // No fixed files: every page, index.html included, is recognised only through ReportPageName.
    static const OwnFolder folder{"report", ".route-sim-report", {}, ReportPageName};
    return folder;
}

bool WriteFolder::ListFor(const OwnFolder& kind, std::vector<FolderEntry>& entries, std::string& error) const {
    // The first listing looks closely at the fixed names and the marker only.
    std::vector<std::string> closely = OwnNames(kind);
    if (!List(entries, closely, error)) {
        return false;
    }
    if (kind.alsoMakes == nullptr) {
        return true;
    }
    // Names of the tool's own that only the listing shows: a second look
    // at them as closely as at the fixed names.
    const std::size_t fixed = closely.size();
    for (const FolderEntry& entry : entries) {
        if (kind.alsoMakes(entry.name)) {
            closely.push_back(entry.name);
        }
    }
    // When no listed name was taken by alsoMakes, the first listing stands; otherwise a second
    // listing is made with those names added to `closely`.
    return closely.size() == fixed || List(entries, closely, error);
}

// Opens with make false, so nothing is created, and a folder that does not exist passes. It is a
// friend because Open and ListFor are private. `looked` is closed when it goes.
bool CheckOwnFolder(const std::string& folder, const OwnFolder& kind, std::string& error) {
    WriteFolder looked;
    switch (looked.Open(folder, kind.noun, false, error)) {
        case WriteFolder::Opening::Absent:
            return true;
        case WriteFolder::Opening::Failed:
            return false;
        case WriteFolder::Opening::Opened:
            break;
    }
    std::vector<FolderEntry> entries;
    if (!looked.ListFor(kind, entries, error)) {
        return false;
    }
    // The message shows the resolved path rather than the spelling the user gave.
    error = RuleFault(entries, kind, looked.Path());
    return error.empty();
}

bool WriteFolder::Prepare(const std::string& folder, const OwnFolder& kind, const std::vector<std::string>& replaced,
                          std::string& error) {
    // The steps run in order: open (making what is missing), list, check the rule, mark, remove.
    // Every failure after the open closes the folder first.
    if (Open(folder, kind.noun, true, error) != Opening::Opened) {
        return false;
    }
    std::vector<FolderEntry> entries;
    if (!ListFor(kind, entries, error)) {
        Close();
        return false;
    }
    error = RuleFault(entries, kind, path_);
    if (!error.empty()) {
        Close();
        return false;
    }
    const std::string noun = kind.noun;
    // Only the name is checked here. After RuleFault has passed, a marker entry can only be a
    // plain file, because a link or folder under that name would have been refused.
    const bool marked = std::any_of(entries.begin(), entries.end(),
                                    [&](const FolderEntry& entry) { return entry.name == kind.marker; });
    // An existing marker is left as it is; one is written only into a new or empty folder.
    if (!marked && !Write(kind.marker, "This folder holds a " + noun + " of the route simulator. A new " + noun +
                                           " replaces its files;\nthe simulator refuses a folder that holds anything "
                                           "else.\n")) {
        error = "cannot mark the " + noun + " folder " + Printable(path_);
        Close();
        return false;
    }
    // Besides `replaced`, every listed name that alsoMakes takes is removed, so a report drops the
    // pages of scenarios it no longer has.
    std::vector<std::string> removed = replaced;
    if (kind.alsoMakes != nullptr) {
        for (const FolderEntry& entry : entries) {
            if (kind.alsoMakes(entry.name)) {
                removed.push_back(entry.name);
            }
        }
    }
    for (const std::string& name : removed) {
        // Remove is true when nothing stands under the name, so a `replaced` name that an earlier
        // run never wrote does not fail.
        if (!Remove(name)) {
            error = "cannot remove " + Printable(PathOf(name)) + " from an earlier " + noun;
            Close();
            return false;
        }
    }
    return true;
}

bool WriteFolder::OpenScratch(const std::string& folder, std::string& error) {
    return Open(folder, "scratch", true, error) == Opening::Opened;
}

bool WriteFolder::Write(const std::string& name, const std::string& bytes) const {
    std::FILE* file = Create(name);
    if (file == nullptr) {
        return false;
    }
    // fclose runs even after a short write, so the file is always closed. A failing fclose, which
    // also flushes, fails the write too.
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

bool WriteFolder::SafeByPath(const std::vector<std::string>& names, std::string& error) const {
    if (!IsOpen() || !StillAtPath()) {
        error = "the folder " + Printable(path_) + " was moved or replaced while the run was being prepared";
        return false;
    }
    // Names are checked in order, and the first one that breaks the rule sets `error`. An absent
    // name or a plain file with one name passes.
    for (const std::string& name : names) {
        const NameStanding entry = Stands(name);
        const std::string shown = Printable(PathOf(name));
        if (entry.standing == Standing::Link) {
            error = shown + " is a link, which the plug-in would follow; it was not loaded";
        } else if (entry.standing == Standing::Other) {
            error = shown + " is not a plain file; the plug-in was not loaded";
        } else if (entry.names > 1) {
            error = shown + " has another name (a hard link), so the plug-in would change another file too; it "
                            "was not loaded";
        } else {
            continue;
        }
        return false;
    }
    return true;
}

bool WriteFolder::CopyIn(const std::string& from, const std::string& name, std::string& error) const {
    std::string bytes;
    // The whole file is read into memory, up to kCopiedFile's limit, and then written out with
    // Write.
    if (!ReadTextFile(from, kCopiedFile, bytes, error)) {
        return false;
    }
    if (!Write(name, bytes)) {
        error = "cannot write " + Printable(PathOf(name));
        return false;
    }
    return true;
}

namespace {
// 1 << 20 bytes is a 1 MiB stdio buffer.
constexpr std::size_t kStreamBufferBytes = 1U << 20U;  // few writes for a file of millions of lines
}  // namespace

TextFileStream::~TextFileStream() {
    // Any close failure is lost here; only Close reports one.
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

bool TextFileStream::Open(const WriteFolder& folder, const std::string& name) {
    file_ = folder.Create(name);
    // setvbuf must come before any write to the stream. If it fails, file_ stays set and is closed
    // later by Close or the destructor.
    failed_ = file_ == nullptr || std::setvbuf(file_, nullptr, _IOFBF, kStreamBufferBytes) != 0;
    return !failed_;
}

void TextFileStream::Append(std::string_view text) {
    // failed_ never resets, so one short write makes the later Close return false.
    if (file_ == nullptr || std::fwrite(text.data(), 1, text.size(), file_) != text.size()) {
        failed_ = true;
    }
}

bool TextFileStream::Close() {
    if (file_ != nullptr && std::fclose(file_) != 0) {
        failed_ = true;
    }
    // Cleared so that the destructor does not close the stream a second time. A stream that was
    // never opened closes with true.
    file_ = nullptr;
    return !failed_;
}

}  // namespace sim
