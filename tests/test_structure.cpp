// The layering of the source tree: every include names its folder from the top folder, no folder
// includes one above it, and a folder includes another folder's headers only where its CMake
// library links that folder's library (directly or through another).

#include <QTest>

#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The product's folders, from the bottom up: each may use only those before it.
constexpr std::array<std::string_view, 15> Folders{
    "midi",     "perform", "ports",   "synth/audio", "synth",       "midifile",   "inputs", "outputs",
    "keyboard", "player",  "choices", "practice",    "app/widgets", "app/window", "app",
};

const fs::path Root = VELORIN_SOURCE_DIR;

std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool isSource(const fs::path& path) {
    const std::string ending = path.extension().string();
    return ending == ".cpp" || ending == ".h" || ending == ".c";
}

// Whether `path` (from the top folder) lies in a subfolder of `folder` that is a folder of its own.
bool inOwnSubfolder(const std::string& folder, const std::string& path) {
    for (const std::string_view other : Folders)
        if (other.size() > folder.size() && other.starts_with(folder + "/") &&
            path.starts_with(std::string(other) + "/"))
            return true;
    return false;
}

// The files of `folder` whose names `wanted` takes, its subfolders' included (a subfolder that is a
// folder of its own, such as synth/audio, is not).
template <typename Wanted> std::vector<fs::path> filesOf(const std::string& folder, Wanted wanted) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(Root / folder))
        if (entry.is_regular_file() && wanted(entry.path()) &&
            !inOwnSubfolder(folder, fs::relative(entry.path(), Root).string()))
            files.push_back(entry.path());
    return files;
}

std::vector<fs::path> sourcesOf(const std::string& folder) {
    return filesOf(folder, isSource);
}

// Every quoted include of a file.
std::vector<std::string> includesOf(const fs::path& file) {
    static const std::regex include("^\\s*#\\s*include\\s+\"([^\"]+)\"");
    std::vector<std::string> found;
    std::istringstream lines(readFile(file));
    std::smatch match;
    for (std::string line; std::getline(lines, line);)
        if (std::regex_search(line, match, include))
            found.push_back(match[1]);
    return found;
}

// The product folder a header path belongs to: the longest folder it starts with, or empty.
std::string folderOf(const std::string& header) {
    std::string best;
    for (const std::string_view folder : Folders)
        if (header.starts_with(std::string(folder) + "/") && folder.size() > best.size())
            best = folder;
    return best;
}

int rankOf(const std::string& folder) {
    for (std::size_t i = 0; i < Folders.size(); ++i)
        if (Folders[i] == folder)
            return int(i);
    return -1;
}

// The product folders each folder's CMake libraries link, directly or through other libraries.
std::map<std::string, std::set<std::string>> linkedFolders() {
    static const std::regex library("add_(?:library|executable)\\(\\s*(velorin\\w*)");
    static const std::regex links("target_link_libraries\\(\\s*(velorin\\w*)([^)]*)\\)");
    static const std::regex name("velorin_\\w+");
    std::map<std::string, std::string> folderOfTarget;
    std::map<std::string, std::set<std::string>> targetLinks;
    for (const std::string_view folder : Folders) {
        for (const fs::path& file : filesOf(std::string(folder), [](const fs::path& path) {
                 return path.filename() == "CMakeLists.txt";
             })) {
            const std::string text = readFile(file);
            for (std::sregex_iterator it(text.begin(), text.end(), library), end; it != end; ++it)
                folderOfTarget[(*it)[1]] = folder;
            for (std::sregex_iterator it(text.begin(), text.end(), links), end; it != end; ++it) {
                const std::string linked = (*it)[2];
                for (std::sregex_iterator n(linked.begin(), linked.end(), name); n != end; ++n)
                    targetLinks[(*it)[1]].insert((*n)[0]);
            }
        }
    }
    std::map<std::string, std::set<std::string>> direct;
    for (const auto& [target, linked] : targetLinks)
        for (const std::string& other : linked)
            if (folderOfTarget.contains(other))
                direct[folderOfTarget[target]].insert(folderOfTarget[other]);
    // Through other libraries as well.
    std::map<std::string, std::set<std::string>> all = direct;
    for (bool grew = true; grew;) {
        grew = false;
        for (auto& [folder, reached] : all)
            for (const std::string& via : std::set(reached))
                for (const std::string& further : all[via])
                    grew |= reached.insert(further).second;
    }
    return all;
}

} // namespace

class TestStructure : public QObject {
    Q_OBJECT

private slots:
    void everyIncludeNamesItsFolder();
    void foldersIncludeOnlyWhatTheyLink_data();
    void foldersIncludeOnlyWhatTheyLink();
};

// Product, tests and benchmarks alike: "folder/Header.h" from the top folder, so a header's place is
// always seen where it is used. Headers that the build generates (.moc) are the exception.
void TestStructure::everyIncludeNamesItsFolder() {
    QStringList wrong;
    for (const std::string top : {"app", "bench", "choices", "inputs", "keyboard", "midi", "midifile",
                                  "outputs", "perform", "player", "ports", "practice", "synth", "tests"}) {
        for (const auto& entry : fs::recursive_directory_iterator(Root / top)) {
            if (!entry.is_regular_file() || !isSource(entry.path()))
                continue;
            for (const std::string& header : includesOf(entry.path()))
                if (!header.ends_with(".moc") && !fs::is_regular_file(Root / header))
                    wrong << QString::fromStdString(fs::relative(entry.path(), Root).string() + ": " +
                                                    header);
        }
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join('\n')));
}

void TestStructure::foldersIncludeOnlyWhatTheyLink_data() {
    QTest::addColumn<QString>("folder");
    for (const std::string_view folder : Folders)
        QTest::newRow(std::string(folder).c_str())
            << QString::fromUtf8(folder.data(), qsizetype(folder.size()));
}

void TestStructure::foldersIncludeOnlyWhatTheyLink() {
    QFETCH(QString, folder);
    const std::string self = folder.toStdString();
    static const auto linked = linkedFolders();
    const std::set<std::string> allowed = linked.contains(self) ? linked.at(self) : std::set<std::string>{};
    QStringList wrong;
    for (const fs::path& file : sourcesOf(self)) {
        for (const std::string& header : includesOf(file)) {
            const std::string other = folderOf(header);
            if (other.empty() || other == self)
                continue;
            const std::string where = fs::relative(file, Root).string() + ": " + header;
            if (rankOf(other) > rankOf(self))
                wrong << QString::fromStdString(where + " (a folder above)");
            else if (!allowed.contains(other))
                wrong << QString::fromStdString(where + " (its library does not link " + other + "'s)");
        }
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join('\n')));
    // The vocabulary at the bottom uses no other folder at all.
    if (self == Folders.front())
        QVERIFY(allowed.empty());
}

QTEST_GUILESS_MAIN(TestStructure)
#include "test_structure.moc"
