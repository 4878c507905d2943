#pragma once

#include "app/delegate/NavigationTargets.h"
#include "ui/common/PaintedButton.h"

#include <QAbstractButton>
#include <QList>
#include <QWidget>
#include <functional>
#include <optional>

class AppSettings;
class AppState;
class ElidedLabel;
class ModelManager;
class ModernSidebarItem;
class QLabel;
class QScrollArea;

// The Quick Record button at the foot of the sidebar: a painted rounded label, "Stop" on red while
// recording and "Quick Record" on blue otherwise; a click runs the dictation toggle once.
class QuickRecordButton : public PaintedButton
{
    Q_OBJECT
public:
    explicit QuickRecordButton(QWidget* parent = nullptr);

    QString symbol() const { return m_symbol; }
    QColor background() const { return m_background; }
    void setLook(const QString& symbol, const QString& text, const QColor& background);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    QColor m_background;
};

// The main window's left column: the product's name and icon, a status card with the speech model
// and the AI enhancement in force, the list of pages, and the Quick Record button above the version. The page shown
// belongs to the main window; the sidebar marks it and reports the row chosen.
class SidebarView : public QWidget
{
    Q_OBJECT
public:
    struct Dependencies
    {
        AppState& appState;
        // None before the models are set up: the line then names the system speech.
        ModelManager* modelManager = nullptr;
        std::function<void()> toggleDictation;
        QString appVersion;
        // None: no line about AI enhancement.
        AppSettings* settings = nullptr;
    };

    SidebarView(Dependencies dependencies, NavigationItem selectedView, QWidget* parent = nullptr);

    NavigationItem selectedView() const { return m_selectedView; }
    // Marks `item`'s row; the main window calls it for every change of its page.
    void setSelectedView(NavigationItem item);
    std::optional<NavigationItem> hoveredItem() const { return m_hoveredItem; }

    ModernSidebarItem* row(NavigationItem item) const;
    QuickRecordButton* quickRecordButton() const { return m_quickRecord; }
    QString modelLineText() const;
    QString modelLineSymbol() const { return m_modelSymbol; }
    QString rewriteLineText() const;

signals:
    // A row was clicked (or activated from the keyboard).
    void pageChosen(NavigationItem item);

protected:
    void changeEvent(QEvent* event) override;

private:
    void colourSecondaryLines();
    void setHoveredItem(std::optional<NavigationItem> item);
    void updateModelLine();
    void updateRewriteLine();
    void updateQuickRecord();
    void updateSymbols();

    Dependencies m_deps;
    NavigationItem m_selectedView;
    std::optional<NavigationItem> m_hoveredItem;
    QList<ModernSidebarItem*> m_rows;
    // The lines drawn in the secondary colour: the tagline, the status card's, the list's heading
    // and the version.
    QList<QWidget*> m_secondaryLines;
    QScrollArea* m_scroll = nullptr;
    QLabel* m_readyIcon = nullptr;
    QLabel* m_modelIcon = nullptr;
    ElidedLabel* m_modelText = nullptr;
    QString m_modelSymbol;
    QLabel* m_rewriteIcon = nullptr;
    ElidedLabel* m_rewriteText = nullptr;
    QString m_rewriteSymbol;
    QuickRecordButton* m_quickRecord = nullptr;
};
