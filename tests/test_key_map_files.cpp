/*
 * Checks how key maps are saved to disk and read back, using the real file system inside a
 * temporary configuration folder. Maps go out through KeyMapSaver, which takes saves into a queue,
 * and come back through loadKeyMap or readKeyMapFile as a result holding either a map or an error
 * text. Because saving is queued, a test has to wait on the saver before it looks at the disk. The
 * tests share the process environment, which decides where the folder lies.
 */
#include "keyboard/KeyMapFiles.h"
#include "tests/CapturedStderr.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t J = 44;

// The deadline is a point in time, not a duration, so each wait calls this afresh; a stored one
// would run down during the test.
auto soon() {
    return DeadlineWorker::Clock::now() + 5s;
}

void writeFile(const QString& path, const QByteArray& text) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(text), text.size());
}

ComputerKeyMap jPlaysFifty() {
    ComputerKeyMap map = ComputerKeyMap::standard();
    // The standard entry goes first, so that this scan code ends up with note 50 alone.
    std::erase_if(map.keys, [](const ComputerKeyMap::Key& key) { return key.scanCode == J; });
    map.keys.push_back({J, 50});
    return map;
}

} // namespace

// Qt Test runs init() and cleanup() around each test and each data row, so no saved file carries
// over from one to the next.
class TestKeyMapFiles : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void theFolderFollowsTheConfigurationFolder();
    void savedMapsLoadByNameAndPath();
    void theNewestSaveWins();
    void presetsLoadByName();
    void badFilesNameTheFileAndLine_data();
    void badFilesNameTheFileAndLine();
    void aFailedSaveIsOneLine();

private:
    std::unique_ptr<QTemporaryDir> config_;
};

void TestKeyMapFiles::init() {
    config_ = std::make_unique<QTemporaryDir>();
    QVERIFY(config_->isValid());
    qputenv("XDG_CONFIG_HOME", config_->path().toLocal8Bit());
}

void TestKeyMapFiles::cleanup() {
    qunsetenv("XDG_CONFIG_HOME");
    config_.reset();
}

void TestKeyMapFiles::theFolderFollowsTheConfigurationFolder() {
    QCOMPARE(keyMapsFolder(), config_->path() + "/velorin/keymaps");
    // HOME is kept and put back here because cleanup() touches only XDG_CONFIG_HOME, and later
    // tests run in the same process.
    const QByteArray home = qgetenv("HOME");
    // A relative value does not count: the folder falls back to .config under HOME, and with
    // neither variable set it is empty.
    qputenv("XDG_CONFIG_HOME", "relative/config");
    qputenv("HOME", "/home/someone");
    QCOMPARE(keyMapsFolder(), QString("/home/someone/.config/velorin/keymaps"));
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("HOME");
    QCOMPARE(keyMapsFolder(), QString());
    qputenv("HOME", home);
}

void TestKeyMapFiles::savedMapsLoadByNameAndPath() {
    const QString path = keyMapsFolder() + "/mine.keymap";
    KeyMapSaver saver;
    saver.save(path, jPlaysFifty());
    QVERIFY(saver.waitUntilSaved(soon()));
    QVERIFY(saver.finish(soon()));
    // The folder was made, and holds the map alone: no temporary file is left beside it.
    QCOMPARE(QDir(keyMapsFolder()).entryList(QDir::Files | QDir::Hidden), QStringList{"mine.keymap"});
    // The bare name gets the folder and the .keymap ending added; the full path is used as it
    // stands.
    for (const QString& name : {QString("mine"), path}) {
        const KeyMapRead read = loadKeyMap(name, soon());
        QCOMPARE(read.error, QString());
        QCOMPARE(read.map, jPlaysFifty());
    }
    const KeyMapRead missing = loadKeyMap("yours", soon());
    QVERIFY(!missing.map);
    QCOMPARE(missing.error, keyMapsFolder() + "/yours.keymap: cannot be read (no such file)");
}

void TestKeyMapFiles::theNewestSaveWins() {
    const QString path = keyMapsFolder() + "/mine.keymap";
    const QString other = config_->path() + "/exported.keymap";
    KeyMapSaver saver;
    // Eleven saves to one path, notes 40 to 50: the file must end with 50, and the save to the
    // other path must not displace it.
    for (int note = 40; note <= 50; ++note) {
        ComputerKeyMap map;
        map.keys.push_back({J, note});
        saver.save(path, map);
    }
    saver.save(other, jPlaysFifty());
    QVERIFY(saver.waitUntilSaved(soon()));
    QVERIFY(saver.finish(soon()));
    QCOMPARE(readKeyMapFile(path).map->keys, (std::vector<ComputerKeyMap::Key>{{J, 50}}));
    QCOMPARE(readKeyMapFile(other).map, jPlaysFifty());
}

void TestKeyMapFiles::presetsLoadByName() {
    for (const KeyMapPreset& preset : KeyMapPresets) {
        const KeyMapRead read =
            loadKeyMap(QString::fromLatin1(preset.name.data(), preset.name.size()), soon());
        QCOMPARE(read.map, preset.map());
    }
    // A preset's name wins over a file of that name in the folder.
    QVERIFY(QDir().mkpath(keyMapsFolder()));
    writeFile(keyMapsFolder() + "/one-row.keymap", "AC01 30\n");
    QCOMPARE(loadKeyMap("one-row", soon()).map, keyMapPreset("one-row")->map());
}

void TestKeyMapFiles::badFilesNameTheFileAndLine_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("error"); // after the file's path

    QTest::newRow("a bad line") << QByteArray("AC01 60\n# fine\nAC02 200\n")
                                << ", line 3: note \"200\" is not a number from 0 to 127";
    // That is 10485760 bytes, 160 times the limit, and all one comment, so only the size can be
    // refused.
    QTest::newRow("10 MB") << QByteArray(10 * 1024 * 1024, '#')
                           << ": cannot be read (it is larger than 65536 bytes)";
    // Empty text tells the test to make a FIFO instead of writing a file.
    QTest::newRow("a FIFO") << QByteArray() << ": cannot be read (it is not a plain file)";
}

void TestKeyMapFiles::badFilesNameTheFileAndLine() {
    QFETCH(QByteArray, text);
    QFETCH(QString, error);

    const QString path = config_->path() + "/bad.keymap";
    if (text.isEmpty())
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0); // a reader would wait for a writer
    else
        writeFile(path, text);
    const KeyMapRead read = loadKeyMap(path, soon());
    QVERIFY(!read.map);
    QCOMPARE(read.error, path + error);
}

void TestKeyMapFiles::aFailedSaveIsOneLine() {
    // A file where the folder should be: the folder cannot be made.
    writeFile(config_->path() + "/velorin", "not a folder");
    const QString path = keyMapsFolder() + "/mine.keymap";
    CapturedStderr captured;
    {
        // The inner scope destroys the saver before the captured text is read, so anything it
        // printed while closing would be counted too.
        KeyMapSaver saver;
        saver.save(path, jPlaysFifty());
        // The close writes what was queued; nothing is saved after it.
        QVERIFY(saver.finish(soon()));
        saver.save(path, ComputerKeyMap());
        QVERIFY(saver.finish(soon()));
    }
    // Without skipping empty parts, the newline ending the message would count as a second line.
    const QStringList lines = captured.text().split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines[0].startsWith("velorin: cannot save the key map in " + path + ": cannot make the folder " +
                                 keyMapsFolder()),
             qPrintable(lines[0]));
    QVERIFY(!QFile::exists(path));
}

QTEST_GUILESS_MAIN(TestKeyMapFiles)
#include "test_key_map_files.moc"
