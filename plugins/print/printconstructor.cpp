/*
 * Lets the operator compose print templates on a page view and store them in QSettings, one group
 * per template. Widgets are bound to the on_ slots by object name, and the slots pass elements and
 * page changes to the renderer, which holds the scene and the tracked element pointers. Loading
 * fills the renderer from the store or from the built-in JSON layout; saving writes the elements
 * of each page into that page's group. checkUnsavedChanges compares the renderer with the group
 * called renderer.templateName, so that name has to be kept in step with what is loaded.
 */
#include "printconstructor.h"

#include "customtableprintelement.h"
#include "imageprintelement.h"
#include "lapsprintelement.h"
#include "printengine.h"
#include "printtemplatestore.h"
#include "rentalresultsprintelement.h"
#include "sportresultsprintelement.h"
#include "startinggridprintelement.h"
#include "textprintelement.h"
#include "toptodayprintelement.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGraphicsRectItem>
#include <QGraphicsView>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QVBoxLayout>

PrintConstructor::PrintConstructor(QSettings *store, QWidget *parent)
    : QWidget(parent)
    , renderer(this)
    , settings(store)
{
    // The form must exist before connectSlotsByName runs, because that call looks up child widgets
    // by object name. A slot whose widget is renamed or created later would stay unconnected.
    buildForm();
    renderer.view = gvPrintPreview;
    // Filling the empty template list already changes its current index and so runs
    // on_cbTemplatesList_currentIndexChanged. The flag keeps checkUnsavedChanges from asking to
    // save while the designer is still being set up.
    loading = true;
    QMetaObject::connectSlotsByName(this);
    cbTemplatesList->addItem(QStringLiteral("default"));
    cbDefaultTemplate->addItem(QStringLiteral("default"));
    QStringList groups = settings ? settings->childGroups() : QStringList();
    // The default entry was added above, so it is skipped here to avoid listing it twice.
    for (const QString &g : groups)
        if (g != QLatin1String("default")) {
            cbTemplatesList->addItem(g);
            cbDefaultTemplate->addItem(g);
        }
    if (settings && settings->contains(QStringLiteral("defaultTemplate")))
        startTemplateName = settings->value(QStringLiteral("defaultTemplate")).toString();
    cbTemplatesList->setCurrentText(startTemplateName);
    cbDefaultTemplate->setCurrentText(startTemplateName);
    // A start template that is not in the store is replaced by the built-in layout.
    if (groups.isEmpty() || !groups.contains(startTemplateName))
        loadDefaultTemplate();
    else
        loadTemplate(startTemplateName);
    loading = false;
    if (settings)
        leFooterWebAddress->setText(settings->value(QString::fromLatin1(PrintTemplateStore::keyFooterWebAddress)).toString());
    // The footer address is stored as soon as editing of the field ends, without waiting for the
    // template to be saved.
    connect(leFooterWebAddress, &QLineEdit::editingFinished, this, [this] {
        if (!settings)
            return;
        settings->setValue(QString::fromLatin1(PrintTemplateStore::keyFooterWebAddress), leFooterWebAddress->text().trimmed());
        settings->sync();
    });
    // The geometry link runs both ways: the renderer reports a rectangle to fill the four fields,
    // and a change in a field sends a rectangle back to it.
    connect(&renderer, &PrintRenderer::updateItemGeometry, this, &PrintConstructor::updateItemGeometry);
    connect(this, &PrintConstructor::setItemGeometry, &renderer, &PrintRenderer::setItemGeometry);
    gvPrintPreview->addAction(actionAddTable);
    gvPrintPreview->addAction(actionAddTuneableTable);
}

PrintConstructor::~PrintConstructor()
{
    // The scene is a member and is destroyed before the child widgets, so the view is detached
    // from it first.
    gvPrintPreview->setScene(nullptr);
}

