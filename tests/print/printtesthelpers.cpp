/*
 * Feeds the print tests and reads their results back. On the way in, JSON records and a made-up
 * run are built and stored as QSettings groups that the print code loads. On the way out, PDFs go
 * through pdftotext, pdfinfo, pdfimages and pdftoppm, and spooled jobs are found through
 * environment variables naming the directories. Readers report failure by value, an empty string,
 * -1 or 0, so a broken tool shows up as a failed comparison in the calling test.
 */
#include "printtesthelpers.h"

#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QSizeF>

namespace PrintTest {

// The returned font ids are not looked at: if a file is absent, tests carry on with whatever font
// Qt substitutes for Tahoma.
void loadTahoma()
{
    QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/wine/fonts/tahoma.ttf"));
    QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/wine/fonts/tahomabd.ttf"));
}

// Returns standard output only. The exit code and error output are not reported, so an empty
// string can mean either failure or no output.
static QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    // False both after 60 seconds and when the program could not be started. Leaving the function
    // destroys p, which kills a process that is still running.
    if (!p.waitForFinished(60000))
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString pdfText(const QString &file, bool layout, int page)
{
    QStringList args;
    // Pages count from 1, and 0 means the whole document. Page 3 gives "-f 3 -l 3", the same first
    // and last page.
    if (page > 0)
        args << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l") << QString::number(page);
    if (layout)
        args << QStringLiteral("-layout");
    // The final "-" sends the text to standard output, where run() collects it; without it
    // pdftotext would write a file instead.
    args << file << QStringLiteral("-");
    return run(QStringLiteral("pdftotext"), args);
}

// Gives -1 when there is no "Pages:" line, which includes the empty string run() returns on
// failure.
int pdfPages(const QString &file)
{
    const QString info = run(QStringLiteral("pdfinfo"), {file});
    const auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

int pdfImageCount(const QString &file)
{
    const QStringList lines = run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), file})
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The listing opens with two heading lines, so five lines mean three images. Empty output
    // would give -2, which qMax turns into 0.
    return qMax(0, lines.size() - 2);
}

void keepPagePicture(const QString &pdf, int page, const QString &name)
{
    const QString dir = QStringLiteral(LAPVANE_SCREENSHOTS_DIR);
    QDir().mkpath(dir);
    // With -singlefile the picture is called exactly name plus ".png", with no page number added.
    // The result of run() is dropped, so a failed picture does not fail a test.
    run(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("60"),
                                     QStringLiteral("-singlefile"), QStringLiteral("-f"), QString::number(page),
                                     QStringLiteral("-l"), QString::number(page), pdf, dir + QLatin1Char('/') + name});
}

bool haveCups()
{
    return !qEnvironmentVariableIsEmpty("LAPVANE_CUPS_SPOOL");
}

QStringList spooledDocuments()
{
    QDir dir(qEnvironmentVariable("LAPVANE_CUPS_SPOOL"));
    // Names sort as text, which matches job order while the ids have equally many digits:
    // d00009-001 comes before d00010-001. The "-001" takes the first document of each job.
    QStringList files = dir.entryList({QStringLiteral("d*-001")}, QDir::Files, QDir::Name);
    for (QString &f : files)
        f = dir.filePath(f);
    return files;
}

