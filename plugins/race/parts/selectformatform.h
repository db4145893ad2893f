#ifndef SELECTFORMATFORM_H
#define SELECTFORMATFORM_H

#include <QDialog>

namespace Ui {
class SelectFormatForm;
}

// "Pick by scheme": a start position, a count and a step; the builder keeps one instance,
// so the last values are offered again.
class SelectFormatForm : public QDialog
{
    Q_OBJECT
public:
    explicit SelectFormatForm(QWidget *parent = nullptr);
    ~SelectFormatForm() override;

    int startPosition = 1;
    int count = 10;
    int step = 1;

public slots:
    void accept() override;

private:
    Ui::SelectFormatForm *ui;
};

#endif // SELECTFORMATFORM_H
