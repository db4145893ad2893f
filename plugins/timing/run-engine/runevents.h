/*
 * Gives each run event's name as a QString from one inline function, so senders share a single
 * spelling and several sources can include the header without duplicate definitions.
 */
#ifndef RUNEVENTS_H
#define RUNEVENTS_H

#include <QString>

// The events a run sends, by name.
namespace RunEvent {
// QStringLiteral lays the text out at compile time, so a call allocates no heap memory. Being
// functions, not global QStrings, these names need no start-up construction and can be used while
// other statics are initialised.
inline QString refreshRunResults() { return QStringLiteral("refresh_run_results"); }
inline QString removeCompetitorsFromRun() { return QStringLiteral("remove_competitors_from_run"); }
inline QString runFinished() { return QStringLiteral("run_finished"); }
inline QString runUpdated() { return QStringLiteral("run_updated"); }
inline QString removeLapsFromRun() { return QStringLiteral("remove_laps_from_run"); }
inline QString runCommentsList() { return QStringLiteral("run_comments_list"); }
inline QString newRunStarted() { return QStringLiteral("new_run_started"); }
inline QString makeStartSignals() { return QStringLiteral("make_start_signals"); }
inline QString runIdUpdated() { return QStringLiteral("run_id_updated"); }
inline QString editingRunMode() { return QStringLiteral("editing_run_mode"); }
inline QString intervalsReport() { return QStringLiteral("intervals_report"); }
inline QString journalError() { return QStringLiteral("journal_error"); }
inline QString journalRestored() { return QStringLiteral("journal_restored"); }
inline QString writeSysLog() { return QStringLiteral("write_sys_log"); }
} // namespace RunEvent

#endif // RUNEVENTS_H
