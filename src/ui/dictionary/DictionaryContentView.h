#pragma once

#include "ui/dictionary/DictionaryPageModel.h"

#include <QList>
#include <QWidget>
#include <optional>

class AddReplacementSheet;
class AddSpellingSheet;
class Clock;
class DictionaryEntryRow;
class FileChooser;
class QAbstractButton;
class QButtonGroup;
class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class UserDictionary;

// The main window's dictionary page: the replacements and spellings with their counts, the two add
// sheets, a switch and a trash button per entry, and the export and import of the dictionary file.
// It follows the dictionary, so a change made elsewhere (an import, an accepted correction, a setup
// backup) shows in its counts and rows at once.
class DictionaryContentView : public QWidget
{
    Q_OBJECT
public:
    struct Dependencies
    {
        UserDictionary& dictionary;
        FileChooser& files;
        Clock& clock;
    };
    // The program's shared dictionary, file dialogs and clock; nothing before the dictionary exists.
    static std::optional<Dependencies> sharedServices();

    explicit DictionaryContentView(Dependencies dependencies, QWidget* parent = nullptr);

    DictionaryPageModel& model() { return *m_model; }
    QPushButton* importButton() const { return m_import; }
    QPushButton* exportButton() const { return m_export; }
    // Why the last import or export failed; hidden while there is nothing to say.
    QLabel* fileMessage() const { return m_fileMessage; }
    QAbstractButton* tabButton(DictionaryPageModel::Tab tab) const;
    QPushButton* addButton(DictionaryPageModel::Tab tab) const { return part(tab).add; }
    QLabel* countTitle(DictionaryPageModel::Tab tab) const { return part(tab).countTitle; }
    // The tab's empty-state block; null while its list has entries.
    QWidget* emptyState(DictionaryPageModel::Tab tab) const { return part(tab).emptyState; }
    QList<DictionaryEntryRow*> rows(DictionaryPageModel::Tab tab) const { return part(tab).rows; }
    // A tab's header and list, shown while the tab is selected.
    QWidget* tabContent(DictionaryPageModel::Tab tab) const { return part(tab).content; }
    AddReplacementSheet* replacementSheet() const { return m_replacementSheet; }
    AddSpellingSheet* spellingSheet() const { return m_spellingSheet; }

    void exportDictionaryFile();
    void importDictionaryFile();

protected:
    void changeEvent(QEvent* event) override;

private:
    struct TabPart
    {
        QWidget* content = nullptr;
        QLabel* countTitle = nullptr;
        QPushButton* add = nullptr;
        QVBoxLayout* list = nullptr;
        QWidget* emptyState = nullptr;
        QList<DictionaryEntryRow*> rows;
    };

    const TabPart& part(DictionaryPageModel::Tab tab) const
    {
        return tab == DictionaryPageModel::Tab::replacements ? m_replacements : m_spellings;
    }
    TabPart& part(DictionaryPageModel::Tab tab)
    {
        return tab == DictionaryPageModel::Tab::replacements ? m_replacements : m_spellings;
    }
    QWidget* makeTab(DictionaryPageModel::Tab tab);
    QWidget* makeEmptyState(DictionaryPageModel::Tab tab, QWidget* parent);
    void showList(DictionaryPageModel::Tab tab);
    template <typename Entry>
    void placeRows(TabPart& tabPart, const QList<Entry>& entries, void (DictionaryPageModel::*toggle)(const QUuid&),
        void (DictionaryPageModel::*remove)(const QUuid&));
    void dropListWidgets(TabPart& tabPart, const QList<QWidget*>& widgets);
    void restoreFocus(const TabPart& tabPart, const QUuid& id, bool onSwitch, qsizetype formerIndex);
    void showSelectedTab();
    void showFileMessage();
    void applySecondaryColour();

    Dependencies m_deps;
    DictionaryPageModel* m_model = nullptr;
    QPushButton* m_import = nullptr;
    QPushButton* m_export = nullptr;
    QLabel* m_subtitle = nullptr;
    QWidget* m_fileBanner = nullptr;
    QLabel* m_fileMessage = nullptr;
    QButtonGroup* m_tabs = nullptr;
    QStackedWidget* m_stack = nullptr;
    TabPart m_replacements;
    TabPart m_spellings;
    AddReplacementSheet* m_replacementSheet = nullptr;
    AddSpellingSheet* m_spellingSheet = nullptr;
};
