#include "output/folders.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "binding/plugin_api.h"
#include "text/lines.h"

namespace sim {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kNamesListed = 5;  // a refusal names this many of the foreign files

std::vector<std::string> Joined(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::vector<std::string> all = a;
    all.insert(all.end(), b.begin(), b.end());
    return all;
}

}  // namespace

const std::vector<std::string>& RunFiles() {
    static const std::vector<std::string> files = {"frames.csv", "events.csv", "route.csv",   "chart.gp",
                                                   "chart.svg",  "summary.txt", "ATS.ini",    kPluginFileName,
                                                   kPluginSettingsFileName};
    return files;
}

const std::vector<std::string>& CurveFiles() {
    static const std::vector<std::string> files = {"curves.csv", "curves-route.csv", "curves.gp", "curves.svg"};
    return files;
}

const OwnFolder& RunFolder() {
    static const OwnFolder folder{"run", ".route-sim-run", Joined(RunFiles(), CurveFiles())};
    return folder;
}

const OwnFolder& SweepFolder() {
    static const OwnFolder folder{"sweep", ".route-sim-sweep",
                                  {"runs.csv", "summary.txt", "heatmap.csv", "heatmap.gp", "heatmap.svg", "margin.csv",
                                   "margin.gp", "margin.svg"}};
    return folder;
}

bool CheckOwnFolder(const std::string& folderText, const OwnFolder& kind, std::string& error) {
    const fs::path folder = folderText;
    std::error_code fault;
    const fs::file_status status = fs::status(folder, fault);
    if (!fs::exists(status)) {
        return true;
    }
    if (!fs::is_directory(status)) {
        error = std::string("the ") + kind.noun + " folder " + Printable(folderText) + " is not a folder";
        return false;
    }
    const bool marked = fs::is_regular_file(fs::symlink_status(folder / kind.marker, fault));
    std::vector<std::string> foreign;
    for (fs::directory_iterator entry(folder, fault), end; !fault && entry != end; entry.increment(fault)) {
        const std::string name = entry->path().filename().string();
        // Only plain files of the tool's own names; a link could lead a new
        // run's writes out of the folder.
        std::error_code entryFault;
        const bool ownFile = std::find(kind.files.begin(), kind.files.end(), name) != kind.files.end() &&
                             fs::is_regular_file(entry->symlink_status(entryFault));
        if (name != kind.marker && !(marked && ownFile)) {
            foreign.push_back(name);
        }
    }
    if (fault) {
        error = std::string("cannot look into the ") + kind.noun + " folder " + Printable(folderText) + ": " +
                fault.message();
        return false;
    }
    if (foreign.empty()) {
        return true;
    }
    std::sort(foreign.begin(), foreign.end());
    std::string listed;
    for (std::size_t i = 0; i < foreign.size() && i < kNamesListed; ++i) {
        listed += (i == 0 ? "" : ", ") + Printable(foreign[i]);
    }
    if (foreign.size() > kNamesListed) {
        listed += " and " + std::to_string(foreign.size() - kNamesListed) + " more";
    }
    const std::string noun = kind.noun;
    error = "the " + noun + " folder " + Printable(folderText) + " holds " +
            (marked ? "files that a " + noun + " does not make" : "files that no " + noun + " of the simulator made") +
            " (" + listed + "); a " + noun +
            " replaces only its own files, so nothing was changed: choose a new or empty folder";
    return false;
}

bool PrepareOwnFolder(const std::string& folderText, const OwnFolder& kind, const std::vector<std::string>& replaced,
                      std::string& error) {
    if (!CheckOwnFolder(folderText, kind, error)) {
        return false;
    }
    const fs::path folder = folderText;
    const std::string noun = kind.noun;
    std::error_code fault;
    fs::create_directories(folder, fault);
    if (fault) {
        error = "cannot create the " + noun + " folder " + Printable(folderText) + ": " + fault.message();
        return false;
    }
    if (!fs::exists(folder / kind.marker) &&
        !WriteTextFile((folder / kind.marker).string(),
                       "This folder holds a " + noun + " of the route simulator. A new " + noun +
                           " replaces its files;\nthe simulator refuses a folder that holds anything else.\n")) {
        error = "cannot mark the " + noun + " folder " + Printable(folderText);
        return false;
    }
    for (const std::string& name : replaced) {
        fs::remove(folder / name, fault);
        if (fault) {
            error = "cannot remove " + Printable((folder / name).string()) + " from an earlier " + noun + ": " +
                    fault.message();
            return false;
        }
    }
    return true;
}

bool WriteTextFile(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    return static_cast<bool>(file);
}

}  // namespace sim
