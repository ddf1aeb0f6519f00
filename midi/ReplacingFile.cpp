/*
 * Writes a file under a temporary name next to its target and moves it into place with a rename,
 * so an earlier file stays whole until then. The constructor follows links and decides between two
 * routes: a regular or absent target gets a temporary file, while a device or pipe is opened
 * directly. Bytes then go through writeAll() or the descriptor, and commit() ends the job. The
 * inPlace_ flag joins the steps: once it is set, neither commit() nor the destructor touches the
 * temporary name.
 */
#include "midi/ReplacingFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <random>
#include <string_view>
#include <system_error>

namespace {

// A temporary file's name is the file's name, this, and suffixLength characters.
constexpr std::string_view mark = ".saving-";
constexpr std::size_t suffixLength = 6;
constexpr std::string_view suffixCharacters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// Each thread seeds its own generator once, so no lock is needed. The distribution includes both
// ends, hence the size less one.
std::string randomSuffix() {
    static thread_local std::minstd_rand random{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, suffixCharacters.size() - 1);
    std::string suffix(suffixLength, ' ');
    for (char& c : suffix)
        c = suffixCharacters[pick(random)];
    return suffix;
}

} // namespace

std::string ReplacingFile::target(const std::string& path) {
    namespace fs = std::filesystem;
    fs::path target = path;
    std::error_code error;
    // Following at most eight links makes a loop of links end.
    for (int depth = 0; depth < 8 && fs::is_symlink(fs::symlink_status(target, error)); ++depth) {
        const fs::path next = fs::read_symlink(target, error);
        if (error)
            break;
        // A relative link counts from the folder that holds it: /a/link pointing to b/take.mid
        // gives /a/b/take.mid.
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    return target.string();
}

// For "take.mid" the length must be 8 + 8 + 6 = 22. Checking it first also keeps substr() within
// the name.
bool ReplacingFile::isTemporaryOf(const std::string& name, const std::string& targetName) {
    return name.size() == targetName.size() + mark.size() + suffixLength && name.starts_with(targetName) &&
           std::string_view(name).substr(targetName.size(), mark.size()) == mark;
}

ReplacingFile::ReplacingFile(const std::string& path, mode_t mode)
    : target_(target(path)) {
    struct stat status {};
    if (stat(target_.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) {
            openError_ = EISDIR;
            return;
        }
        if (!S_ISREG(status.st_mode)) {
            // Opening a pipe would wait for a reader; the writes may wait, as a file's do.
            fd_ = open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
            if (fd_ < 0) {
                openError_ = errno;
                return;
            }
            fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
            inPlace_ = true;
            return;
        }
        // A file this user could not write in place is not replaced behind its back either.
        if (faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) {
            openError_ = errno;
            return;
        }
        replaces_ = true;
        // Only the permission bits are carried over: 0100644 becomes 0644.
        mode = status.st_mode & 0777;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary_ = target_ + std::string(mark) + randomSuffix();
        // O_EXCL refuses a name already taken, and another suffix is tried; any other error ends
        // the loop at once.
        fd_ = open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd_ >= 0 || errno != EEXIST)
            break;
    }
    if (fd_ < 0) {
        openError_ = errno;
        // After EEXIST the name belongs to someone else's file, which the destructor must not
        // unlink.
        temporary_.clear();
        return;
    }
    // The umask took its bits off the new file; one that replaces keeps the old one's.
    if (replaces_)
        fchmod(fd_, mode);
}

ReplacingFile::~ReplacingFile() {
    if (fd_ >= 0)
        close(fd_);
    if (!inPlace_ && !kept_ && !temporary_.empty())
        unlink(temporary_.c_str());
}

bool ReplacingFile::takeFreePath() {
    if (inPlace_)
        return true;
    if (fd_ < 0 || replaces_)
        return false;
    // The kernel checks and renames in one step, so a file that appears meanwhile is not
    // overwritten. The open descriptor follows the file to its new name, and writing goes on.
    if (renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) != 0)
        return false;
    inPlace_ = true;
    return true;
}

std::string ReplacingFile::makeFolderOf(const std::string& target) {
    const std::filesystem::path folder = std::filesystem::path(target).parent_path();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (!error)
        return {};
    return "cannot make the folder " + folder.string() + " (" + error.message() + ")";
}

int ReplacingFile::writeAll(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    for (std::size_t written = 0; written < size;) {
        const ssize_t put = ::write(fd_, bytes + written, size - written);
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            return errno;
        // A write may take only part: after 4096 of 10000 bytes the next one starts at offset
        // 4096.
        written += static_cast<std::size_t>(put);
    }
    return 0;
}

int ReplacingFile::commit() {
    if (fd_ < 0)
        return openError_ != 0 ? openError_ : EBADF;
    // The rename must never put a file in place whose bytes are not on the disk yet.
    if (!inPlace_ && fsync(fd_) != 0)
        return errno;
    const int closed = close(fd_);
    // The descriptor is given up even when close() failed, since its number may already be reused;
    // a second commit() then returns EBADF.
    fd_ = -1;
    // On Linux an interrupted close() has still released the descriptor, so EINTR is no failure.
    if (closed != 0 && errno != EINTR)
        return errno;
    if (!inPlace_) {
        if (rename(temporary_.c_str(), target_.c_str()) != 0)
            return errno;
        inPlace_ = true;
    }
    return 0;
}

std::string ReplacingFile::failure(const std::string& why) const {
    if (temporary_.empty() && inPlace_)
        return why;
    return why + (replaces_ ? "; the file already there is unchanged" : "; no file was made");
}
