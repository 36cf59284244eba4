#include "text/paths.h"

namespace sim {

namespace fs = std::filesystem;

fs::path SystemPath(const std::string& text) {
    try {
        return fs::u8path(text);
    } catch (const std::exception&) {
        // Only Windows converts, and only bytes that are not UTF-8 fail.
        return fs::path();
    }
}

std::string PathText(const fs::path& path) {
    try {
        return path.u8string();
    } catch (const std::exception&) {
        // A Windows name holding half of a UTF-16 pair has no UTF-8 form.
        return std::string("?");
    }
}

std::string AbsolutePath(const std::string& text) {
    std::error_code fault;
    const fs::path absolute = fs::absolute(SystemPath(text), fault);
    return text.empty() || fault ? text : PathText(absolute);
}

std::string PathBesideFile(const std::string& file, const std::string& name) {
    return PathText(SystemPath(file).parent_path() / SystemPath(name));
}

}  // namespace sim
