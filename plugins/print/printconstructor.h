/*
 * Keeps the designer's state in one widget: a renderer held by value, a settings pointer and the
 * form controls as plain pointers. Edits come in through slots named after a control and its
 * signal, the pattern Qt's connectSlotsByName matches against object names, so under that binding
 * a control and its slot must be renamed together. Element geometry crosses this interface as a
 * QRectF in both directions, out through setItemGeometry and in through updateItemGeometry, while
 * the four geometry line edits deliver it as text.
 */
#ifndef PRINTCONSTRUCTOR_H
#define PRINTCONSTRUCTOR_H

#include "printrenderer.h"

#include <QJsonObject>
#include <QWidget>

class QAction;
class QCheckBox;
class QComboBox;
class QGraphicsView;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSettings;

// The print template designer: the settings page of the print plug-in. One page of one
// template at a time, edited with mouse and keys; templates are loaded, saved and test-printed.
class PrintConstructor : public QWidget
{
    Q_OBJECT
public:
    explicit PrintConstructor(QSettings *settings, QWidget *parent = nullptr);
    ~PrintConstructor() override;

    // Built before the members below, so its construction cannot rely on settings or the controls.
    // It is destroyed after the destructor body has run but before the QWidget base deletes the
    // remaining child widgets.
    PrintRenderer renderer;
    QString startTemplateName = QStringLiteral("default");
    QSettings *settings;
    bool loading = false;

    // Form.
    QAction *actionAddTable;
    QAction *actionAddTuneableTable;
    QPushButton *pbPrevPage;
    QPushButton *pbNextPage;
    QPushButton *pbAddPage;
    QPushButton *pbRemovePage;
    QGraphicsView *gvPrintPreview;
    QComboBox *cbTemplatesList;
    QGroupBox *groupBox_3;
    QRadioButton *rbPortraitOrientation;
    QRadioButton *rbLandscapeOrientation;
    QGroupBox *groupBox_4;
    QLineEdit *leCustomWidth;
    QLineEdit *leCustomHeight;
    QPushButton *pbAddText;
    QPushButton *pbAddImage;
    QPushButton *pbRemoveElement;
    QGroupBox *groupBox;
    QRadioButton *rbResultsVar1;
    QRadioButton *rbResultsVar2;
    QCheckBox *cbPrintLaps;
    QCheckBox *cbPrintTopTable;
    QCheckBox *cbPrintTopTableWeek;
    QCheckBox *cbPrintTopTableMonth;
    QGroupBox *groupBox_2;
    QLineEdit *leX;
    QLineEdit *leY;
    QLineEdit *leWidth;
    QLineEdit *leHeight;
    QPushButton *pbPrint;
    QPushButton *pbSavePrintLayout;
    QLabel *label_5;
    QComboBox *cbDefaultTemplate;
    QLineEdit *leFooterWebAddress;

    void loadTemplate(const QString &name);
    void loadDefaultTemplate();
    void loadElements(QSettings *s);
    void saveTemplate(const QString &name);
    bool checkUnsavedChanges();

Q_SIGNALS:
    void setItemGeometry(QRectF sz);

public Q_SLOTS:
    void pluginSlot(QString moduleName, QString event, QJsonObject jsonData);
    void on_cbTemplatesList_currentIndexChanged(const QString &arg1);
    void on_pbSavePrintLayout_clicked();
    void on_pbPrint_clicked();
    void on_pbAddText_clicked();
    void on_pbAddImage_clicked();
    void on_actionAddTable_triggered();
    void on_actionAddTuneableTable_triggered();
    void on_pbRemoveElement_clicked();
    // Qt emits clicked for a user's click or a click() call, not for setChecked, so setting these
    // buttons and boxes from code does not reach the clicked slots.
    void on_rbResultsVar1_clicked();
    void on_rbResultsVar2_clicked();
    void on_cbPrintLaps_clicked();
    void on_cbPrintTopTable_clicked();
    void on_cbPrintTopTableWeek_clicked();
    void on_cbPrintTopTableMonth_clicked();
    void on_rbPortraitOrientation_clicked();
    void on_rbLandscapeOrientation_clicked();
    void on_leCustomWidth_textEdited(const QString &arg1);
    void on_leCustomHeight_textEdited(const QString &arg1);
    void on_pbAddPage_clicked();
    void on_pbRemovePage_clicked();
    void on_pbNextPage_clicked();
    void on_pbPrevPage_clicked();
    void updateItemGeometry(QRectF sz);
    // Unlike textEdited on the custom size fields, textChanged also fires when code calls setText
    // with a different text. Once connected, these four slots therefore run while the fields are
    // being filled from code, one field at a time.
    void on_leX_textChanged(const QString &arg1);
    void on_leY_textChanged(const QString &arg1);
    void on_leWidth_textChanged(const QString &arg1);
    void on_leHeight_textChanged(const QString &arg1);

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    // Sees events only of objects on which this widget was installed as a filter; returning true
    // stops the event from reaching the watched object.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildForm();
    void fitView();
    void refillSizeFields();
    void applyGeometryFields();
    void addElement(AbstractPrintElement *e);
    // Takes the pointer by reference, so the caller's own tracking member can be changed here, not
    // just a copy; toggleTop does the same.
    void removeTracked(AbstractPrintElement *&tracked);
    void toggleTop(QCheckBox *box, AbstractPrintElement *&tracked, const QString &period);
    void trackLoaded(AbstractPrintElement *e, const QString &type, bool fromResource);
    bool pageDiffers(const QList<AbstractPrintElement *> &elements);
};

#endif // PRINTCONSTRUCTOR_H
