#pragma once

#include "app/delegate/NavigationTargets.h"
#include "ui/main/home/HomeContentView.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class NotificationCenter;
class QVariantAnimation;

// The main window's page area: exactly the page of `selectedView`, made afresh each time it is
// shown, so a page's own state (a search typed, a row expanded) ends when another page is chosen.
class DetailView : public QWidget
{
    Q_OBJECT
public:
    // Without `home` (before the services exist) the home page is a placeholder.
    DetailView(NotificationCenter& notifications, std::optional<HomeContentView::Dependencies> home,
        NavigationItem selectedView, QWidget* parent = nullptr);
    ~DetailView() override;

    NavigationItem selectedView() const { return m_selectedView; }
    // Shows `item`'s page; `crossFade` lets the old page fade out over the new one. The page
    // already shown stays as it is.
    void setSelectedView(NavigationItem item, bool crossFade);
    QWidget* page() const { return m_page; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* makePage(NavigationItem item);
    void showPage(NavigationItem item);

    NotificationCenter& m_notifications;
    std::optional<HomeContentView::Dependencies> m_home;
    NavigationItem m_selectedView;
    QWidget* m_page = nullptr;
    // The outgoing page's picture while it fades out.
    QPointer<QWidget> m_fading;
    QVariantAnimation* m_fade = nullptr;
};
