#ifndef SETTINGSDIALOG_H
#define SETTINGSDIALOG_H

#include <QDialog>

namespace Ui {
class SettingsDialog;
}

// One dialog for every plug-in's settings page. When it ends each page is told how
// ("settings_accepted" after OK, "settings_closed" always) and given back to its plug-in.
class SettingsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit SettingsDialog(QWidget *parent = nullptr);
    ~SettingsDialog() override;

    // Adds a page in its order: among the others by order (a plug-in's file name, in which
    // the host loads them), or after them all when order is empty.
    void addPage(QWidget *page, const QString &caption, const QString &order = QString());
    int pageCount() const;
    QWidget *page(int index) const;
    // Tells every page it is closed (and accepted first when asked) and gives it back.
    void releasePages(bool accepted);
    static void tell(QWidget *page, const QString &event);

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private slots:
    void on_pushButton_clicked();
    void on_pushButton_2_clicked();
    void on_SettingsDialog_finished(int result);

private:
    Ui::SettingsDialog *ui;
};

#endif // SETTINGSDIALOG_H
