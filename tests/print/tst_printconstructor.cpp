/*
 * Operates the template designer as a user would: clicks, typed text, wheel and mouse events go to
 * a real PrintConstructor, and the outcome is read from its widgets, its renderer and the settings
 * store. The tests share one store, which is emptied before each of them, so each test writes the
 * templates it needs before building the window. Modal dialogs block the click that opens them, so
 * their answers are queued beforehand and given from a timer. The last test prints for real and is
 * skipped without the private cupsd.
 */
#include "lapsprintelement.h"
#include "printconstructor.h"
#include "printtemplatestore.h"
#include "printtesthelpers.h"
#include "rentalresultsprintelement.h"
#include "sportresultsprintelement.h"
#include "textprintelement.h"
#include "toptodayprintelement.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGraphicsView>
#include <QInputDialog>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QSettings>
#include <QTimer>
#include <QWheelEvent>
#include <QtTest>

#include <functional>

using namespace PrintTest;

namespace {

// Answers the modal dialogs that come up, in order; each answer runs on the dialog shown.
class DialogAnswers : public QObject
{
public:
    // Create it before the action that opens a dialog: the click does not return until the dialog
    // closes, and the timer fires inside the dialog's own event loop. Once the answers run out, a
    // further dialog stays open and holds up the test.
    explicit DialogAnswers(QList<std::function<void(QWidget *)>> answers)
        : pending(std::move(answers))
    {
        timer.setInterval(10);
        connect(&timer, &QTimer::timeout, this, [this]() {
            QWidget *w = QApplication::activeModalWidget();
            // The timer can fire again while an answered dialog is still up; without the check
            // against last it would use up the next answer on it.
            if (!w || w == last || pending.isEmpty())
                return;
            last = w;
            // Read before the answer runs, since the answer may close the dialog. Message boxes
            // are recorded by their text, other dialogs by their window title.
            seen << (qobject_cast<QMessageBox *>(w) ? qobject_cast<QMessageBox *>(w)->text() : w->windowTitle());
            pending.takeFirst()(w);
        });
        timer.start();
    }
    QStringList seen;

private:
    QList<std::function<void(QWidget *)>> pending;
    // A QPointer turns null when the dialog is destroyed, so a later dialog at the same address
    // still counts as new.
    QPointer<QWidget> last;
    QTimer timer;
};

// Only for a step where a QInputDialog comes up. The name is captured by value, as the answer runs
// long after this function has returned.
std::function<void(QWidget *)> typeName(const QString &name)
{
    return [name](QWidget *w) {
        auto *d = qobject_cast<QInputDialog *>(w);
        d->setTextValue(name);
        d->accept();
    };
}

// The message box must offer button b, otherwise there is nothing to click.
std::function<void(QWidget *)> press(QMessageBox::StandardButton b)
{
    return [b](QWidget *w) { qobject_cast<QMessageBox *>(w)->button(b)->click(); };
}

// Keeps the order of the box, so comparing the result checks sorting as well as content.
QStringList listItems(QComboBox *c)
{
    QStringList out;
    for (int i = 0; i < c->count(); ++i)
        out << c->itemText(i);
    return out;
}

} // namespace

class TestPrintConstructor : public QObject
{
    Q_OBJECT
private:
    // Opened once for the whole run and handed to every PrintConstructor, so a test sees in it
    // what the designer has written.
    QSettings *store = nullptr;

private Q_SLOTS:
    void initTestCase()
    {
        loadTahoma();
        store = new QSettings(QStringLiteral("ru.marvot42"), QStringLiteral("print_plugin"));
    }
    void cleanupTestCase() { delete store; }
    void init()
    {
        // Removes all that is saved under this organisation and application name, so no test
        // depends on templates left by another.
        store->clear();
        store->sync();
    }