void PrintConstructor::buildForm()
{
    setWindowTitle(tr("PrintConstructor"));
    resize(759, 890);
    setFocusPolicy(Qt::NoFocus);
    // The object name given here is half of the binding: pbAddText is tied to on_pbAddText_clicked
    // by name alone.
    auto button = [this](const QString &name, const QString &text, bool big) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(name);
        if (big) {
            b->setMinimumHeight(32);
            b->setFocusPolicy(Qt::NoFocus);
        }
        return b;
    };
    auto edit = [this](const QString &name) {
        auto *e = new QLineEdit(this);
        e->setObjectName(name);
        return e;
    };
    actionAddTable = new QAction(tr("Добавить таблицу"), this);
    actionAddTable->setObjectName(QStringLiteral("actionAddTable"));
    actionAddTuneableTable = new QAction(tr("Добавить настраиваемую таблицу"), this);
    actionAddTuneableTable->setObjectName(QStringLiteral("actionAddTuneableTable"));

    auto *outer = new QHBoxLayout(this);
    auto *left = new QVBoxLayout;
    auto *pages = new QFrame(this);
    pages->setFrameShape(QFrame::StyledPanel);
    auto *pagesRow = new QHBoxLayout(pages);
    pbPrevPage = button(QStringLiteral("pbPrevPage"), tr("Пред. стр."), false);
    pbNextPage = button(QStringLiteral("pbNextPage"), tr("След. стр."), false);
    pbAddPage = button(QStringLiteral("pbAddPage"), tr("Добавить стр."), false);
    pbRemovePage = button(QStringLiteral("pbRemovePage"), tr("Удалить стр."), false);
    pbPrevPage->setEnabled(false);
    pbNextPage->setEnabled(false);
    pbRemovePage->setEnabled(false);
    for (QPushButton *b : {pbPrevPage, pbNextPage, pbAddPage, pbRemovePage})
        pagesRow->addWidget(b);
    left->addWidget(pages);
    gvPrintPreview = new QGraphicsView(&renderer, this);
    gvPrintPreview->setObjectName(QStringLiteral("gvPrintPreview"));
    gvPrintPreview->setMouseTracking(true);
    // With this policy the view's context menu consists of the actions added to it, which are the
    // two table actions from the constructor.
    gvPrintPreview->setContextMenuPolicy(Qt::ActionsContextMenu);
    gvPrintPreview->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    gvPrintPreview->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    gvPrintPreview->setInteractive(true);
    // Mouse events of a scroll area arrive at its viewport, so the filter has to sit there and not
    // on the view itself.
    gvPrintPreview->viewport()->installEventFilter(this);
    left->addWidget(gvPrintPreview);
    outer->addLayout(left, 1);

    auto *right = new QVBoxLayout;
    cbTemplatesList = new QComboBox(this);
    cbTemplatesList->setObjectName(QStringLiteral("cbTemplatesList"));
    right->addWidget(cbTemplatesList);
    groupBox_3 = new QGroupBox(tr("Расположение листа"), this);
    groupBox_3->setObjectName(QStringLiteral("groupBox_3"));
    auto *orient = new QVBoxLayout(groupBox_3);
    rbPortraitOrientation = new QRadioButton(tr("Вертикально"), groupBox_3);
    rbPortraitOrientation->setObjectName(QStringLiteral("rbPortraitOrientation"));
    rbPortraitOrientation->setChecked(true);
    rbLandscapeOrientation = new QRadioButton(tr("Горизонтально"), groupBox_3);
    rbLandscapeOrientation->setObjectName(QStringLiteral("rbLandscapeOrientation"));
    orient->addWidget(rbPortraitOrientation);
    orient->addWidget(rbLandscapeOrientation);
    right->addWidget(groupBox_3);
    groupBox_4 = new QGroupBox(tr("Размер листа"), this);
    groupBox_4->setObjectName(QStringLiteral("groupBox_4"));
    auto *size = new QHBoxLayout(groupBox_4);
    auto *label6 = new QLabel(tr("Ширина"), groupBox_4);
    label6->setObjectName(QStringLiteral("label_6"));
    auto *label7 = new QLabel(tr("Высота"), groupBox_4);
    label7->setObjectName(QStringLiteral("label_7"));
    leCustomWidth = edit(QStringLiteral("leCustomWidth"));
    leCustomHeight = edit(QStringLiteral("leCustomHeight"));
    size->addWidget(label6);
    size->addWidget(leCustomWidth);
    size->addWidget(label7);
    size->addWidget(leCustomHeight);
    right->addWidget(groupBox_4);
    pbAddText = button(QStringLiteral("pbAddText"), tr("Добавить текст"), true);
    pbAddImage = button(QStringLiteral("pbAddImage"), tr("Добавить рисунок"), true);
    pbRemoveElement = button(QStringLiteral("pbRemoveElement"), tr("Удалить"), true);
    right->addWidget(pbAddText);
    right->addWidget(pbAddImage);
    right->addWidget(pbRemoveElement);
    groupBox = new QGroupBox(tr("Таблица результатов"), this);
    groupBox->setObjectName(QStringLiteral("groupBox"));
    auto *results = new QVBoxLayout(groupBox);
    rbResultsVar1 = new QRadioButton(tr("Вариант 1 (прокат)"), groupBox);
    rbResultsVar1->setObjectName(QStringLiteral("rbResultsVar1"));
    rbResultsVar1->setChecked(true);
    rbResultsVar2 = new QRadioButton(tr("Вариант 2 (спорт)"), groupBox);
    rbResultsVar2->setObjectName(QStringLiteral("rbResultsVar2"));
    cbPrintLaps = new QCheckBox(tr("Покруговка"), groupBox);
    cbPrintLaps->setObjectName(QStringLiteral("cbPrintLaps"));
    // The lap listing goes with the sport table. The rental variant is checked at the start, so
    // the box begins disabled.
    cbPrintLaps->setEnabled(false);
    cbPrintTopTable = new QCheckBox(tr("Рекорды (топ дня)"), groupBox);
    cbPrintTopTable->setObjectName(QStringLiteral("cbPrintTopTable"));
    cbPrintTopTableWeek = new QCheckBox(tr("Рекорды (топ недели)"), groupBox);
    cbPrintTopTableWeek->setObjectName(QStringLiteral("cbPrintTopTableWeek"));
    cbPrintTopTableMonth = new QCheckBox(tr("Рекорды (топ месяца)"), groupBox);
    cbPrintTopTableMonth->setObjectName(QStringLiteral("cbPrintTopTableMonth"));
    for (QWidget *w : std::initializer_list<QWidget *>{rbResultsVar1, rbResultsVar2, cbPrintLaps, cbPrintTopTable,
                                                       cbPrintTopTableWeek, cbPrintTopTableMonth})
        results->addWidget(w);
    right->addWidget(groupBox);
    groupBox_2 = new QGroupBox(tr("Геометрия"), this);
    groupBox_2->setObjectName(QStringLiteral("groupBox_2"));
    auto *geo = new QGridLayout(groupBox_2);
    const QStringList labels{QStringLiteral("X"), QStringLiteral("Y"), tr("Ширина"), tr("Высота")};
    leX = edit(QStringLiteral("leX"));
    leY = edit(QStringLiteral("leY"));
    leWidth = edit(QStringLiteral("leWidth"));
    leHeight = edit(QStringLiteral("leHeight"));
    const QList<QLineEdit *> fields{leX, leY, leWidth, leHeight};
    for (int i = 0; i < 4; ++i) {
        auto *l = new QLabel(labels.at(i), groupBox_2);
        // The first label is called "label" and the others label_2 to label_4.
        l->setObjectName(i == 0 ? QStringLiteral("label") : QStringLiteral("label_%1").arg(i + 1));
        geo->addWidget(l, i, 0);
        geo->addWidget(fields.at(i), i, 1);
    }
    right->addWidget(groupBox_2);
    pbPrint = button(QStringLiteral("pbPrint"), tr("Печать"), true);
    pbSavePrintLayout = button(QStringLiteral("pbSavePrintLayout"), tr("Сохранить"), true);
    right->addWidget(pbPrint);
    right->addWidget(pbSavePrintLayout);
    label_5 = new QLabel(tr("Шаблон по умолчанию"), this);
    label_5->setObjectName(QStringLiteral("label_5"));
    cbDefaultTemplate = new QComboBox(this);
    cbDefaultTemplate->setObjectName(QStringLiteral("cbDefaultTemplate"));
    right->addWidget(label_5);
    right->addWidget(cbDefaultTemplate);
    auto *footerLabel = new QLabel(tr("Сайт в подвале листа"), this);
    footerLabel->setObjectName(QStringLiteral("lFooterWebAddress"));
    leFooterWebAddress = edit(QStringLiteral("leFooterWebAddress"));
    leFooterWebAddress->setPlaceholderText(tr("не печатается"));
    footerLabel->setBuddy(leFooterWebAddress);
    right->addWidget(footerLabel);
    right->addWidget(leFooterWebAddress);
    right->addStretch();
    outer->addLayout(right);
}

