#pragma once

#include "ui/main/help/HelpModel.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class AppSettings;
class FaqRow;
class ModelManager;
class PermissionsManager;
class QLabel;
class QPushButton;
class QScrollArea;
class ResourceCard;
class SystemInfo;
class UrlOpener;

// The Help page: link cards to the product's site, the built-in questions with one answer open at a
// time, and a button that starts a mail to support with a report of this computer and the program's
// settings. It stores nothing and changes no setting.
class HelpFeedbackView : public QWidget
{
    Q_OBJECT
public:
    struct Dependencies
    {
        PermissionsManager& permissions;
        AppSettings& settings;
        ModelManager& models;
        SystemInfo& systemInfo;
        UrlOpener& urlOpener;
    };

    // The process's services, once the model manager is registered.
    static std::optional<Dependencies> sharedServices();

    explicit HelpFeedbackView(Dependencies dependencies, QWidget* parent = nullptr);

    const HelpModel& model() const { return m_model; }
    // Opens the answer at `index`, closing the one open before; closes it when it was open.
    void toggleFaq(int index);
    // Reads the report's facts now and hands the mail to the desktop's mail application; when none
    // takes it, the page says so and shows the address to write to.
    void contactSupport();

    QScrollArea* scrollArea() const { return m_scroll; }
    const QList<ResourceCard*>& resourceCards() const { return m_cards; }
    const QList<FaqRow*>& faqRows() const { return m_rows; }
    QPushButton* contactButton() const { return m_contact; }
    // Shown after a mail could not be handed over.
    QWidget* mailFailureNote() const { return m_failureNote; }
    QLabel* supportAddressLabel() const { return m_address; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void showSecondary(QLabel* label);
    void showContactIcon();

    Dependencies m_deps;
    HelpModel m_model;
    QScrollArea* m_scroll = nullptr;
    QList<ResourceCard*> m_cards;
    QList<FaqRow*> m_rows;
    QPushButton* m_contact = nullptr;
    QWidget* m_failureNote = nullptr;
    QLabel* m_address = nullptr;
    QList<QPointer<QLabel>> m_secondaryLabels;
};
