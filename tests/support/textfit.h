#ifndef TEXTFIT_H
#define TEXTFIT_H

#include <QSize>
#include <QString>
#include <QStringList>
#include <QTranslator>

class QWidget;

// Whether a form shows its whole texts on the operator's smallest screen.
namespace TextFit {

// The smallest screen the program is used on.
inline QSize screenSize() { return QSize(1366, 768); }

// Lays the window out as it opens on that screen: its own size, no larger than the screen and no
// smaller than its layout allows, then shown (offscreen) so every layout has run.
void showOnScreen(QWidget *window, const QSize &screen = screenSize());

// Every visible text in the tree under root that is narrower than it needs: labels, buttons,
// check and radio boxes, group box titles, tabs and header sections. Each entry names the
// widget, its text and the widths, e.g. "lStartNumber (QLabel) \"Старт номер\": 61 < 78".
QStringList cutTexts(const QWidget *root);

// Every visible text under root (labels, buttons, group boxes, tabs, column titles, menus of
// the window's menu bar) that holds a Cyrillic letter, except those containing one of data:
// in the English interface these are texts left untranslated.
QStringList untranslatedTexts(const QWidget *root, const QStringList &data = {});

// The rows "ru" and "en" of a column "language" for a test's _data() function.
void addLanguageRows();

// One entry per line, for QVERIFY2.
QByteArray report(const QStringList &cut);

// The interface language for one scope: "ru" is the source language and installs nothing,
// "en" installs the English translation from the built program's translations folder.
// Build forms after it: they take their texts when made.
class Language
{
public:
    explicit Language(const QString &code);
    ~Language();
    Language(const Language &) = delete;
    Language &operator=(const Language &) = delete;

    bool ok() const { return m_ok; }

private:
    QTranslator m_translator;
    bool m_installed = false;
    bool m_ok = false;
};

// Keeps a picture of the widget under build/screenshots/<name>.png.
bool saveScreenshot(QWidget *widget, const QString &name);

} // namespace TextFit

#endif // TEXTFIT_H