// Scales the whole page into the view. The scale does not follow by itself, so this is called
// again after a resize, an orientation change or a template switch.
void PrintConstructor::fitView()
{
    gvPrintPreview->fitInView(renderer.sceneRect(), Qt::KeepAspectRatio);
}

// Shows the page size in whole millimetres, as the page uses hundredths: 21000 gives 210, and
// 21050 gives 210 too because the division is between integers. setText does not emit textEdited,
// so refilling the fields does not set the page size again.
void PrintConstructor::refillSizeFields()
{
    leCustomWidth->setText(QStringLiteral("%1").arg(int(renderer.pageRect.width()) / 100));
    leCustomHeight->setText(QStringLiteral("%1").arg(int(renderer.pageRect.height()) / 100));
}

void PrintConstructor::addElement(AbstractPrintElement *e)
{
    renderer.addElement(e);
    renderer.update();
}

void PrintConstructor::on_pbAddText_clicked() { addElement(new TextPrintElement); }
void PrintConstructor::on_pbAddImage_clicked() { addElement(new ImagePrintElement); }
void PrintConstructor::on_actionAddTable_triggered() { addElement(new CustomTablePrintElement); }
void PrintConstructor::on_actionAddTuneableTable_triggered() { addElement(PrintEngine::createElement(QStringLiteral("tuneable_table"))); }

