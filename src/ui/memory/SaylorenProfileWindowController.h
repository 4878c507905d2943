#pragma once

#include "ui/memory/SaylorenProfileShareView.h"

#include <QObject>
#include <memory>

class SaylorenProfileView;

// The "Sayloren Profile" window and its page, made once and kept: closing only hides the window.
// Showing and raising it is the caller's business.
class SaylorenProfileWindowController : public QObject
{
    Q_OBJECT
public:
    static inline const QString kWindowTitle = QStringLiteral("Sayloren Profile");

    explicit SaylorenProfileWindowController(
        SaylorenProfileShareView::Dependencies dependencies, QObject* parent = nullptr);
    ~SaylorenProfileWindowController() override;

    QWidget* window() const { return m_window.get(); }
    SaylorenProfileView* page() const { return m_page; }

private:
    std::unique_ptr<QWidget> m_window;
    SaylorenProfileView* m_page = nullptr;
};
