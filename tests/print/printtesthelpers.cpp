#include "printtesthelpers.h"

#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QSizeF>

namespace PrintTest {

void loadTahoma()
{
    QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/wine/fonts/tahoma.ttf"));
    QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/wine/fonts/tahomabd.ttf"));
}

static QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000))
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString pdfText(const QString &file, bool layout)
{
    QStringList args;
    if (layout)
        args << QStringLiteral("-layout");
    args << file << QStringLiteral("-");
    return run(QStringLiteral("pdftotext"), args);
}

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
    return qMax(0, lines.size() - 2);
}

bool haveCups()
{
    return !qEnvironmentVariableIsEmpty("LAPVANE_CUPS_SPOOL");
}

QStringList spooledDocuments()
{
    QDir dir(qEnvironmentVariable("LAPVANE_CUPS_SPOOL"));
    QStringList files = dir.entryList({QStringLiteral("d*-001")}, QDir::Files, QDir::Name);
    for (QString &f : files)
        f = dir.filePath(f);
    return files;
}

int jobIdOf(const QString &spooledDocument)
{
    const auto m = QRegularExpression(QStringLiteral("d(\\d+)-001$")).match(spooledDocument);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

QString cupsPdfOutput(int jobId)
{
    // CUPS-PDF names its files "<title>-job_<id>.pdf"; job ids restart with every cupsd, so
    // only files written since this cupsd started count.
    QDir dir(qEnvironmentVariable("LAPVANE_CUPS_PDF_OUT"));
    const QDateTime since = QFileInfo(qEnvironmentVariable("LAPVANE_CUPS_SPOOL")).birthTime().isValid()
        ? QFileInfo(qEnvironmentVariable("LAPVANE_CUPS_SPOOL")).birthTime()
        : QFileInfo(qEnvironmentVariable("LAPVANE_CUPS_SPOOL")).lastModified().addSecs(-3600);
    const QFileInfoList files = dir.entryInfoList({QStringLiteral("*-job_%1.pdf").arg(jobId)}, QDir::Files, QDir::Time);
    for (const QFileInfo &f : files)
        if (f.lastModified() >= since.addSecs(-1))
            return f.filePath();
    return QString();
}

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

static void writeItems(QSettings &settings, const QList<QJsonObject> &items)
{
    for (int i = 0; i < items.size(); ++i)
        settings.setValue(QStringLiteral("item%1").arg(i),
                          QString::fromUtf8(QJsonDocument(items.at(i)).toJson(QJsonDocument::Compact)));
}

void writeTemplate(QSettings &settings, const QString &name, int pageLayout, const QList<QJsonObject> &firstPage,
                   const QList<QList<QJsonObject>> &extraPages, const QSizeF &portraitSize)
{
    settings.remove(name);
    settings.beginGroup(name);
    settings.setValue(QStringLiteral("pageLayout"), pageLayout);
    if (portraitSize.isValid()) {
        settings.setValue(QStringLiteral("customWidth"), portraitSize.width());
        settings.setValue(QStringLiteral("customHeight"), portraitSize.height());
    }
    writeItems(settings, firstPage);
    for (int k = 0; k < extraPages.size(); ++k) {
        settings.beginGroup(QStringLiteral("addPage%1").arg(k));
        writeItems(settings, extraPages.at(k));
        settings.endGroup();
    }
    settings.endGroup();
    settings.sync();
}

} // namespace PrintTest
