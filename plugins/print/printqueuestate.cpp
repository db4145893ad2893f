/*
 * Asks CUPS whether a print queue refuses new jobs; a build without CUPS support answers false for
 * each queue.
 */
#include "printqueuestate.h"

#ifdef LAPVANE_HAVE_CUPS
#include <cups/cups.h>
#endif

namespace PrintQueueState {

bool rejectsJobs(const QString &queue)
{
#ifdef LAPVANE_HAVE_CUPS
    const QByteArray name = queue.toUtf8();
    cups_dest_t *dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.constData(), nullptr);
    if (!dest)
        return false;
    const char *accepting = cupsGetOption("printer-is-accepting-jobs", dest->num_options, dest->options);
    const bool rejects = accepting && qstrcmp(accepting, "false") == 0;
    // The accepting string belongs to dest, so it has to be compared before this call.
    cupsFreeDests(1, dest);
    return rejects;
#else
    Q_UNUSED(queue)
    return false;
#endif
}

} // namespace PrintQueueState
