/*
 * Checks a file that is written under a temporary name beside its target and takes the target's
 * path on commit(). Each test writes through the raw descriptor and then compares the path's
 * contents and the names in the folder, both while the ReplacingFile lives and after its scope has
 * ended. The scopes matter, because leaving one without a commit is what abandons the file. Two
 * cases differ: takeFreePath() claims an unoccupied path early, and a device is written directly.
 */
#include "midi/ReplacingFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// The marker lets a missing file be compared like any contents; no test writes these bytes itself.
QByteArray contentsOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
}

void put(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A short write counts as a failure. write() goes past any buffer in the program, so contentsOf()
// sees the bytes at once, while the descriptor is still open.
bool writeAll(const ReplacingFile& file, const QByteArray& bytes) {
    return write(file.fd(), bytes.constData(), std::size_t(bytes.size())) == bytes.size();
}

// What the folder holds, by name.
QStringList namesIn(const QString& folder) {
    // Names with a leading dot are not listed, so the counts below rely on the temporary file
    // having a visible name.
    return QDir(folder).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

class TestReplacingFile : public QObject {
    Q_OBJECT

private slots:
    void theFileTakesThePathOnlyWhenCommitted_data();
    void theFileTakesThePathOnlyWhenCommitted();
    void aFreePathIsTakenAtOnce();
    void aReplacedFileKeepsItsPermissionsAndItsLink();
    void aDeviceIsWrittenInPlace();
};

void TestReplacingFile::theFileTakesThePathOnlyWhenCommitted_data() {
    QTest::addColumn<bool>("existed");
    QTest::addColumn<bool>("committed");
    QTest::addColumn<QString>("failure");
    QTest::newRow("a file there, committed") << true << true << QString();
    // The caller's text comes first, then what became of the path. Committed rows leave this
    // column empty because they don't ask for it.
    QTest::newRow("a file there, abandoned") << true << false << "Oops; the file already there is unchanged";
    QTest::newRow("no file there, committed") << false << true << QString();
    QTest::newRow("no file there, abandoned") << false << false << "Oops; no file was made";
}

// Until the commit the path holds what it held, whatever was written; an abandoned file leaves nothing.
void TestReplacingFile::theFileTakesThePathOnlyWhenCommitted() {
    QFETCH(bool, existed);
    QFETCH(bool, committed);
    QFETCH(QString, failure);
    QTemporaryDir folder;
    const QString path = folder.filePath("take.mid");
    const QByteArray before = existed ? QByteArray("a good take") : QByteArray("(none)");
    if (existed)
        put(path, before);
    {
        ReplacingFile file(path.toStdString());
        QVERIFY2(file.fd() >= 0, std::strerror(file.openError()));
        QCOMPARE(file.replaces(), existed);
        QVERIFY(writeAll(file, "a new take, longer"));
        QCOMPARE(contentsOf(path), before);
        // The temporary file alone, or beside the old one: 1 or 2 names.
        QCOMPARE(namesIn(folder.path()).size(), existed ? 2 : 1);
        if (committed)
            QCOMPARE(file.commit(), 0);
        else
            QCOMPARE(QString::fromStdString(file.failure("Oops")), failure);
    }
    QCOMPARE(contentsOf(path), committed ? QByteArray("a new take, longer") : before);
    // Without an old file and without a commit the folder must be empty, so the temporary has gone
    // too.
    QCOMPARE(namesIn(folder.path()), existed || committed ? QStringList{"take.mid"} : QStringList{});
}

// A file written as it plays is at its path from its first bytes where no file was; a file there stays
// until the commit.
void TestReplacingFile::aFreePathIsTakenAtOnce() {
    QTemporaryDir folder;
    const QString path = folder.filePath("take.wav");
    {
        ReplacingFile file(path.toStdString());
        QVERIFY(writeAll(file, "header"));
        // Only the name changes: the descriptor stays valid, and the next write continues after
        // "header".
        QVERIFY(file.takeFreePath());
        QCOMPARE(QString::fromStdString(file.writingPath()), path);
        QVERIFY(writeAll(file, " and sound"));
        QCOMPARE(contentsOf(path), QByteArray("header and sound"));
        QCOMPARE(namesIn(folder.path()), QStringList{"take.wav"});
    }
    QCOMPARE(contentsOf(path), QByteArray("header and sound")); // in place: not removed uncommitted
    ReplacingFile again(path.toStdString());
    QVERIFY(writeAll(again, "new"));
    // The path is occupied now, so the call refuses and writing goes on under the temporary name
    // until commit().
    QVERIFY(!again.takeFreePath());
    QCOMPARE(contentsOf(path), QByteArray("header and sound"));
    QCOMPARE(contentsOf(QString::fromStdString(again.writingPath())), QByteArray("new"));
    QCOMPARE(again.commit(), 0);
    QCOMPARE(contentsOf(path), QByteArray("new"));
}

void TestReplacingFile::aReplacedFileKeepsItsPermissionsAndItsLink() {
    QTemporaryDir folder;
    const QString real = folder.filePath("kept/take.mid");
    QVERIFY(QDir(folder.path()).mkdir("kept"));
    put(real, "old");
    QCOMPARE(chmod(QFile::encodeName(real).constData(), 0640), 0);
    const QString link = folder.filePath("take.mid");
    // The target is relative to the folder of the link, not to the working directory, so it must
    // be resolved from there.
    QVERIFY(QFile::link("kept/take.mid", link));
    {
        // The mode passed here differs from the old file's 0640 on purpose: the check below shows
        // that the replaced file's mode wins.
        ReplacingFile file(link.toStdString(), 0600);
        QVERIFY(writeAll(file, "new"));
        QCOMPARE(file.commit(), 0);
    }
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(contentsOf(real), QByteArray("new"));
    struct stat status {};
    QCOMPARE(stat(QFile::encodeName(real).constData(), &status), 0);
    // The mask drops the file type bits and leaves the nine permission bits.
    QCOMPARE(status.st_mode & 0777, mode_t(0640));
    QCOMPARE(namesIn(folder.filePath("kept")), QStringList{"take.mid"});
}

// Nothing can be renamed over /dev/null: it is written as it is, and stays a device.
void TestReplacingFile::aDeviceIsWrittenInPlace() {
    {
        ReplacingFile file("/dev/null");
        QVERIFY(writeAll(file, "gone"));
        // False although the path exists, because nothing is replaced; commit() still has to
        // report success.
        QVERIFY(!file.replaces());
        QCOMPARE(file.commit(), 0);
    }
    struct stat status {};
    QCOMPARE(stat("/dev/null", &status), 0);
    QVERIFY(S_ISCHR(status.st_mode));
}

QTEST_GUILESS_MAIN(TestReplacingFile)
#include "test_replacing_file.moc"
