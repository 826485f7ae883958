#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <memory>

class QPushButton;
class QTextBrowser;
namespace Ui {
class About;
}

// The About window: name and icon, the version text that shows the build
// number when clicked (and the version again on the next click), the
// product's web link, the acknowledgements sheet and the help button.
class AboutController : public QDialog
{
    Q_OBJECT
public:
    explicit AboutController(QWidget *parent = nullptr);
    ~AboutController() override;

    static QString versionText();
    static QString buildText();

    QPushButton *versionButton() const;
    QPushButton *acknowledgementsButton() const;
    QPushButton *helpSupportButton() const;
    QWidget *acknowledgementsWindow() const { return acknowledgementsWindow_; }
    QPushButton *acknowledgementsWindowOkButton() const { return acknowledgementsWindowOkButton_; }
    QTextBrowser *acknowledgementsTextView() const { return acknowledgementsTextView_; }
    QString urlText() const;
    bool isShowingBuildNumber() const { return isShowingBuildNumber_; }

    void buttonClicked(QObject *sender);
    void showVersionNumber();
    void showBuildNumber();

private:
    void awakeFromNib();
    void windowDidLoad();

    std::unique_ptr<Ui::About> ui_;
    QDialog *acknowledgementsWindow_ = nullptr;
    QTextBrowser *acknowledgementsTextView_ = nullptr;
    QPushButton *acknowledgementsWindowOkButton_ = nullptr;
    bool isShowingBuildNumber_ = false;
};
