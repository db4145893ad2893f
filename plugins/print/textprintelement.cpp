/*
 * Prints a rich text block. paint fills the placeholders in textValue, loads the result as HTML
 * into a PrintTextDocument, lays it out at a reduced scale and draws it clipped to the item. The
 * document class holds back pictures from outside the application's resources at two points:
 * loadResource does not fetch them, and dropForeignImages takes their characters out of the text.
 * The latter has to run after setHtml, which creates those characters, and before the drawing.
 */
#include "textprintelement.h"

#include "printtextsetupdialog.h"

#include <QAbstractTextDocumentLayout>
#include <QDateTime>
#include <QJsonArray>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextOption>
#include <QUrl>
#include <QVariant>

QVariant PrintTextDocument::loadResource(int type, const QUrl &name)
{
    const bool ownResource = name.scheme() == QLatin1String("qrc")
        || (name.scheme().isEmpty() && name.path().startsWith(QLatin1String(":/")));
    if (!ownResource)
        return QVariant();
    return QTextDocument::loadResource(type, name);
}

void PrintTextDocument::dropForeignImages()
{
    // A missing picture would still print the style's "broken image" icon, so the image
    // characters themselves go.
    QList<QPair<int, int>> spans;
    for (QTextBlock block = begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.charFormat().isImageFormat())
                continue;
            const QUrl url(fragment.charFormat().toImageFormat().name());
            const bool own = url.scheme() == QLatin1String("qrc")
                || (url.scheme().isEmpty() && url.path().startsWith(QLatin1String(":/")));
            if (!own)
                spans.append({fragment.position(), fragment.length()});
        }
    // The spans were collected first and are removed from the last to the first, since a removal
    // shifts everything behind it. With spans at 5 and 9, taking out 9 leaves 5 valid.
    for (int i = spans.size() - 1; i >= 0; --i) {
        QTextCursor cursor(this);
        cursor.setPosition(spans.at(i).first);
        cursor.setPosition(spans.at(i).first + spans.at(i).second, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
}

TextPrintElement::TextPrintElement()
{
    itemType = QStringLiteral("text");
}

QJsonObject TextPrintElement::toJson(QSettings *settings, int index)
{
    itemJson.insert(QStringLiteral("isBold"), isBold);
    itemJson.insert(QStringLiteral("isItalic"), isItalic);
    itemJson.insert(QStringLiteral("isUnderlined"), isUnderlined);
    itemJson.insert(QStringLiteral("fontName"), fontName);
    itemJson.insert(QStringLiteral("textValue"), textValue);
    itemJson.insert(QStringLiteral("fontSize"), fontSize);
    itemJson.insert(QStringLiteral("textAlign"), textAlign);
    return AbstractPrintElement::toJson(settings, index);
}

void TextPrintElement::fromJson(const QJsonObject &json)
{
    isBold = json.value(QStringLiteral("isBold")).toBool(false);
    isItalic = json.value(QStringLiteral("isItalic")).toBool(false);
    isUnderlined = json.value(QStringLiteral("isUnderlined")).toBool(false);
    fontName = json.value(QStringLiteral("fontName")).toString();
    textValue = json.value(QStringLiteral("textValue")).toString();
    fontSize = json.value(QStringLiteral("fontSize")).toDouble(0);
    textAlign = json.value(QStringLiteral("textAlign")).toInt(0);
    AbstractPrintElement::fromJson(json);
}

void TextPrintElement::fillPlaceholders()
{
    const QJsonObject params = jobData.value(QStringLiteral("printParams")).toObject();
    for (auto it = params.begin(); it != params.end(); ++it)
        textValue.replace(QStringLiteral("%") + it.key(), it.value().toVariant().toString(), Qt::CaseSensitive);
    // In design mode the marker stays in the text, so the template shows where the comments will
    // go.
    if (!designMode && textValue.contains(QLatin1String("%_COMMENTS"))) {
        QString comments;
        const QJsonArray list = jobData.value(QStringLiteral("runComments")).toArray();
        for (const QJsonValue &v : list) {
            const QJsonObject c = v.toObject();
            // JSON numbers are doubles, so the seconds are made whole before they become a local
            // time such as 14:05:09.
            const qint64 secs = static_cast<qint64>(c.value(QStringLiteral("commentTime")).toDouble(0));
            comments += QDateTime::fromSecsSinceEpoch(secs).toString(QStringLiteral("hh:mm:ss "));
            comments += c.value(QStringLiteral("commentText")).toString();
            // paint reads the text as HTML, where a plain newline would count as a space.
            comments += QStringLiteral("<br>");
        }
        textValue.replace(QStringLiteral("%_COMMENTS"), comments);
    }
}

void TextPrintElement::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(Qt::black);

    // Glyphs are laid out at a small pixel size and scaled up, so they come out fontSize high.
    const double size = usableFontSize(fontSize, 500);
    // A size of 500 gives t = 20 and a layout font of 25 pixels, and 25 * 20 is 500 again on
    // paper. A size of 0 would make t 0 and break the divisions below, so usableFontSize must
    // return more than 0.
    const double t = size / 25.0;
    QFont font(fontName, -1);
    font.setPixelSize(qMax(1, int(size / t)));

    fillPlaceholders();

    PrintTextDocument doc;
    QTextOption opt = doc.defaultTextOption();
    opt.setAlignment(Qt::Alignment(textAlign));
    doc.setDefaultTextOption(opt);
    doc.setDefaultFont(font);
    doc.setHtml(textValue);
    doc.dropForeignImages();
    doc.setTextWidth(itemRect.width() / t);

    painter->scale(t, t);
    // The painter is already scaled, so the item's corner is divided by t: a left edge of 2000 at
    // t = 20 moves by 100 units, which come out as 2000.
    painter->translate(itemRect.left() / t, itemRect.top() / t);
    const QRectF clip(0, 0, itemRect.width() / t, itemRect.height() / t);
    painter->setClipRect(clip);
    QAbstractTextDocumentLayout::PaintContext ctx;
    ctx.clip = clip;
    // Text without a colour of its own takes this one, whatever the screen palette is.
    ctx.palette.setColor(QPalette::Text, Qt::black);
    doc.documentLayout()->draw(painter, ctx);
    painter->restore();
    AbstractPrintElement::paint(painter, option, widget);
}

void TextPrintElement::edit(QWidget *parent)
{
    Q_UNUSED(parent)
    PrintTextSetupDialog dialog;
    dialog.setValues(textValue, fontName, fontSize, textAlign, isBold, isItalic, isUnderlined);
    if (dialog.exec() != QDialog::Accepted)
        return;
    textValue = dialog.richText();
    empty = textValue.isEmpty();
    fontName = dialog.fontFamily();
    isBold = dialog.boldChecked();
    isItalic = dialog.italicChecked();
    isUnderlined = dialog.underlineChecked();
    const double size = dialog.fontSizeValue();
    // A size outside this range is dropped and the former one stays.
    if (size >= 100 && size < 30000)
        fontSize = size;
    textAlign = dialog.alignment();
    update();
}
