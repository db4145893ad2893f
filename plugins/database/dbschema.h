#ifndef DBSCHEMA_H
#define DBSCHEMA_H

#include "dbwrite.h"

#include <QSqlDatabase>
#include <QString>

// Creates the main database's tables, brings older files to the current layout and inserts
// the built-in rows. Runs at every start; each file's own columns decide what happens.
namespace DbSchema {

struct Options
{
    QString adminPassword;       // default password of the built-in "admin"
    QString hitsDatabaseFile;    // copied to "_bak" before the one-time price migration
    DbWrite::Reporter report;
};

// Returns false when the schema could not be written (the file is read-only, locked or
// unreadable); what failed has been reported.
bool createTables(QSqlDatabase db, const Options &options);

QString md5Hex(const QString &text);

// The built-in points scheme seeded into an empty points_schemes table.
QString pointsSchemeName();
QString pointsSchemeScript();

} // namespace DbSchema

#endif // DBSCHEMA_H