    void firstStart_defaultLaidOutAndListed()
    {
        PrintTemplateStore::writeBuiltInTemplates(*store);
        PrintConstructor c(store);
        // Only the store's group names are sorted here; the two combo boxes must already list the
        // templates in that order.
        QStringList groups = store->childGroups();
        groups.sort();
        QCOMPARE(groups, QStringList({"default", "race_results", "startinggrid", "stats"}));
        const QStringList expected{"default", "race_results", "startinggrid", "stats"};
        QCOMPARE(listItems(c.cbTemplatesList), expected);
        QCOMPARE(listItems(c.cbDefaultTemplate), expected);
        // The keys are read relative to the open group, so it has to stay open until orderedKeys()
        // has run.
        store->beginGroup("default");
        QCOMPARE(store->value("pageLayout").toInt(), 1);
        QCOMPARE(PrintTemplateStore::orderedKeys(*store).size(), 5); // pageLayout + four elements
        store->endGroup();
        QCOMPARE(c.renderer.firstPageElements.size(), 4);
        QVERIFY(c.renderer.rentalResultsElement && c.renderer.topTodayElement);
        c.show();
        c.grab().save(QStringLiteral(LAPVANE_SCREENSHOTS_DIR "/PrintConstructor.png"));
    }

    void resultsControls()
    {
        PrintConstructor c(store);
        c.rbResultsVar2->click();
        c.cbPrintLaps->click();
        QVERIFY(c.renderer.sportResultsElement && c.renderer.lapsElement);
        // The laps listing has to begin exactly where the sport results end, with neither gap nor
        // overlap.
        QCOMPARE(c.renderer.lapsElement->itemRect.top(), c.renderer.sportResultsElement->itemRect.bottom());
        QVERIFY(!c.renderer.rentalResultsElement);
        c.rbResultsVar1->click();
        // Going back to the first variant must take away both elements and also clear and disable
        // the laps box, or the box would promise a listing that is gone.
        QVERIFY(!c.renderer.sportResultsElement && !c.renderer.lapsElement);
        QVERIFY(!c.cbPrintLaps->isChecked() && !c.cbPrintLaps->isEnabled());
        // Counted from the element list, because a single pointer such as rentalResultsElement
        // would not reveal a second copy.
        int rental = 0;
        for (auto *e : c.renderer.firstPageElements)
            rental += e->itemType == QLatin1String("results_rental");
        QCOMPARE(rental, 1);
        // On, off and on again: the table must be there once. If switching off left the first one
        // behind, the count would be 2.
        for (int i = 0; i < 3; ++i)
            c.cbPrintTopTableWeek->click();
        int week = 0;
        for (auto *e : c.renderer.firstPageElements)
            if (auto *t = dynamic_cast<TopTodayPrintElement *>(e))
                week += t->recordsData == QLatin1String("week");
        QCOMPARE(week, 1);
    }

    void sizeAndGeometryFields()
    {
        PrintConstructor c(store); // the default layout: landscape A4
        c.show();
        QVERIFY(QTest::qWaitForWindowExposed(&c));
        QCOMPARE(c.leCustomWidth->text(), QStringLiteral("297"));
        QCOMPARE(c.leCustomHeight->text(), QStringLiteral("210"));
        c.leCustomWidth->clear();
        // The field is in millimetres, the rectangles in hundredths: 250 becomes 25000. Landscape
        // width and portrait height are the same side of the sheet, so both change, and the
        // orientation must survive the half-typed values.
        QTest::keyClicks(c.leCustomWidth, "250");
        QVERIFY2(c.renderer.orientation == 1, qPrintable(c.leCustomWidth->text()));
        QCOMPARE(c.renderer.landscapeRect.width(), 25000.0);
        QCOMPARE(c.renderer.portraitRect.height(), 25000.0);
        // The whole text at once (typed key by key, "210" on the way would count).
        c.leCustomWidth->setText("210,5");
        // setText() does not emit textEdited, so the signal is sent by hand. The fraction must be
        // refused, leaving the width at 25000.
        emit c.leCustomWidth->textEdited("210,5");
        QCOMPARE(c.renderer.landscapeRect.width(), 25000.0);
        c.rbPortraitOrientation->click();
        QCOMPARE(c.renderer.portraitRect.height(), 25000.0);
        // After the turn the field shows the sheet's other side, 210, in place of the refused
        // text.
        QCOMPARE(c.leCustomWidth->text(), QStringLiteral("210"));

        auto *e = new TextPrintElement;
        e->setItemRect(QRectF(1000, 1000, 3000, 2000));
        c.renderer.addElement(e);
        c.renderer.selectedElement = e;
        e->selected = true;
        e->activeHandle = Move;
        e->resizeBy(QPointF(11347, 0)); // x 12,347
        // Stands in for the signal of a mouse drag. The 123.47 mm position is rounded to 123.5 in
        // the field, and the element itself must follow, from 12347 to 12350.
        emit c.renderer.updateItemGeometry(e->itemRect);
        QCOMPARE(c.leX->text(), QStringLiteral("123.5"));
        QCOMPARE(e->itemRect.x(), 12350.0);
        // Unlike the sheet size, an element's width takes a decimal comma: 210,5 mm is 21050.
        c.leWidth->setText("210,5");
        QCOMPARE(e->itemRect.width(), 21050.0);
    }

