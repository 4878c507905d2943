#pragma once

#include "ui/main/share/ShareCardControls.h"

#include <QMenu>
#include <QPointer>
#include <QWidget>

class CardImageExport;
class FileChooser;
class QBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class ShareToast;
class SharePicker;

// What every card share page has: a title over the "Customize Card" controls beside a live preview,
// and under the preview the toast or the footnote. The page puts its card in and says what its
// controls do; copy, save, share and the toast follow the card's image export.
class CardSharePage : public QWidget
{
    Q_OBJECT
public:
    QScrollArea* scrollArea() const { return m_scroll; }
    ShareCardControls* controls() const { return m_controls; }
    QList<ThemeRow*> themeRows() const { return m_controls->themeRows(); }
    QPushButton* copyButton() const { return m_controls->copyButton(); }
    QPushButton* saveButton() const { return m_controls->saveButton(); }
    QPushButton* shareButton() const { return m_controls->shareButton(); }
    QPushButton* postButton() const { return m_controls->postButton(); }
    // The toast while it is shown or fading; the footnote otherwise.
    ShareToast* toast() const { return m_toast; }
    QLabel* footnote() const { return m_footnote; }
    // The share menu while it is open.
    QMenu* shareMenu() const { return m_shareMenu; }

protected:
    struct Texts
    {
        QString title;
        QString subtitle;
        QString footnote;
    };
    struct Arrangement
    {
        Qt::ScrollBarPolicy verticalScrollBar = Qt::ScrollBarAsNeeded;
        // The controls and the preview keep their own heights at the top of the row.
        bool alignTop = false;
        bool wrapFootnote = false;
    };

    CardSharePage(const Texts& texts, Arrangement arrangement, FileChooser& fileChooser, SharePicker& sharePicker,
        QWidget* parent);
    ~CardSharePage() override;

    // Shows `card` in the preview and hands copy, save and share to `cardExport`; called once, by the
    // page's constructor.
    void attachCard(QWidget* card, CardImageExport& cardExport);

    void changeEvent(QEvent* event) override;

private:
    void updateButtons();
    void updateToast();
    void showShareMenu();
    void applySecondaryColours();

    FileChooser& m_fileChooser;
    SharePicker& m_sharePicker;
    CardImageExport* m_export = nullptr;
    QScrollArea* m_scroll = nullptr;
    ShareCardControls* m_controls = nullptr;
    QBoxLayout* m_preview = nullptr;
    ShareToast* m_toast = nullptr;
    QLabel* m_footnote = nullptr;
    QList<QLabel*> m_secondaryLabels;
    QPointer<QMenu> m_shareMenu;
};
