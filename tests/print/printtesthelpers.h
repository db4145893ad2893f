#ifndef PRINTTESTHELPERS_H
#define PRINTTESTHELPERS_H

#include <QDateTime>
#include <QJsonObject>
#include <QSizeF>
#include <QString>
#include <QStringList>

class QSettings;

// Reading printed output back: PDFs through poppler's tools, print jobs through the private
// cupsd that tests/print/with-cupsd.sh starts.
namespace PrintTest {

void loadTahoma();

QString pdfText(const QString &file, bool layout = false, int page = 0);
int pdfPages(const QString &file);
int pdfImageCount(const QString &file);

bool haveCups();
// Keeps a picture of a PDF's page under build/screenshots/<name>.png for people to look at.
void keepPagePicture(const QString &pdf, int page, const QString &name);
// Job documents cupsd keeps in its spool ("d<job>-001"), oldest first.
QStringList spooledDocuments();
// CUPS-PDF output files written for job number jobId.
QString cupsPdfOutput(int jobId);
int jobIdOf(const QString &spooledDocument);

// A template written straight into the store: first-page records and records of further pages.
void writeTemplate(QSettings &settings, const QString &name, int pageLayout, const QList<QJsonObject> &firstPage,
                   const QList<QList<QJsonObject>> &extraPages = {}, const QSizeF &portraitSize = QSizeF());

QJsonObject rect(double x, double y, double w, double h);
QJsonObject textRecord(const QJsonObject &rect, const QString &text, double fontSize = 400);

// A run's sport results with the laps listing below them (Tahoma), as a results print of a long
// run uses: the laps flow on over as many sheets as they need.
void writeResultsWithLapsTemplate(QSettings &settings, const QString &name);

// The designer's built-in landscape layout: logo, rental results, top of the day and a title.
void writeDefaultLayout(QSettings &settings);

// A "print_results" payload as the run views send it: competitors named "Пилот01" ..., karts
// "K1" ..., each with lapCount laps of 60,000 + 100 × lap + competitor ms.
QJsonObject resultsPayload(int competitors, int lapCount);

} // namespace PrintTest

#endif // PRINTTESTHELPERS_H
