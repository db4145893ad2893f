#ifndef PRINTTEMPLATESTORE_H
#define PRINTTEMPLATESTORE_H

#include <QJsonObject>
#include <QString>
#include <QStringList>

class QSettings;

// Layout of the print template store: one group per template, "item<N>" keys for the first
// page's elements, "addPage<N>" sub-groups for the further pages.
namespace PrintTemplateStore {

inline const char *organization() { return "ru.marvot42"; }
inline const char *application() { return "print_plugin"; }

extern const char *const keyDefaultTemplate;
extern const char *const keyPageLayout;
extern const char *const keyCustomWidth;
extern const char *const keyCustomHeight;
// The web address printed after the product name in every sheet's footer; empty prints none.
extern const char *const keyFooterWebAddress;

// Keys of the current group in the order of their numbers ("item2" before "item10"); keys
// without a number follow in name order. Name order would shuffle pages and stacking past ten.
QStringList orderedKeys(const QSettings &settings);
QStringList orderedGroups(const QSettings &settings);

// "default" first, then every other template group in name order.
QStringList templateNames(QSettings &settings);

// Writes "stats", "startinggrid" and "race_results" when they are missing.
void writeBuiltInTemplates(QSettings &settings);

// Name a job prints with: its own, else the store's "defaultTemplate", else "default".
QString effectiveTemplateName(QSettings &settings, const QString &requested);

} // namespace PrintTemplateStore

#endif // PRINTTEMPLATESTORE_H
