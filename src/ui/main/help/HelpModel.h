#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

class AppSettings;
class ModelManager;
class PermissionsManager;
class SystemInfo;

// One built-in question and its answer.
struct FaqItem
{
    QString question;
    QString answer;
    bool operator==(const FaqItem&) const = default;
};

// What the help page shows and does, apart from its widgets: the link cards, the questions with the
// one open answer, and the support mail with its system report.
class HelpModel
{
public:
    // A link card to one page of the product's site.
    struct Resource
    {
        QString title;
        QString description;
        // A symbol name of SymbolIcon.
        QString icon;
        // The address opened on click.
        QString url;
        bool operator==(const Resource&) const = default;
    };

    // The facts of this computer and of the program a support mail reports, read at one moment.
    struct SystemFacts
    {
        QString processor;
        // Logical processors; 0 when unknown.
        int processorCount = 0;
        qint64 physicalMemory = 0;
        QString architecture;
        QString operatingSystem;
        QString appVersion;
        bool microphoneGranted = false;
        bool accessibilityGranted = false;
        // Absent when no model is chosen.
        std::optional<QString> defaultModel;
        QStringList installedModels;
        bool smartCapitalization = false;
        bool insertSpaceAfterText = false;
    };

    // Where the facts are read from.
    struct Sources
    {
        PermissionsManager& permissions;
        AppSettings& settings;
        ModelManager& models;
        SystemInfo& systemInfo;
    };

    explicit HelpModel(QList<FaqItem> faqs = defaultFaqs());

    static QList<Resource> resources();
    static QList<FaqItem> defaultFaqs();

    const QList<FaqItem>& faqs() const { return m_faqs; }
    // The question whose answer is open; none at first.
    std::optional<int> expandedFaq() const { return m_expandedFaq; }
    bool isExpanded(int index) const { return m_expandedFaq == index; }
    // Opens the answer at `index`, closing any other; closes it when it is the open one.
    void toggleFaq(int index);

    // `address` as a web address; an invalid one when it does not parse. The text is taken as it
    // is encoded, so nothing of it is encoded again or decoded on its way to the browser.
    static QUrl resourceUrl(const QString& address);

    static SystemFacts currentFacts(const Sources& sources);
    // The mail body: a line to write above, then the facts, without a final line feed.
    static QString supportReport(const SystemFacts& facts);
    // Memory as "16.0 GB" counts it: bytes over 2^30, one decimal.
    static QString formatMemory(qint64 bytes);
    // A new mail to support with `report` as its body. Only the unreserved characters of the body
    // stay as they are, so text from outside (a model's name) cannot end the body or add fields.
    static QUrl supportMailUrl(const QString& report);

private:
    QList<FaqItem> m_faqs;
    std::optional<int> m_expandedFaq;
};
