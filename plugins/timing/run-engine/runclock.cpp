/*
 * Carries a run's time on from one paired reading of the wall and steady clocks. now adds the
 * steady time elapsed since that pair to the wall reading, and the pair goes through JSON so that
 * a later process can continue the same time.
 */
#include "runclock.h"

#include "lapvaneclock.h"

#include <QDebug>

namespace {
const QString clockKey = QStringLiteral("runClock");
// Smaller differences are the two clocks' own drift and a time service's slewing.
const qint64 stepToLog = 5000;
} // namespace

void RunClock::anchor()
{
    m_wall = LapvaneClock::currentMSecsSinceEpoch();
    m_steady = LapvaneClock::steadyMSecs();
    m_anchored = true;
    m_loggedStep = 0;
}

qint64 RunClock::now() const
{
    const qint64 wall = LapvaneClock::currentMSecsSinceEpoch();
    if (!m_anchored)
        return wall;
    const qint64 run = m_wall + (LapvaneClock::steadyMSecs() - m_steady);
    const qint64 off = wall - run;
    // Compared with the step last logged: an offset of 7000 is logged once, 9000 after it is not,
    // and a return to 0 is logged as -7000.
    if (qAbs(off - m_loggedStep) > stepToLog) {
        qWarning().noquote() << QStringLiteral("timing: the wall clock stepped by %1 ms during the run; the run's "
                                               "times go on from its start")
                                    .arg(off - m_loggedStep);
        m_loggedStep = off;
    }
    return run;
}

void RunClock::writeTo(QJsonObject &o) const
{
    if (!m_anchored)
        return;
    o.insert(clockKey, QJsonObject{{QStringLiteral("wall"), double(m_wall)},
                                   {QStringLiteral("steady"), double(m_steady)},
                                   {QStringLiteral("boot"), LapvaneClock::bootId()}});
}

void RunClock::restoreFrom(const QJsonObject &o)
{
    const QJsonObject c = o.value(clockKey).toObject();
    const QString boot = c.value(QStringLiteral("boot")).toString();
    // Steady readings are compared only within one boot. With no matching boot id an anchor
    // already set is kept, and otherwise a new one is taken.
    if (!c.isEmpty() && !boot.isEmpty() && boot == LapvaneClock::bootId()) {
        m_wall = qint64(c.value(QStringLiteral("wall")).toDouble());
        m_steady = qint64(c.value(QStringLiteral("steady")).toDouble());
        m_anchored = true;
        // Steps logged by the process before are not logged again.
        m_loggedStep = LapvaneClock::currentMSecsSinceEpoch() - (m_wall + LapvaneClock::steadyMSecs() - m_steady);
    } else if (!m_anchored) {
        anchor();
    }
}
