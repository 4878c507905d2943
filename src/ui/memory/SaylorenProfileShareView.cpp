/*
 * Joins the share page's controls to the profile model and the card preview. A theme click goes to
 * the model, and when the model reports a changed card, the page passes the new inputs to the
 * preview and marks the selected theme. The model also supplies the export that is attached with
 * the card, and it is told the page's font at the start and after each font change.
 */
#include "ui/memory/SaylorenProfileShareView.h"

#include "platform/Pasteboard.h"
#include "platform/SharePicker.h"
#include "platform/UrlOpener.h"
#include "services/memory/SaylorenMemoryManager.h"
#include "services/notices/ErrorLogger.h"
#include "services/text/CorrectionLearner.h"
#include "ui/common/FileChooser.h"
#include "ui/memory/SaylorenProfileCardView.h"

#include <QEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>

std::optional<SaylorenProfileShareView::Dependencies> SaylorenProfileShareView::sharedServices()
{
    SaylorenMemoryManager* memory = SaylorenMemoryManager::shared();
    CorrectionLearner* learner = CorrectionLearner::shared();
    // These two may be null, and they are dereferenced below, so callers get no dependencies at
    // all unless both exist.
    if (!memory || !learner)
        return std::nullopt;
    return Dependencies { { *memory, *learner, Pasteboard::shared(), UrlOpener::shared(), ErrorLogger::shared(),
                              Clock::shared() },
        FileChooser::shared(), SharePicker::shared() };
}

SaylorenProfileShareView::SaylorenProfileShareView(Dependencies dependencies, QWidget* parent)
    : CardSharePage(
        { QStringLiteral("Share Your Sayloren Profile"),
            QStringLiteral("Export a gorgeous card of what Sayloren has learned about you."),
            QStringLiteral("Your profile stays 100% on-device. Only what you share leaves this computer.") },
        { Qt::ScrollBarAlwaysOn, true, true }, dependencies.fileChooser, dependencies.sharePicker, parent)
    , m_model(new ProfileShareModel(dependencies.services, this))
{
    // The font is set before the model is asked for its inputs and export.
    m_model->setBaseFont(font());
    m_card = new SaylorenProfileCardView(m_model->cardInputs(), scrollArea()->widget());
    attachCard(m_card, m_model->cardExport());

    connect(controls(), &ShareCardControls::themeClicked, m_model, &ProfileShareModel::setSelectedGradient);
    connect(postButton(), &QPushButton::clicked, m_model, &ProfileShareModel::openPostIntent);
    connect(m_model, &ProfileShareModel::cardChanged, this, [this] {
        m_card->setInputs(m_model->cardInputs());
        controls()->setSelectedTheme(m_model->selectedGradient());
    });
    // The first selection is set by hand, since the handler above runs only on later changes.
    controls()->setSelectedTheme(m_model->selectedGradient());
}

void SaylorenProfileShareView::showEvent(QShowEvent* event)
{
    CardSharePage::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored, and don't count as the page appearing again.
    if (!event->spontaneous())
        m_model->appear();
}

void SaylorenProfileShareView::changeEvent(QEvent* event)
{
    CardSharePage::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        m_model->setBaseFont(font());
}
