// The own-folder rule: a tool of the simulator writes only into a folder
// that is new, empty, or marked by the same tool and holding nothing but the
// plain files that tool makes. Anything else may be the user's own (a
// vehicle's folder with its tuned plug-in): it is refused, naming what it
// holds, and left exactly as it was. Every file a tool writes goes through
// WriteTextFile here.
#pragma once

#include <string>
#include <vector>

namespace sim {

struct OwnFolder {
    const char* noun;    // "run", "sweep": what the tool makes there
    const char* marker;  // the file that marks the folder as the tool's
    std::vector<std::string> files;  // every file the tool may make there
};

// The files a run writes into its folder, and those of the curve view,
// which may share a run folder: each replaces its own files and leaves the
// other's alone.
const std::vector<std::string>& RunFiles();
const std::vector<std::string>& CurveFiles();
// A run folder (a run or the curve view) and a sweep's out folder.
const OwnFolder& RunFolder();
const OwnFolder& SweepFolder();

// Whether the folder may be used under the rule; false with what it holds in `error`.
bool CheckOwnFolder(const std::string& folder, const OwnFolder& kind, std::string& error);

// Makes or reuses `folder` under the rule, marks it, and removes the
// `replaced` files that an earlier run of the tool left there.
bool PrepareOwnFolder(const std::string& folder, const OwnFolder& kind, const std::vector<std::string>& replaced,
                      std::string& error);

// Writes a whole file; false when it could not be written.
bool WriteTextFile(const std::string& path, const std::string& text);

}  // namespace sim
