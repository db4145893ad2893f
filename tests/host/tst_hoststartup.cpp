// In-process checks of the host's start-up steps and of the plug-in descriptor.
#include "hoststartup.h"
#include "vexoplugininterface.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The smallest concrete plug-in, there for the updateDescriptor() it inherits. moduleId() gives
// the descriptor its file name, database_plugin.json, and displayName() ends up under
// "moduleName".
class DescriptorPlugin : public VexoPluginInterface
{
public:
    QWidget *settingsWidget() override { return nullptr; }
    QWidget *mainWidget() override { return nullptr; }
    QString displayName() override { return QStringLiteral("База данных"); }
    QString moduleId() override { return QStringLiteral("database_plugin"); }
    QStringList sentEvents() override { return {}; }
    QStringList receivedEvents() override { return {}; }
    void pluginSlot(QString, QString, QJsonObject) override {}
};

// A file that cannot be opened reads as empty, so callers compare with non-empty content or check
// that the file exists.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// QVERIFY returns from this helper and not from the test that called it. A failed write is
// recorded, but the test goes on.
void writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

} // namespace

// Calls the start-up steps directly on temporary folders, without starting a host. The two larger
// checks are driven by tables: each _data() method fills the rows, and the method of the same name
// runs once for each row.
class TestHostStartup : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void descriptor_data();
    void descriptor();
    void updates_moveTranslationsAndPlugins();
    void updates_failedCopyKeepsInstalledFileAndPendingOne();
    void langJson_data();
    void langJson();
    void langJson_missingFileIsNotCreated();
};

void TestHostStartup::descriptor_data()
{
    QTest::addColumn<int>("build");
    QTest::addColumn<QByteArray>("existing");   // empty: no file
    QTest::addColumn<bool>("expectFile");
    QTest::addColumn<bool>("expectUnchanged");
    // Not read in rows that expect no file or an unchanged one, so those carry -1 or 0 as filler.
    QTest::addColumn<int>("expectBuild");
    QTest::addColumn<QString>("expectExtraKey");

    QTest::newRow("new build creates descriptor") << 84 << QByteArray() << true << false << 84 << QString();
    // "84" as text equals build 84, so the file is left alone, including its old file name.
    QTest::newRow("string build counts by value") << 84
        << QByteArray("{\"buildNum\": \"84\", \"fileNameWin\": \"old.dll\"}") << true << true << -1 << QString();
    // 83 differs from 84, so the known keys are written anew while the unknown one is kept.
    QTest::newRow("older build rewritten, extra key kept") << 84
        << QByteArray("{\"buildNum\": 83, \"extra\": 1}") << true << false << 84 << QStringLiteral("extra");
    QTest::newRow("unparsable replaced") << 84 << QByteArray("not json") << true << false << 84 << QString();
    QTest::newRow("build 0 creates nothing") << 0 << QByteArray() << false << false << 0 << QString();
}

void TestHostStartup::descriptor()
{
    QFETCH(int, build);
    QFETCH(QByteArray, existing);
    QFETCH(bool, expectFile);
    QFETCH(bool, expectUnchanged);
    QFETCH(int, expectBuild);
    QFETCH(QString, expectExtraKey);

    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/database_plugin.json");
    if (!existing.isEmpty())
        writeFile(path, existing);

    DescriptorPlugin plugin;
    // These three fields feed the descriptor and have to be set before updateDescriptor(): the
    // build, the folder and the file name.
    plugin.buildNum = build;
    plugin.pluginsPath = dir.path();
    plugin.fileName = QStringLiteral("lapvane-database-plugin.so");
    plugin.updateDescriptor();

    QCOMPARE(QFile::exists(path), expectFile);
    if (!expectFile)
        return;
    const QByteArray after = readAll(path);
    if (expectUnchanged) {
        // Compared byte by byte: even a rewrite with the same values would show through different
        // spacing.
        QCOMPARE(after, existing);
        return;
    }
    const QJsonObject o = QJsonDocument::fromJson(after).object();
    QCOMPARE(o.value(QStringLiteral("buildNum")).toInt(), expectBuild);
    QCOMPARE(o.value(QStringLiteral("fileNameWin")).toString(), QStringLiteral("lapvane-database-plugin.so"));
    QCOMPARE(o.value(QStringLiteral("moduleName")).toString(), QStringLiteral("База данных"));
    // With an extra key from before it is enough that the key survived. Otherwise exactly the
    // three keys checked above may be there.
    if (!expectExtraKey.isEmpty())
        QVERIFY(o.contains(expectExtraKey));
    else
        QCOMPARE(o.size(), 3);
}

void TestHostStartup::updates_moveTranslationsAndPlugins()
{
    QTemporaryDir dir;
    const QString plugins = dir.path() + QStringLiteral("/plugins");
    const QString translations = dir.path() + QStringLiteral("/translations");
    QDir().mkpath(plugins + QStringLiteral("/update"));
    QDir().mkpath(translations);
    writeFile(plugins + QStringLiteral("/update/lapvane_en.qm"), "new qm");
    writeFile(plugins + QStringLiteral("/update/x.QM"), "upper");
    writeFile(plugins + QStringLiteral("/update/lapvane-timing-plugin.so"), "new plugin");
    writeFile(plugins + QStringLiteral("/lapvane-timing-plugin.so"), "old plugin");
    writeFile(plugins + QStringLiteral("/update/readme.txt"), "not an update");

    // Four files are waiting but three count: readme.txt has no suffix of an update and stays
    // where it is.
    QCOMPARE(HostStartup::installPendingUpdates(plugins, translations), 3);

    QCOMPARE(readAll(translations + QStringLiteral("/lapvane_en.qm")), QByteArray("new qm"));
    QCOMPARE(readAll(plugins + QStringLiteral("/x.QM")), QByteArray("upper"));
    // The plug-in already installed under this name is replaced.
    QCOMPARE(readAll(plugins + QStringLiteral("/lapvane-timing-plugin.so")), QByteArray("new plugin"));
    QDir update(plugins + QStringLiteral("/update"));
    QCOMPARE(update.entryList(QDir::Files), QStringList{QStringLiteral("readme.txt")});
}

