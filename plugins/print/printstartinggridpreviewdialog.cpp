/*
 * Shows starting grids with controls for karts per row and pole side. While a value is still -1 it
 * is taken from the template's grid element; from then on the dialog's own field holds it and
 * overrides what later jobs bring. A change of a control writes the value into both the field and
 * the stored job and renders again from the first sheet.
 */
#include "printstartinggridpreviewdialog.h"

#include "startinggridprintelement.h"

#include <QRadioButton>
#include <QSpinBox>

PrintStartingGridPreviewDialog::PrintStartingGridPreviewDialog(QSettings *settings)
    : PrintPreviewDialog(settings, nullptr, QStringLiteral("printgridpreview.ui"))
{
    // findChild() gives null for a control the form lacks, so each use is guarded.
    sbInRowCount = findChild<QSpinBox *>(QStringLiteral("sbInRowCount"));
    rbPoleLeft = findChild<QRadioButton *>(QStringLiteral("rbPoleLeft"));
    rbPoleRight = findChild<QRadioButton *>(QStringLiteral("rbPoleRight"));
    polePosition = -1;
    inRowCount = -1;
    if (sbInRowCount)
        connect(sbInRowCount, QOverload<int>::of(&QSpinBox::valueChanged), this,
                &PrintStartingGridPreviewDialog::on_sbInRowCount_valueChanged);
    if (rbPoleLeft)
        connect(rbPoleLeft, &QRadioButton::clicked, this, [this] { on_rbPoleLeft_clicked(); });
    if (rbPoleRight)
        connect(rbPoleRight, &QRadioButton::clicked, this, [this] { on_rbPoleRight_clicked(); });
}

void PrintStartingGridPreviewDialog::setJob(QJsonObject json)
{
    // The grid element is read after this first pass; the job is then set a second time with the
    // overrides in it.
    PrintPreviewDialog::setJob(json);
    QJsonObject copy = json;
    auto *grid = static_cast<StartingGridPrintElement *>(renderer.startingGridElement);
    if (polePosition == -1 && grid)
        polePosition = grid->polePosition;
    if (inRowCount == -1 && grid)
        inRowCount = grid->inRowCount;
    if (polePosition != -1) {
        copy.insert(QStringLiteral("polePosition"), polePosition);
        // setChecked() does not emit clicked(), so no re-render starts from here; the spin box
        // does emit valueChanged() and has to be blocked.
        if (rbPoleRight && rbPoleLeft)
            (polePosition != 0 ? rbPoleRight : rbPoleLeft)->setChecked(true);
    }
    if (inRowCount != -1) {
        if (sbInRowCount) {
            sbInRowCount->blockSignals(true);
            sbInRowCount->setValue(inRowCount);
            sbInRowCount->blockSignals(false);
        }
        copy.insert(QStringLiteral("startingGridInRowCount"), inRowCount);
    }
    PrintPreviewDialog::setJob(copy);
}

void PrintStartingGridPreviewDialog::rerender()
{
    // Calls the base version directly, since the job already carries the changed value.
    PrintPreviewDialog::setJob(job);
    currentSheet = 0;
    setSheetOfShownPage(0);
    repaintScene();
}

void PrintStartingGridPreviewDialog::on_rbPoleLeft_clicked()
{
    polePosition = 0;
    job.insert(QStringLiteral("polePosition"), 0);
    rerender();
}

void PrintStartingGridPreviewDialog::on_rbPoleRight_clicked()
{
    polePosition = 1;
    job.insert(QStringLiteral("polePosition"), 1);
    rerender();
}

void PrintStartingGridPreviewDialog::on_sbInRowCount_valueChanged(int val)
{
    inRowCount = val;
    job.insert(QStringLiteral("startingGridInRowCount"), val);
    rerender();
}
