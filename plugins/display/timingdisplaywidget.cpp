/*
 * Shows one web page in a frameless window without a context menu; both the constructor and
 * setLinkUrl load through loadLink, which falls back to the embedded page when the link is empty.
 */
#include "timingdisplaywidget.h"

#include "ui_timingdisplaywidget.h"

TimingDisplayWidget::TimingDisplayWidget(const QString &link, QWidget *parent)
    : QWebEngineView(parent)
    , ui(new Ui::TimingDisplayWidget)
{
    ui->setupUi(this);
    setStyleSheet(QStringLiteral("background:black;color:white;"));
    page()->setBackgroundColor(Qt::transparent);
    linkUrl = link;
    loadLink();
    setContextMenuPolicy(Qt::NoContextMenu);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
}

TimingDisplayWidget::~TimingDisplayWidget()
{
    delete ui;
}

void TimingDisplayWidget::loadLink()
{
    // Tolerant mode lets Qt correct small errors in a typed address, such as a stray space.
    load(linkUrl.isEmpty() ? QUrl(embeddedPage()) : QUrl(linkUrl, QUrl::TolerantMode));
}

void TimingDisplayWidget::setLinkUrl(const QString &link)
{
    linkUrl = link;
    // Loads even when the link is unchanged, so this also serves as a reload.
    loadLink();
}
