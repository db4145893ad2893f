#ifndef PRINTQUEUESTATE_H
#define PRINTQUEUESTATE_H

#include <QString>

// What the print server says of a queue that Qt does not show: whether it takes new jobs.
// A queue set to reject (while idle and enabled) would take Qt's job and drop it unseen.
namespace PrintQueueState {

// True when the server names the queue as not accepting jobs; false when it accepts them,
// or when the server or the attribute cannot be asked (then the job's own answer stands).
bool rejectsJobs(const QString &queue);

} // namespace PrintQueueState

#endif // PRINTQUEUESTATE_H