void PrintConstructor::on_pbRemoveElement_clicked()
{
    // Without a selection the button changes nothing apart from a repaint.
    if (renderer.selectedElement)
        renderer.removeElement(renderer.selectedElement);
    renderer.update();
}

// Takes the pointer by reference and clears it before the element is removed, so that nothing
// running during the removal can reach the element through the tracked member. A null pointer is
// accepted and ignored.
void PrintConstructor::removeTracked(AbstractPrintElement *&tracked)
{
    if (!tracked)
        return;
    AbstractPrintElement *e = tracked;
    tracked = nullptr;
    renderer.removeElement(e);
}

// Switches to the rental table: the sport table and the lap listing go, and a rental table is
// created unless one is already tracked. setChecked does not emit clicked, so unticking the box
// does not run on_cbPrintLaps_clicked and the lap element has to be removed here explicitly.
void PrintConstructor::on_rbResultsVar1_clicked()
{
    cbPrintLaps->setChecked(false);
    cbPrintLaps->setEnabled(false);
    // The sport and laps pointers have their own element types and cannot bind to the
    // AbstractPrintElement reference of removeTracked, so the same clear-then-remove steps are
    // written out.
    if (renderer.sportResultsElement) {
        AbstractPrintElement *e = renderer.sportResultsElement;
        renderer.sportResultsElement = nullptr;
        renderer.removeElement(e);
    }
    if (renderer.lapsElement) {
        AbstractPrintElement *e = renderer.lapsElement;
        renderer.lapsElement = nullptr;
        renderer.removeElement(e);
    }
    if (!renderer.rentalResultsElement) {
        auto *e = new RentalResultsPrintElement;
        renderer.rentalResultsElement = e;
        renderer.addElement(e);
    }
    renderer.update();
}

void PrintConstructor::on_rbResultsVar2_clicked()
{
    cbPrintLaps->setChecked(false);
    cbPrintLaps->setEnabled(true);
    removeTracked(renderer.rentalResultsElement);
    // The check keeps a second click on the variant from adding a second sport table.
    if (!renderer.sportResultsElement) {
        auto *e = new SportResultsPrintElement;
        renderer.sportResultsElement = e;
        renderer.addElement(e);
    }
    renderer.update();
}

void PrintConstructor::on_cbPrintLaps_clicked()
{
    if (!cbPrintLaps->isChecked()) {
        if (renderer.lapsElement) {
            AbstractPrintElement *e = renderer.lapsElement;
            renderer.lapsElement = nullptr;
            renderer.removeElement(e);
        }
    } else if (!renderer.lapsElement) {
        auto *e = new LapsPrintElement;
        renderer.lapsElement = e; // set first: the renderer places it below the results table
        renderer.addElement(e);
    }
    renderer.update();
}

// Brings a records table in line with its check box. The tracked pointer allows one table per
// period: ticking the box with a table present adds nothing, and unticking removes the tracked
// one. An empty period leaves the element's own recordsData as it is.
void PrintConstructor::toggleTop(QCheckBox *box, AbstractPrintElement *&tracked, const QString &period)
{
    if (box->isChecked()) {
        if (tracked)
            return;
        auto *e = new TopTodayPrintElement;
        if (!period.isEmpty())
            e->recordsData = period;
        renderer.addElement(e);
        tracked = e;
    } else {
        removeTracked(tracked);
    }
    renderer.update();
}

void PrintConstructor::on_cbPrintTopTable_clicked() { toggleTop(cbPrintTopTable, renderer.topTodayElement, QString()); }
void PrintConstructor::on_cbPrintTopTableWeek_clicked() { toggleTop(cbPrintTopTableWeek, renderer.topWeekElement, QStringLiteral("week")); }
void PrintConstructor::on_cbPrintTopTableMonth_clicked() { toggleTop(cbPrintTopTableMonth, renderer.topMonthElement, QStringLiteral("month")); }

void PrintConstructor::on_rbPortraitOrientation_clicked()
{
    // Orientation is 0 for portrait and 1 for landscape. The page rectangle changes with it, so
    // the view is fitted and the size fields are refilled afterwards.
    renderer.setOrientation(0);
    fitView();
    refillSizeFields();
}

