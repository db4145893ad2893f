// The timing plug-in's commands inside the real lapvane-qt with a probe on the bus.
#include <QtTest>

class TestTimingCommandsProcess : public QObject
{
    Q_OBJECT
};

QTEST_MAIN(TestTimingCommandsProcess)
#include "tst_timingcommandsprocess.moc"