    void saveAs_refusedNamesAndOverwrite()
    {
        PrintTemplateStore::writeBuiltInTemplates(*store);
        PrintConstructor c(store);
        c.cbTemplatesList->setCurrentText("stats");
        c.pbAddText->click(); // "stats" now differs from the store
        const QString statsBefore = store->value("stats/item0").toString();
        {
            // A single answer is queued: saving under a new name must not also ask about the
            // unsaved change to "stats".
            DialogAnswers answers({typeName("B")});
            c.pbSavePrintLayout->click();
            QCOMPARE(answers.seen.size(), 1); // no "save changes?" question after the name
        }
        QCOMPARE(c.cbTemplatesList->currentText(), QStringLiteral("B"));
        QCOMPARE(c.renderer.templateName, QStringLiteral("B"));
        // The added text belongs to "B" alone; "stats" keeps its one record, unchanged.
        QVERIFY(!store->contains("stats/item1"));
        QCOMPARE(store->value("stats/item0").toString(), statsBefore);
        QVERIFY(store->contains("B/item1"));

        {
            // QSettings treats "/" as a group separator, so such a name would create a group "x"
            // with "y" inside. The name is refused with a message, which Ok closes.
            DialogAnswers answers({typeName("x/y"), press(QMessageBox::Ok)});
            c.pbSavePrintLayout->click();
        }
        QVERIFY(!store->childGroups().contains("x"));

        store->sync();
        const QString raceBefore = store->value("race_results/item0").toString();
        {
            DialogAnswers answers({typeName("race_results"), press(QMessageBox::No)});
            c.pbSavePrintLayout->click();
            // value(1) gives an empty string if no second dialog came, so the comparison fails
            // instead of reading past the list.
            QCOMPARE(answers.seen.value(1), QStringLiteral("Уже есть шаблон с таким названием.\nПерезаписать?"));
        }
        QCOMPARE(store->value("race_results/item0").toString(), raceBefore);
        QVERIFY(!store->contains("race_results/item3"));
    }

    void settingsCalls_elevenElementsAndDefaultChoice()
    {
        PrintTemplateStore::writeBuiltInTemplates(*store);
        QList<QJsonObject> eleven;
        // Eleven records are needed to reach item10, which sorts as text between item1 and item2.
        // With ten or fewer, text order and number order agree and a mix-up would go unnoticed.
        for (int i = 0; i < 11; ++i) {
            // Records as the designer writes them (every key of the element).
            TextPrintElement e;
            e.fromJson(textRecord(rect(0, i * 1000, 5000, 900), QStringLiteral("T%1").arg(i)));
            eleven << e.toJson(nullptr, i);
        }
        writeTemplate(*store, "many", 0, eleven, {}, QSizeF(20000, 28000));
        store->setValue("defaultTemplate", "many");
        PrintConstructor c(store);
        QCOMPARE(c.renderer.templateName, QStringLiteral("many"));
        // Any question would be answered No and recorded.
        DialogAnswers answers({press(QMessageBox::No), press(QMessageBox::No), press(QMessageBox::No)});
        // A template that was only loaded must not count as changed, which holds only if its
        // records are compared in the right order and with the same keys.
        QVERIFY(!c.checkUnsavedChanges());
        c.pluginSlot("print_plugin", "settings_closed", {});
        c.cbTemplatesList->setCurrentText("race_results");
        c.cbDefaultTemplate->setCurrentText("stats");
        c.pluginSlot("print_plugin", "settings_accepted", {});
        store->sync();
        QCOMPARE(store->value("defaultTemplate").toString(), QStringLiteral("stats"));
        // Accepting the settings stores the new default and loads it into the renderer, while the
        // list of templates keeps showing the one picked there.
        QCOMPARE(c.renderer.templateName, QStringLiteral("stats"));
        QCOMPARE(c.cbTemplatesList->currentText(), QStringLiteral("race_results"));
        QVERIFY2(answers.seen.isEmpty(), qPrintable(answers.seen.join('|')));
    }

