/*
 * Reads and seeds the QSettings store that keeps print templates as groups of JSON strings. The
 * ordering functions work on whichever group is current and sort numbered keys and page groups by
 * number. templateNames(), effectiveTemplateName() and writeBuiltInTemplates() expect the settings
 * at the store's top level, where the template groups and the default name lie. The built-in
 * templates are assembled from small JSON helpers and written only where a group of that name is
 * absent.
 */
#include "printtemplatestore.h"

#include <QCollator>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSettings>

#include <algorithm>

namespace PrintTemplateStore {

const char *const keyDefaultTemplate = "defaultTemplate";
const char *const keyPageLayout = "pageLayout";
const char *const keyCustomWidth = "customWidth";
const char *const keyCustomHeight = "customHeight";
const char *const keyFooterWebAddress = "footerWebAddress";

namespace {

// Puts numbered names first, by value, then the rest in string order: with the prefix "item", the
// names "pageLayout", "item10", "item2" become "item2", "item10", "pageLayout". Nothing is
// dropped, so a caller has to skip names that are not items.
QStringList numericOrder(QStringList names, const QString &prefix)
{
    // The anchors keep names such as "item2x" out of the numbered set.
    const QRegularExpression numbered(QStringLiteral("^%1(\\d+)$").arg(QRegularExpression::escape(prefix)));
    std::stable_sort(names.begin(), names.end(), [&](const QString &a, const QString &b) {
        const auto ma = numbered.match(a);
        const auto mb = numbered.match(b);
        if (ma.hasMatch() && mb.hasMatch())
            return ma.captured(1).toLongLong() < mb.captured(1).toLongLong();
        if (ma.hasMatch() != mb.hasMatch())
            return ma.hasMatch();
        return a < b;
    });
    return names;
}

QString paragraph(const QString &inner)
{
    return QStringLiteral("<body>\n<p style=\" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; "
                          "-qt-block-indent:0; text-indent:0px;\">%1</p>\n</body>\n")
        .arg(inner);
}

// Coordinates are hundredths of a millimetre, so a width of 21000 spans the 210 mm of an A4 sheet.
QJsonObject rect(double x, double y, double w, double h)
{
    return QJsonObject{{QStringLiteral("x"), x}, {QStringLiteral("y"), y}, {QStringLiteral("width"), w},
                       {QStringLiteral("height"), h}};
}

QJsonObject textRecord(const QJsonObject &itemRect, double fontSize, bool bold, const QString &text)
{
    return QJsonObject{{QStringLiteral("itemType"), QStringLiteral("text")},
                       {QStringLiteral("itemRect"), itemRect},
                       {QStringLiteral("empty"), false},
                       {QStringLiteral("fontName"), QStringLiteral("Tahoma")},
                       {QStringLiteral("fontSize"), fontSize},
                       {QStringLiteral("isBold"), bold},
                       {QStringLiteral("isItalic"), false},
                       {QStringLiteral("isUnderlined"), false},
                       {QStringLiteral("textAlign"), 132},
                       {QStringLiteral("textValue"), text}};
}

void writeTemplate(QSettings &settings, const QString &name, const QList<QJsonObject> &items)
{
    // Keys written up to endGroup() land in the template's group; the pair must stay balanced, or
    // the next template would nest inside this one.
    settings.beginGroup(name);
    settings.setValue(QString::fromLatin1(keyPageLayout), 0);
    // The list position becomes the key number, item0 first, and with it the order in which
    // orderedKeys() returns the elements.
    for (int i = 0; i < items.size(); ++i)
        settings.setValue(QStringLiteral("item%1").arg(i),
                          QString::fromUtf8(QJsonDocument(items.at(i)).toJson(QJsonDocument::Compact)));
    settings.endGroup();
}

} // namespace

QStringList orderedKeys(const QSettings &settings)
{
    return numericOrder(settings.childKeys(), QStringLiteral("item"));
}

QStringList orderedGroups(const QSettings &settings)
{
    return numericOrder(settings.childGroups(), QStringLiteral("addPage"));
}

QStringList templateNames(QSettings &settings)
{
    // "default" is offered even when the store has no such group, and skipped below so that it is
    // not listed twice.
    QStringList names{QStringLiteral("default")};
    QStringList groups = settings.childGroups();
    groups.sort();
    for (const QString &g : groups)
        if (g != QLatin1String("default"))
            names << g;
    return names;
}

QString effectiveTemplateName(QSettings &settings, const QString &requested)
{
    QString name = settings.value(QString::fromLatin1(keyDefaultTemplate)).toString();
    if (!requested.isEmpty())
        name = requested;
    if (name.isEmpty())
        name = QStringLiteral("default");
    return name;
}

void writeBuiltInTemplates(QSettings &settings)
{
    // An existing group is left as it is, so edits to a built-in template survive; a deleted one
    // comes back on the next call.
    const QStringList groups = settings.childGroups();
    if (!groups.contains(QStringLiteral("stats"))) {
        writeTemplate(settings, QStringLiteral("stats"),
                      {QJsonObject{{QStringLiteral("itemType"), QStringLiteral("custom_table")},
                                   {QStringLiteral("itemRect"), rect(500, 430, 20150, 28670)},
                                   {QStringLiteral("empty"), false},
                                   {QStringLiteral("fontName"), QStringLiteral("Tahoma")},
                                   {QStringLiteral("fontSize"), 350},
                                   {QStringLiteral("tableName"), QStringLiteral("cars_stats")}}});
    }
    if (!groups.contains(QStringLiteral("startinggrid"))) {
        writeTemplate(settings, QStringLiteral("startinggrid"),
                      {QJsonObject{{QStringLiteral("itemType"), QStringLiteral("starting_grid")},
                                   {QStringLiteral("itemRect"), rect(1000, 800, 19000, 28000)},
                                   {QStringLiteral("empty"), false},
                                   {QStringLiteral("fontName"), QStringLiteral("Tahoma")},
                                   {QStringLiteral("fontSize"), 500},
                                   {QStringLiteral("inRowCount"), 2},
                                   {QStringLiteral("polePosition"), 0}},
                       textRecord(rect(0, 0, 21000, 800), 500, true,
                                  paragraph(QStringLiteral("\n<span style=\" font-weight:600;\">%_RUNNAME</span>\n")))});
    }
    if (!groups.contains(QStringLiteral("race_results"))) {
        // The two text lines end at 1200 + 840 = 2040, and the table starts at 3050, 10.1 mm
        // lower.
        writeTemplate(settings, QStringLiteral("race_results"),
                      {QJsonObject{{QStringLiteral("itemType"), QStringLiteral("custom_table")},
                                   {QStringLiteral("itemRect"), rect(1550, 3050, 18090, 24080)},
                                   {QStringLiteral("empty"), false},
                                   {QStringLiteral("fontName"), QStringLiteral("Tahoma")},
                                   {QStringLiteral("fontSize"), 350},
                                   {QStringLiteral("tableName"), QStringLiteral("race_results")}},
                       textRecord(rect(0, 0, 21000, 1200), 500, false, paragraph(QStringLiteral("%_RACENAME "))),
                       textRecord(rect(0, 1200, 21000, 840), 400, false, paragraph(QStringLiteral("%_RACEDATE")))});
    }
    // Writes pending changes out now instead of waiting for QSettings to do it later.
    settings.sync();
}

} // namespace PrintTemplateStore