int jobIdOf(const QString &spooledDocument)
{
    // Anchored at the end only, so full paths work too: a path ending in "d00012-001" gives 12.
    // Other names give -1.
    const auto m = QRegularExpression(QStringLiteral("d(\\d+)-001$")).match(spooledDocument);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

QString cupsPdfOutput(int jobId)
{
    // CUPS-PDF names its files "<title>-job_<id>.pdf"; job ids restart with every cupsd, so
    // only files written since this cupsd started count.
    QDir dir(qEnvironmentVariable("LAPVANE_CUPS_PDF_OUT"));
    // Some file systems record no creation time. The fallback takes an hour off the modification
    // time, because a directory's modification time moves forward whenever entries are added and
    // would otherwise shut out earlier output.
    const QDateTime since = QFileInfo(qEnvironmentVariable("LAPVANE_CUPS_SPOOL")).birthTime().isValid()
        ? QFileInfo(qEnvironmentVariable("LAPVANE_CUPS_SPOOL")).birthTime()
        : QFileInfo(qEnvironmentVariable("LAPVANE_CUPS_SPOOL")).lastModified().addSecs(-3600);
    // QDir::Time puts the newest file first, so the first one that passes the time check is the
    // latest for this job id.
    const QFileInfoList files = dir.entryInfoList({QStringLiteral("*-job_%1.pdf").arg(jobId)}, QDir::Files, QDir::Time);
    for (const QFileInfo &f : files)
        if (f.lastModified() >= since.addSecs(-1))
            return f.filePath();
    return QString();
}

// Coordinates are in hundredths of a millimetre: an A4 sheet is 21000 by 29700.
QJsonObject rect(double x, double y, double w, double h)
{
    return QJsonObject{{QStringLiteral("x"), x}, {QStringLiteral("y"), y}, {QStringLiteral("width"), w},
                       {QStringLiteral("height"), h}};
}

QJsonObject textRecord(const QJsonObject &r, const QString &text, double fontSize)
{
    return QJsonObject{{QStringLiteral("itemType"), QStringLiteral("text")}, {QStringLiteral("itemRect"), r},
                       {QStringLiteral("empty"), false},           {QStringLiteral("fontName"), QStringLiteral("Tahoma")},
                       {QStringLiteral("fontSize"), fontSize},     {QStringLiteral("textAlign"), 1},
                       {QStringLiteral("textValue"), text}};
}

// Writes item0, item1 and so on into whichever group is open, so it serves the first page and the
// further pages alike.
static void writeItems(QSettings &settings, const QList<QJsonObject> &items)
{
    for (int i = 0; i < items.size(); ++i)
        settings.setValue(QStringLiteral("item%1").arg(i),
                          QString::fromUtf8(QJsonDocument(items.at(i)).toJson(QJsonDocument::Compact)));
}

void writeTemplate(QSettings &settings, const QString &name, int pageLayout, const QList<QJsonObject> &firstPage,
                   const QList<QList<QJsonObject>> &extraPages, const QSizeF &portraitSize)
{
    // Dropping the whole group first matters when a shorter template replaces a longer one: two
    // records written over three would otherwise leave the old item2 behind.
    settings.remove(name);
    settings.beginGroup(name);
    settings.setValue(QStringLiteral("pageLayout"), pageLayout);
    // A default QSizeF is -1 by -1 and so not valid; the size keys are then left out.
    if (portraitSize.isValid()) {
        settings.setValue(QStringLiteral("customWidth"), portraitSize.width());
        settings.setValue(QStringLiteral("customHeight"), portraitSize.height());
    }
    writeItems(settings, firstPage);
    // Further pages count from 0, so the second sheet is stored under "addPage0" with its own
    // item0.
    for (int k = 0; k < extraPages.size(); ++k) {
        settings.beginGroup(QStringLiteral("addPage%1").arg(k));
        writeItems(settings, extraPages.at(k));
        settings.endGroup();
    }
    settings.endGroup();
    settings.sync();
}

void writeResultsWithLapsTemplate(QSettings &settings, const QString &name)
{
    const QJsonObject sport{{"itemType", "results_sport"}, {"itemRect", rect(500, 500, 20000, 6000)},
                            {"empty", false}, {"fontName", "Tahoma"}, {"fontSize", 350}};
    // Starts at 6500, exactly where the sport results end (500 + 6000), and stops at 29000, above
    // the A4 bottom edge of 29700.
    const QJsonObject laps{{"itemType", "laps"}, {"itemRect", rect(500, 6500, 20000, 22500)},
                           {"empty", false}, {"fontName", "Tahoma"}, {"fontSize", 330}, {"sectorsCount", 3}};
    writeTemplate(settings, name, 0, {sport, laps});
    settings.sync();
}

void writeDefaultLayout(QSettings &settings)
{
    // Two columns share the landscape width: 0 to 22000, and 22200 to 29700. Logo and title fill
    // the top 3500, and both tables run from there to 20210.
    QJsonObject image{{"itemType", "image"}, {"itemRect", rect(22200, 0, 7500, 3500)}, {"empty", false},
                      {"imagePath", ":/print_plugin/printlogo.png"}};
    QJsonObject rental{{"itemType", "results_rental"}, {"itemRect", rect(0, 3500, 22000, 16710)}, {"empty", false},
                       {"columnsCount", 10}, {"fontName", "Tahoma"}, {"fontSize", 320}};
    QJsonObject top{{"itemType", "top_today"}, {"itemRect", rect(22200, 3500, 7500, 16710)}, {"empty", false},
                    {"fontName", "Tahoma"}, {"fontSize", 320}};
    QJsonObject title = textRecord(rect(0, 0, 22000, 3500), QStringLiteral("Картинг\n+5(555)555-55-55"), 700);
    // Replaces the alignment textRecord() has already put in, as a JSON object keeps one value per
    // key.
    title.insert("textAlign", 132);
    title.insert("isBold", true);
    writeTemplate(settings, QStringLiteral("default"), 1, {image, rental, top, title});
}

QJsonObject resultsPayload(int competitors, int lapCount)
{
    QJsonArray rows;
    for (int c = 0; c < competitors; ++c) {
        QJsonArray laps;
        int best = 0;
        for (int l = 0; l < lapCount; ++l) {
            // Both counters start at 0: the second competitor's third lap is 60000 + 200 + 1 =
            // 60201. Times grow with each lap, so lap 1 is the best, as bestLapNum says.
            const int t = 60000 + 100 * l + c;
            best = best == 0 ? t : qMin(best, t);
            laps.append(QJsonObject{{"lapNum", l + 1}, {"lapTime", t}, {"pilotId", 0}, {"changingPilotId", -1},
                                    {"sectors", QJsonArray()}, {"lapType", QJsonArray()}, {"lapCommand", 0},
                                    {"lapFlags", 0}});
        }
        // Total and average are round figures, not sums of the laps: with three laps totalTime is
        // 180000, while the first competitor's laps add up to 180300.
        rows.append(QJsonObject{{"competitorId", c + 1},
                                {"num", QStringLiteral("K%1").arg(c + 1)},
                                {"name", QStringLiteral("Пилот%1").arg(c + 1, 2, 10, QLatin1Char('0'))},
                                {"carModel", "SR"},
                                {"bestLapTime", best},
                                {"bestLapNum", 1},
                                {"totalTime", lapCount * 60000},
                                {"avgLapTime", 60500},
                                {"laps", lapCount},
                                {"qualPos", c + 1},
                                {"racePos", c + 1},
                                {"diff", c == 0 ? 0 : 100 * c},
                                {"gap", c == 0 ? 0 : 100 * c},
                                {"bestSectors", QJsonObject()},
                                {"lapsList", laps}});
    }
    // Qualification and race get the same rows, so a print shows the same competitors whichever
    // list it takes. The start is local time, so its millisecond value depends on the machine's
    // time zone.
    return QJsonObject{{"preview", false},
                       {"printCount", 1},
                       {"printBothSides", false},
                       {"sortType", 0},
                       {"runResultsQual", rows},
                       {"runResultsRace", rows},
                       {"printParams", QJsonObject{{"_RACEDATE", "12.10.2026"}, {"_RACENAME", ""}, {"_RUNNAME", "Заезд 7"}}},
                       {"runName", "Заезд 7"},
                       {"raceName", ""},
                       {"runStartTs", double(QDateTime(QDate(2026, 10, 12), QTime(15, 0)).toMSecsSinceEpoch())},
                       {"maxLapsCount", lapCount},
                       {"topTodayList", QJsonArray()},
                       {"topWeekList", QJsonArray()},
                       {"topMonthList", QJsonArray()},
                       {"absoluteTopResult", 58000},
                       {"runComments", QJsonArray()},
                       {"additionalData", QJsonObject{{"pilotsMap", QJsonObject()}, {"teamsMap", QJsonObject()}}}};
}

} // namespace PrintTest