    void view_mouseWheelAndPages()
    {
        PrintConstructor c(store);
        c.renderer.clearTemplate();
        c.renderer.setOrientation(0);
        c.renderer.setPageSize(QSizeF(21000, 29700));
        auto *a = new TextPrintElement;
        a->setItemRect(QRectF(2000, 2000, 8000, 8000));
        c.renderer.addElement(a);
        auto *b = new TextPrintElement;
        b->setItemRect(QRectF(6000, 6000, 8000, 8000));
        c.renderer.addElement(b);
        c.show();
        QVERIFY(QTest::qWaitForWindowExposed(&c));
        QWidget *vp = c.gvPrintPreview->viewport();
        // The first element covers 2000 to 10000 and the second 6000 to 14000 both ways, so this
        // point lies in both. The one added later must win the click.
        const QPoint overlap = c.gvPrintPreview->mapFromScene(QPointF(8000, 8000));
        QTest::mouseMove(vp, overlap);
        QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, overlap);
        QCOMPARE(c.renderer.selectedElement, b);
        QVERIFY(!c.leX->text().isEmpty());
        QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, overlap);

        const double scale = c.gvPrintPreview->transform().m11();
        // One wheel notch is 120 units; with Ctrl held, a notch of -120 must shrink the view to
        // 0.9 of its scale.
        QWheelEvent towards(QPointF(overlap), QPointF(c.gvPrintPreview->viewport()->mapToGlobal(overlap)), QPoint(),
                            QPoint(0, -120), Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(vp, &towards);
        QVERIFY(qAbs(c.gvPrintPreview->transform().m11() - scale * 0.9) < 1e-9);

        // Pages: add from the first page, then back and forth.
        c.pbAddPage->click();
        // Pages count from 0, and adding one moves straight to it. The first page can never be
        // removed, so its button is off there.
        QCOMPARE(c.renderer.currentPage, 1);
        QVERIFY(c.pbPrevPage->isEnabled() && c.pbRemovePage->isEnabled() && !c.pbNextPage->isEnabled());
        c.pbPrevPage->click();
        QCOMPARE(c.renderer.currentPage, 0);
        QVERIFY(!c.pbPrevPage->isEnabled() && !c.pbRemovePage->isEnabled() && c.pbNextPage->isEnabled());
        c.pbNextPage->click();
        {
            DialogAnswers answers({press(QMessageBox::Yes)});
            c.pbRemovePage->click();
            QCOMPARE(answers.seen.value(0), QStringLiteral("Точно удалить?"));
        }
        QCOMPARE(c.renderer.pageCount(), 1);
        QVERIFY(!c.pbNextPage->isEnabled());

        // A double click on the view opens the selected element's setup dialog.
        c.renderer.selectedElement = a;
        a->selected = true;
        {
            DialogAnswers answers({[](QWidget *w) { qobject_cast<QDialog *>(w)->reject(); }});
            // The point (3000, 3000) lies only in the first element. The dialog is modal, so it is
            // rejected from the timer and recognised by its title.
            QTest::mouseDClick(vp, Qt::LeftButton, Qt::NoModifier, c.gvPrintPreview->mapFromScene(QPointF(3000, 3000)));
            QCOMPARE(answers.seen.value(0), QStringLiteral("Текст"));
        }
    }

    void testPrint_customTableOnTheDefaultQueue()
    {
        if (!haveCups())
            QSKIP("needs the private cupsd of with-cupsd.sh");
        PrintConstructor c(store);
        c.renderer.clearTemplate();
        c.renderer.setPageSize(QSizeF(21000, 29700));
        c.actionAddTable->trigger();
        // The spool may already hold earlier jobs, so the test waits for one more than before
        // rather than for a fixed number.
        const int before = spooledDocuments().size();
        c.pbPrint->click();
        // Printing finishes some time after the click, so the spool is polled for up to 30
        // seconds. The list is in job order, so its last entry is the new document.
        QTRY_COMPARE_WITH_TIMEOUT(spooledDocuments().size(), before + 1, 30000);
        const QString doc = spooledDocuments().last();
        QCOMPARE(pdfPages(doc), 1);
        const QString text = pdfText(doc);
        QVERIFY(text.contains("Заголовок таблицы") && text.contains("Время печати:"));
    }
};

QTEST_MAIN(TestPrintConstructor)
#include "tst_printconstructor.moc"
