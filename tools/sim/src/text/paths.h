// Paths as the simulator holds them: UTF-8 text, whatever script a folder
// or file is named in. Only where a path meets the system does it take the
// system's own form, a std::filesystem::path: on Windows that holds UTF-16,
// which names every file, while a narrow path would be read in the ANSI
// code page, which spells only some scripts (a Japanese folder on a
// Western system comes out as "?"). Part of the text room.
#pragma once

#include <filesystem>
#include <string>

namespace sim {

// The system's path for UTF-8 text; an empty path, which names no file,
// for text that is not UTF-8 (on Windows, where it must be converted).
std::filesystem::path SystemPath(const std::string& text);

// A system path as UTF-8 text.
std::string PathText(const std::filesystem::path& path);

// The path made absolute against the current directory, as UTF-8 text;
// empty text stays empty.
std::string AbsolutePath(const std::string& text);

// `name` read relative to the folder that holds `file`, as UTF-8 text (a
// sweep's scenario beside its sweep file).
std::string PathBesideFile(const std::string& file, const std::string& name);

}  // namespace sim
