/*
 * Mirrors the display's geometry and link in form fields and signals every edit at once. The value
 * slots, connected by name in setupUi, update one field and then send the full geometry through
 * emitGeometry. setValues fills the form the same way and ends with a signal of its own.
 */
#include "settingspage.h"

#include "ui_settingspage.h"

SettingsPage::SettingsPage(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::SettingsPage)
{
    ui->setupUi(this);
    ui->gbWindowGeometry->setEnabled(!ui->cbFullScreen->isChecked());
}

SettingsPage::~SettingsPage()
{
    delete ui;
}

void SettingsPage::emitGeometry()
{
    Q_EMIT updateWindowGeometry(fullScreen, wLeft, wTop, wWidth, wHeight);
}

void SettingsPage::setValues(bool full, int left, int top, int width, int height)
{
    // The fields are set before the widgets, because changing a widget can run its slot, which
    // sends all five values; otherwise it would mix old and new ones.
    fullScreen = full;
    wLeft = left;
    wTop = top;
    wWidth = width;
    wHeight = height;
    ui->cbFullScreen->setChecked(full);
    // A stored value outside a box's range is brought into it, and that value is what goes out.
    ui->sbHorzShift->setValue(left);
    // With a box limited to 1000, a stored 5000 would come back as 1000.
    wLeft = ui->sbHorzShift->value();
    ui->sbVertShift->setValue(top);
    wTop = ui->sbVertShift->value();
    ui->sbWidth->setValue(width);
    wWidth = ui->sbWidth->value();
    ui->sbHeight->setValue(height);
    wHeight = ui->sbHeight->value();
    ui->gbWindowGeometry->setEnabled(!full);
    emitGeometry();
}

void SettingsPage::setLinkText(const QString &link)
{
    // Setting the text does not raise editingFinished, so the link is not echoed back to the
    // plugin.
    ui->leLinkAddr->setText(link);
}

void SettingsPage::on_cbFullScreen_stateChanged(int state)
{
    // State 0 is unchecked; the geometry boxes are usable only then.
    ui->gbWindowGeometry->setEnabled(state == 0);
    fullScreen = state != 0;
    emitGeometry();
}

void SettingsPage::on_sbHorzShift_valueChanged(int value)
{
    wLeft = value;
    emitGeometry();
}

void SettingsPage::on_sbVertShift_valueChanged(int value)
{
    wTop = value;
    emitGeometry();
}

void SettingsPage::on_sbHeight_valueChanged(int value)
{
    wHeight = value;
    emitGeometry();
}

void SettingsPage::on_sbWidth_valueChanged(int value)
{
    wWidth = value;
    emitGeometry();
}

void SettingsPage::on_leLinkAddr_editingFinished()
{
    Q_EMIT updateLinkAddress(ui->leLinkAddr->text());
}