void PrintConstructor::on_rbLandscapeOrientation_clicked()
{
    renderer.setOrientation(1);
    fitView();
    refillSizeFields();
}

// Runs on typing only, not when refillSizeFields sets the text. The value is read with a decimal
// point and turned into hundredths, so 210 becomes 21000; text that does not parse leaves the page
// as it was.
void PrintConstructor::on_leCustomWidth_textEdited(const QString &arg1)
{
    bool ok = false;
    const double mm = QLocale::c().toDouble(arg1, &ok);
    if (ok)
        renderer.setPageWidth(mm * 100);
}

void PrintConstructor::on_leCustomHeight_textEdited(const QString &arg1)
{
    bool ok = false;
    const double mm = QLocale::c().toDouble(arg1, &ok);
    if (ok)
        renderer.setPageHeight(mm * 100);
}

// The buttons treat the new page as both the current and the last one: back and remove are
// possible, forward is not.
void PrintConstructor::on_pbAddPage_clicked()
{
    renderer.addPage();
    pbPrevPage->setEnabled(true);
    pbRemovePage->setEnabled(true);
    pbNextPage->setEnabled(false);
}

void PrintConstructor::on_pbRemovePage_clicked()
{
    if (QMessageBox::question(this, tr("Подтверждение"), tr("Точно удалить?"), QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    renderer.removePage();
    // Page 0 is the main page and pages 1 to extraPages.size() are the extra ones. With two extra
    // pages, page 1 still has a next page (1 < 2) and page 2 has none. Removal is disabled on page
    // 0.
    const bool notFirst = renderer.currentPage >= 1;
    pbPrevPage->setEnabled(notFirst);
    if (!notFirst)
        pbRemovePage->setEnabled(false);
    pbNextPage->setEnabled(renderer.currentPage < renderer.extraPages.size());
}

void PrintConstructor::on_pbNextPage_clicked()
{
    // The last valid page number equals extraPages.size(), because the main page is not part of
    // that list.
    if (renderer.currentPage >= renderer.extraPages.size())
        return;
    renderer.setPage(renderer.currentPage + 1);
    if (renderer.currentPage >= renderer.extraPages.size())
        pbNextPage->setEnabled(false);
    pbRemovePage->setEnabled(true);
    pbPrevPage->setEnabled(true);
}

void PrintConstructor::on_pbPrevPage_clicked()
{
    if (renderer.currentPage <= 0)
        return;
    renderer.setPage(renderer.currentPage - 1);
    // Back on the main page there is nothing before it, and it may not be removed.
    if (renderer.currentPage == 0) {
        pbPrevPage->setEnabled(false);
        pbRemovePage->setEnabled(false);
    }
    pbNextPage->setEnabled(true);
}

// Shows the rectangle in millimetres with one decimal, so 1234 appears as 12.3. Each text that
// changes fires its textChanged slot, which sends the fields' geometry to the renderer.
void PrintConstructor::updateItemGeometry(QRectF sz)
{
    leX->setText(QString::asprintf("%.1f", sz.x() / 100));
    leY->setText(QString::asprintf("%.1f", sz.y() / 100));
    leWidth->setText(QString::asprintf("%.1f", sz.width() / 100));
    leHeight->setText(QString::asprintf("%.1f", sz.height() / 100));
}

void PrintConstructor::applyGeometryFields()
{
    auto number = [](QLineEdit *e) {
        return e->text().replace(QLatin1Char(','), QLatin1Char('.')).toDouble();
    };
    // All four values go out together whichever field was changed, and in the units of the fields,
    // without the factor of 100 applied here.
    emit setItemGeometry(QRectF(number(leX), number(leY), number(leWidth), number(leHeight)));
}

void PrintConstructor::on_leX_textChanged(const QString &) { applyGeometryFields(); }
void PrintConstructor::on_leY_textChanged(const QString &) { applyGeometryFields(); }
void PrintConstructor::on_leWidth_textChanged(const QString &) { applyGeometryFields(); }
void PrintConstructor::on_leHeight_textChanged(const QString &) { applyGeometryFields(); }

bool PrintConstructor::eventFilter(QObject *watched, QEvent *event)
{
    // A double click on the page reaches the designer: the selected element's setup dialog.
    if (watched == gvPrintPreview->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        mouseDoubleClickEvent(static_cast<QMouseEvent *>(event));
        // Returning true ends the handling here, so the view does not get the double click as
        // well.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void PrintConstructor::mouseDoubleClickEvent(QMouseEvent *event)
{
    Q_UNUSED(event)
    if (renderer.selectedElement) {
        // The element may have changed its content in the dialog, so the scene is repainted once
        // edit returns.
        renderer.selectedElement->edit(nullptr);
        renderer.update();
        update();
    }
}

void PrintConstructor::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitView();
}

void PrintConstructor::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The size the view gets from the layout is known only when the widget is shown, so the fit is
    // repeated here.
    fitView();
}

void PrintConstructor::closeEvent(QCloseEvent *event)
{
    // The operator is asked about unsaved changes, but the widget closes whatever the answer is.
    checkUnsavedChanges();
    QWidget::closeEvent(event);
}

// Points the renderer's tracked member at a loaded element and ticks the matching control.
// setChecked does not run the clicked slots, so no second element is created. Types not named
// here, such as texts and images, stay untracked. With fromResource set, the lap box is ticked
// where needed but not enabled.
void PrintConstructor::trackLoaded(AbstractPrintElement *e, const QString &type, bool fromResource)
{
    if (type == QLatin1String("results_sport")) {
        renderer.sportResultsElement = static_cast<SportResultsPrintElement *>(e);
        if (!fromResource)
            cbPrintLaps->setEnabled(true);
        rbResultsVar2->setChecked(true);
    } else if (type == QLatin1String("laps")) {
        renderer.lapsElement = static_cast<LapsPrintElement *>(e);
        if (!fromResource)
            cbPrintLaps->setEnabled(true);
        cbPrintLaps->setChecked(true);
    } else if (type == QLatin1String("results_rental")) {
        renderer.rentalResultsElement = e;
        rbResultsVar1->setChecked(true);
    } else if (type == QLatin1String("top_today")) {
        renderer.topTodayElement = e;
        cbPrintTopTable->setChecked(true);
    } else if (type == QLatin1String("starting_grid")) {
        renderer.startingGridElement = e;
    }
}

// Adds the elements of the settings group that is open at the time to the renderer's current page,
// so the caller must have set both. Values that are not JSON objects, such as pageLayout, and
// unknown element types are skipped.
void PrintConstructor::loadElements(QSettings *s)
{
    for (const QString &key : PrintTemplateStore::orderedKeys(*s)) {
        const QJsonDocument doc = QJsonDocument::fromJson(s->value(key).toString().toUtf8());
        if (!doc.isObject())
            continue;
        const QString type = doc.object().value(QStringLiteral("itemType")).toString();
        AbstractPrintElement *e = PrintEngine::createElement(type);
        if (!e)
            continue;
        e->fromJson(doc.object());
        renderer.addElement(e);
        trackLoaded(e, type, false);
    }
}

void PrintConstructor::loadTemplate(const QString &name)
{
    renderer.clearTemplate();
    renderer.templateName = name;
    if (!settings)
        return;
    settings->beginGroup(name);
    // The stored size is the portrait one, whatever the orientation. If customWidth is absent, the
    // page is 21000 x 29700, which is A4 in hundredths of a millimetre.
    renderer.setOrientation(settings->value(QStringLiteral("pageLayout"), 0).toInt());
    if (settings->contains(QStringLiteral("customWidth")))
        renderer.setPageSize(QSizeF(settings->value(QStringLiteral("customWidth")).toDouble(),
                                    settings->value(QStringLiteral("customHeight"), 0).toDouble()));
    else
        renderer.setPageSize(QSizeF(21000, 29700));
    refillSizeFields();
    // trackLoaded only ever ticks and enables boxes, so what the previous template left behind is
    // reset before the elements are loaded.
    cbPrintLaps->setChecked(false);
    cbPrintTopTable->setChecked(false);
    cbPrintLaps->setEnabled(false);
    (renderer.orientation ? rbLandscapeOrientation : rbPortraitOrientation)->setChecked(true);
    // The extra pages come first because addPage makes the new page current and loadElements fills
    // the current page. setPage(0) then returns to the main page before its own elements are read
    // from the template's top level.
    for (const QString &group : PrintTemplateStore::orderedGroups(*settings)) {
        settings->beginGroup(group);
        renderer.addPage();
        loadElements(settings);
        settings->endGroup();
    }
    renderer.setPage(0);
    loadElements(settings);
    settings->endGroup();
    pbPrevPage->setEnabled(false);
    pbRemovePage->setEnabled(false);
    pbNextPage->setEnabled(!renderer.extraPages.isEmpty());
}

// Builds the default template from the layout in the program's resources and saves it at once, so
// that it is found in the store from then on. An unreadable layout gives an empty portrait page.
void PrintConstructor::loadDefaultTemplate()
{
    renderer.clearTemplate();
    renderer.templateName = QStringLiteral("default");
    QFile file(QStringLiteral(":/print_constructor/defaultprinttemplate.json"));
    file.open(QIODevice::ReadOnly);
    const QJsonObject layout = QJsonDocument::fromJson(file.readAll()).object();
    renderer.setOrientation(layout.value(QStringLiteral("pageLayout")).toInt(0));
    renderer.setPageSize(QSizeF(21000, 29700));
    cbPrintLaps->setChecked(false);
    cbPrintTopTable->setChecked(false);
    (renderer.orientation ? rbLandscapeOrientation : rbPortraitOrientation)->setChecked(true);
    for (const QJsonValue &v : layout.value(QStringLiteral("items")).toArray()) {
        const QString type = v.toObject().value(QStringLiteral("itemType")).toString();
        AbstractPrintElement *e = PrintEngine::createElement(type);
        if (!e)
            continue;
        e->fromJson(v.toObject());
        renderer.addElement(e);
        trackLoaded(e, type, true);
    }
    saveTemplate(QStringLiteral("default"));
}

void PrintConstructor::saveTemplate(const QString &name)
{
    if (!settings)
        return;
    // A new name goes into both lists. The signals of the template list are blocked while it is
    // added, so that this alone cannot start a template switch in the middle of saving.
    if (!settings->childGroups().contains(name) && name != QLatin1String("default")) {
        cbTemplatesList->blockSignals(true);
        cbTemplatesList->addItem(name);
        cbTemplatesList->blockSignals(false);
        cbDefaultTemplate->addItem(name);
    }
    settings->beginGroup(name);
    // An empty key removes everything in the open group. Without this, elements and pages deleted
    // in the designer would remain in the store and come back at the next load.
    settings->remove(QString());
    settings->setValue(QStringLiteral("pageLayout"), renderer.orientation);
    // The size is written only if it differs from A4; loadTemplate takes a missing customWidth to
    // mean 21000 x 29700.
    if (renderer.portraitRect.width() != 21000 || renderer.portraitRect.height() != 29700) {
        settings->setValue(QStringLiteral("customWidth"), renderer.portraitRect.width());
        settings->setValue(QStringLiteral("customHeight"), renderer.portraitRect.height());
    } else {
        settings->remove(QStringLiteral("customWidth"));
        settings->remove(QStringLiteral("customHeight"));
    }
    const QList<AbstractPrintElement *> first = renderer.pageElements(0);
    for (int i = 0; i < first.size(); ++i)
        first.at(i)->toJson(settings, i);
    for (int k = 0; k < renderer.extraPages.size(); ++k) {
        // Extra pages are numbered from 0 in the store, so designer page 1 is kept in addPage0.
        settings->beginGroup(QStringLiteral("addPage%1").arg(k));
        const QList<AbstractPrintElement *> page = renderer.extraPages.at(k);
        for (int j = 0; j < page.size(); ++j)
            page.at(j)->toJson(settings, j);
        settings->endGroup();
    }
    settings->endGroup();
    settings->sync();
    // If the name is not the current entry, this runs the template switch, which compares and
    // loads from the store. It therefore has to come after the groups are closed and the data is
    // written.
    cbTemplatesList->setCurrentText(name);
}

void PrintConstructor::on_pbSavePrintLayout_clicked()
{
    bool ok = false;
    const QString name = QInputDialog::getText(this, tr("Название шаблона"), tr("Название"), QLineEdit::Normal,
                                               renderer.templateName, &ok,
                                               windowFlags() & ~Qt::WindowContextHelpButtonHint);
    if (!ok || name.isEmpty() || !settings)
        return;
    // A slash would nest store groups: the template would read back as another one.
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))) {
        QMessageBox::warning(this, tr("Название шаблона"), tr("Название шаблона не может содержать \"/\" и \"\\\"."));
        return;
    }
    if (settings->childGroups().contains(name)
        && QMessageBox::question(this, tr("Подтверждение"), tr("Уже есть шаблон с таким названием.\nПерезаписать?"),
                                 QMessageBox::Yes | QMessageBox::No)
            != QMessageBox::Yes)
        return;
    // The new name first: the template switch that saving may run compares against it.
    renderer.templateName = name;
    saveTemplate(name);
}

