#ifndef TEXTPRINTELEMENT_H
#define TEXTPRINTELEMENT_H

#include "abstractprintelement.h"

#include <QTextDocument>

// A text document that loads only the plug-in's own resources: placeholder values come from
// outside (client names from cash desks and the online service), and an <img> in one must not
// make the printout read a local file.
class PrintTextDocument : public QTextDocument
{
public:
    using QTextDocument::QTextDocument;

    // Removes every picture that is not one of the plug-in's resources.
    void dropForeignImages();

protected:
    QVariant loadResource(int type, const QUrl &name) override;
};

// Rich text with "%KEY" placeholders filled from the job's "printParams".
class TextPrintElement : public AbstractPrintElement
{
public:
    TextPrintElement();

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget = nullptr) override;
    void edit(QWidget *parent) override;
    QJsonObject toJson(QSettings *settings, int index) override;
    void fromJson(const QJsonObject &json) override;

    // Replaces the placeholders in textValue itself (they are consumed by the first painting).
    void fillPlaceholders();

    bool isBold = false;
    bool isItalic = false;
    bool isUnderlined = false;
    QString fontName = QStringLiteral("Tahoma");
    QString textValue;
    double fontSize = 500;
    int textAlign = 8;
};

#endif // TEXTPRINTELEMENT_H
