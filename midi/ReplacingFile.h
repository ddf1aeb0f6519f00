#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

// A file written under a temporary name beside the one it replaces ("take.mid.saving-Ab12Cd"), and put
// in its place by a rename only once it is complete and on the disk: whatever stops the writing before
// (a full disk, a failed write, a crash), the file that was at the path stays as it was. A symbolic
// link stays a link, and the file it points to is replaced; a path that names a device (/dev/null) is
// written in place, as there is nothing to rename over it.
class ReplacingFile {
public:
    // Makes the temporary file, with the permissions of the file it replaces, else `mode` less the
    // umask; fd() is -1 when that failed, and openError() says why.
    explicit ReplacingFile(const std::string& path, mode_t mode = 0666);
    // Closes the file; removes the temporary one unless it was put in place or kept.
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // The file a path names once its symbolic links are followed (a loop of links: the path itself).
    static std::string target(const std::string& path);
    // Makes the folders that the file at `target` (a path whose links are followed) is to be in: empty
    // when they are there, else why not ("cannot make the folder F (E)").
    static std::string makeFolderOf(const std::string& target);
    // Whether `name` is the name of a temporary file for the file named `targetName` (names alone).
    static bool isTemporaryOf(const std::string& name, const std::string& targetName);

    int fd() const { return fd_; }
    int openError() const { return openError_; }
    // True when a file was at the path to be replaced.
    bool replaces() const { return replaces_; }
    // Where the bytes go: the temporary file until it is in place, then the path.
    const std::string& writingPath() const { return inPlace_ ? target_ : temporary_; }

    // Puts the file at its path at once if no file is there, complete or not (a file written as it
    // plays, which is whole after every write, and which a killed process should leave at its path).
    // False when a file is there, or the file system cannot rename without replacing: commit() does it.
    bool takeFreePath();
    // Writes all of `size` bytes at `data`, going on after a signal: 0, or the error that stopped it.
    int writeAll(const void* data, std::size_t size);
    // Makes what was written durable (fsync), closes the file and renames it over the path. 0 when
    // done; else the error, with the temporary file still there until the destructor removes it.
    int commit();
    // The temporary file outlives this object (a recording whose commit failed).
    void keep() { kept_ = true; }

    // What a user reads when writing failed with `why` and the file was not put in place:
    // "No space left on device; the file already there is unchanged".
    std::string failure(const std::string& why) const;

private:
    std::string target_;
    std::string temporary_; // empty when written in place
    int fd_ = -1;
    int openError_ = 0;
    bool replaces_ = false;
    bool inPlace_ = false;
    bool kept_ = false;
};