// Compares a page with the settings group that is open at the time. The three layout keys are
// taken out first so that only element entries are counted. Elements are matched by position, so
// two that have swapped places count as a change, and a stored value that does not parse becomes
// an empty object.
bool PrintConstructor::pageDiffers(const QList<AbstractPrintElement *> &elements)
{
    QStringList keys = PrintTemplateStore::orderedKeys(*settings);
    keys.removeAll(QStringLiteral("pageLayout"));
    keys.removeAll(QStringLiteral("customWidth"));
    keys.removeAll(QStringLiteral("customHeight"));
    if (keys.size() != elements.size())
        return true;
    for (int i = 0; i < keys.size(); ++i) {
        const QJsonObject stored = QJsonDocument::fromJson(settings->value(keys.at(i)).toString().toUtf8()).object();
        // The null settings make toJson yield just the JSON for the comparison.
        if (elements.at(i)->toJson(nullptr, i) != stored)
            return true;
    }
    return false;
}

// Offers to save when the orientation or the elements of a page held by the renderer differ from
// the store. The result tells whether a difference was found, not whether it was saved.
bool PrintConstructor::checkUnsavedChanges()
{
    if (loading || !settings)
        return false;
    settings->beginGroup(renderer.templateName);
    bool differs = settings->value(QStringLiteral("pageLayout"), 0).toInt() != renderer.orientation
        || pageDiffers(renderer.pageElements(0));
    // The search stops at the first difference. Each page group is closed inside the loop, so
    // beginGroup and endGroup stay paired however it ends.
    for (int k = 0; !differs && k < renderer.extraPages.size(); ++k) {
        settings->beginGroup(QStringLiteral("addPage%1").arg(k));
        differs = pageDiffers(renderer.extraPages.at(k));
        settings->endGroup();
    }
    // The group is closed before the question, because saving opens the template's group itself
    // and would otherwise nest it inside this one.
    settings->endGroup();
    if (differs
        && QMessageBox::question(this, tr("Подтверждение"), tr("Сохранить изменения в шаблоне?"),
                                 QMessageBox::Yes | QMessageBox::No)
            == QMessageBox::Yes)
        on_pbSavePrintLayout_clicked();
    return differs;
}

