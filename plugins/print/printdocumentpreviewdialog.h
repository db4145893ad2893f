#ifndef PRINTDOCUMENTPREVIEWDIALOG_H
#define PRINTDOCUMENTPREVIEWDIALOG_H

#include "printpreviewdialog.h"

// Preview of "print_document" jobs; its exports use the race name and the "race_results" table.
class PrintDocumentPreviewDialog : public PrintPreviewDialog
{
public:
    explicit PrintDocumentPreviewDialog(QSettings *settings, QWidget *parent = nullptr);

    void on_pbSaveXLS_clicked() override;
    void on_pbSavePdf_clicked() override;

    // "_RACENAME" without its tags.
    QString raceName() const;
};

#endif // PRINTDOCUMENTPREVIEWDIALOG_H