// An update that cannot be copied must cost nothing. The new file goes to a name ending in
// .updating first, so the installed one is untouched when that step fails.
void TestHostStartup::updates_failedCopyKeepsInstalledFileAndPendingOne()
{
    QTemporaryDir dir;
    const QString plugins = dir.path() + QStringLiteral("/plugins");
    const QString translations = dir.path() + QStringLiteral("/translations");
    QDir().mkpath(plugins + QStringLiteral("/update"));
    writeFile(plugins + QStringLiteral("/update/lapvane-decoder-plugin.so"), "new");
    writeFile(plugins + QStringLiteral("/lapvane-decoder-plugin.so"), "old");
    // The temporary copy target is taken by a folder, so the copy cannot succeed.
    QDir().mkpath(plugins + QStringLiteral("/lapvane-decoder-plugin.so.updating/x"));

    QCOMPARE(HostStartup::installPendingUpdates(plugins, translations), 0);
    QCOMPARE(readAll(plugins + QStringLiteral("/lapvane-decoder-plugin.so")), QByteArray("old"));
    // The update stays in its folder, so a later start can try again.
    QVERIFY(QFile::exists(plugins + QStringLiteral("/update/lapvane-decoder-plugin.so")));
}

void TestHostStartup::langJson_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("qmExists");
    QTest::addColumn<QString>("expectLocale");
    QTest::addColumn<QString>("expectLangKey");   // empty: no "lang" key afterwards

    QTest::newRow("english chosen") << QByteArray("{\"lang\":\"en_EN\"}") << true << "en_EN" << "en_EN";
    QTest::newRow("russian chosen") << QByteArray("{\"lang\":\"ru_RU\",\"other\":1}") << true << "ru_RU" << "ru_RU";
    // Without a choice in the file the given locale is returned, and it is not written into the
    // file as if the user had chosen it.
    QTest::newRow("no lang key keeps system locale") << QByteArray("{}") << true << "de_DE" << QString();
    // Broken text counts as an empty object: the file is still rewritten with the four fixed keys.
    // This is also the row without a translation file.
    QTest::newRow("invalid json") << QByteArray("{broken") << false << "de_DE" << QString();
}

void TestHostStartup::langJson()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, qmExists);
    QFETCH(QString, expectLocale);
    QFETCH(QString, expectLangKey);

    QTemporaryDir dir;
    const QString lang = dir.path() + QStringLiteral("/lang.json");
    writeFile(lang, content);
    if (qmExists)
        writeFile(dir.path() + QStringLiteral("/lapvane_en.qm"), "qm");

    // The last argument is the system locale to fall back on. It differs from both languages in
    // the table, so the result shows which of the two was used.
    QCOMPARE(HostStartup::readAndUpdateLangJson(lang, dir.path(), QStringLiteral("de_DE")), expectLocale);

    const QJsonObject o = QJsonDocument::fromJson(readAll(lang)).object();
    QCOMPARE(o.value(QStringLiteral("fileNameWin")).toString(), QStringLiteral("lapvane_en.qm"));
    QCOMPARE(o.value(QStringLiteral("fileNameLinux")).toString(), QStringLiteral("lapvane_en.qm"));
    QCOMPARE(o.value(QStringLiteral("moduleName")).toString(), QStringLiteral("Локализация"));
    const QString updateTime = o.value(QStringLiteral("utcUpdateTime")).toString();
    if (qmExists) {
        QVERIFY(updateTime.endsWith(QLatin1Char('Z')));
        QVERIFY(QDateTime::fromString(updateTime, Qt::ISODate).isValid());
    } else {
        // toString() gives an empty string for a missing key as well, so the presence of the key
        // is checked separately.
        QVERIFY(o.contains(QStringLiteral("utcUpdateTime")));
        QCOMPARE(updateTime, QString());
    }
    if (expectLangKey.isEmpty())
        QVERIFY(!o.contains(QStringLiteral("lang")));
    else
        QCOMPARE(o.value(QStringLiteral("lang")).toString(), expectLangKey);
    // Looks for the word in the raw input, so the check applies to the row that has such a key and
    // shows that foreign keys survive the rewrite.
    if (content.contains("other"))
        QCOMPARE(o.value(QStringLiteral("other")).toInt(), 1);
}

// Without a file the fallback locale comes back and nothing is written, so the absence of the file
// is kept as it is.
void TestHostStartup::langJson_missingFileIsNotCreated()
{
    QTemporaryDir dir;
    const QString lang = dir.path() + QStringLiteral("/lang.json");
    QCOMPARE(HostStartup::readAndUpdateLangJson(lang, dir.path(), QStringLiteral("ru_RU")), QStringLiteral("ru_RU"));
    QVERIFY(!QFile::exists(lang));
}

QTEST_GUILESS_MAIN(TestHostStartup)
#include "tst_hoststartup.moc"