void PrintConstructor::on_cbTemplatesList_currentIndexChanged(const QString &arg1)
{
    // The list already shows the new name, but renderer.templateName still holds the old one until
    // the load below, so the check compares the template being left.
    checkUnsavedChanges();
    if (arg1 == QLatin1String("default") && settings && !settings->childGroups().contains(QStringLiteral("default")))
        loadDefaultTemplate();
    else
        loadTemplate(arg1);
    fitView();
}

void PrintConstructor::pluginSlot(QString moduleName, QString event, QJsonObject jsonData)
{
    Q_UNUSED(moduleName)
    Q_UNUSED(jsonData)
    if (event == QLatin1String("settings_accepted")) {
        // Accepting the settings stores the default template and then loads it, after offering to
        // save what was being edited.
        if (settings)
            settings->setValue(QStringLiteral("defaultTemplate"), cbDefaultTemplate->currentText());
        checkUnsavedChanges();
        loadTemplate(cbDefaultTemplate->currentText());
    } else if (event == QLatin1String("settings_closed")) {
        checkUnsavedChanges();
        // The next opening shows the default template in effect, not a choice left by "Отмена".
        if (settings)
            cbDefaultTemplate->setCurrentText(settings->value(QStringLiteral("defaultTemplate"), startTemplateName).toString());
    }
}

void PrintConstructor::on_pbPrint_clicked()
{
    QString name = QPrinterInfo::defaultPrinterName();
    // A template whose name begins with pos_ goes to the first printer with "POS" in its name, and
    // nothing is printed if there is none. Other templates use the system's default printer.
    if (renderer.templateName.left(4) == QLatin1String("pos_")) {
        name.clear();
        for (const QString &p : QPrinterInfo::availablePrinterNames())
            if (p.contains(QLatin1String("POS"))) {
                name = p;
                break;
            }
        if (name.isEmpty())
            return;
    }
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setPrinterName(name);
    // The orientation is set before the painter begins on the printer, as it applies to the page
    // that begin opens.
    printer.setPageOrientation(renderer.orientation ? QPageLayout::Landscape : QPageLayout::Portrait);
    QPainter painter;
    if (!painter.begin(&printer))
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The frame is hidden for the printout and shown again after it. A failed begin has already
    // returned above, so the frame cannot be left hidden by that path.
    renderer.frameItem->hide();
    renderer.printTime = QDateTime::currentDateTime();
    renderer.updateFooter();
    // The scene is scaled into the printable area in device pixels, starting at its origin, and
    // keeps its proportions if the paper has another shape.
    renderer.render(&painter, QRectF(QPointF(0, 0), printer.pageLayout().paintRectPixels(printer.resolution()).size()),
                    renderer.sceneRect(), Qt::KeepAspectRatio);
    painter.end();
    renderer.frameItem->show();
}
