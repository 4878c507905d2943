/*
 * Holds what the dictionary page needs besides the dictionary itself: the selected tab, the two
 * half-filled add forms and the message of the last file operation. Entries are not cached; lists,
 * counts and empty states are read from the dictionary at each call, and its change signals are
 * passed on so that listeners know when to read again. The forms keep text as typed and trim it
 * when it is checked or turned into an entry. The file operations return a sentence on failure and
 * nothing on success, and their member versions also keep that result as the page's message.
 */
#include "ui/dictionary/DictionaryPageModel.h"

#include "core/Clock.h"
#include "platform/ExportFile.h"
#include "platform/ImportFile.h"
#include "services/text/UserDictionary.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>

namespace {

bool isDictionarySpaceOrTab(QChar c)
{
    // Separator_Space covers the no-break space and the other Unicode space characters, but no
    // line break.
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

// Also line and paragraph separators, the ASCII line breaks and NEL.
bool isDictionaryWhiteSpaceOrLineBreak(QChar c)
{
    return c.isSpace();
}

// Narrows the half-open range from start to end. For " a b " it goes from 0..5 to 1..4 and gives
// "a b"; inner blanks stay. With only blanks, start reaches end, the second loop does not run and
// the result is empty.
template <typename Predicate> QString dictionaryTrimmedBy(const QString& text, Predicate isBlank)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text[start]))
        ++start;
    while (end > start && isBlank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

} // namespace

QString DictionaryPageModel::trimmedSpacesAndTabs(const QString& text)
{
    return dictionaryTrimmedBy(text, isDictionarySpaceOrTab);
}

QString DictionaryPageModel::trimmedWhiteSpaceAndLineBreaks(const QString& text)
{
    return dictionaryTrimmedBy(text, isDictionaryWhiteSpaceOrLineBreak);
}

DictionaryPageModel::DictionaryPageModel(UserDictionary& dictionary, Clock& clock, QObject* parent)
    : QObject(parent)
    , m_dictionary(dictionary)
    , m_clock(clock)
{
    // Signals are connected to signals, so this class needs no slots for them. The model refers to
    // the caller's dictionary, which has to outlive it.
    connect(&dictionary, &UserDictionary::wordReplacementsChanged, this, &DictionaryPageModel::replacementsChanged);
    connect(&dictionary, &UserDictionary::correctSpellingsChanged, this, &DictionaryPageModel::spellingsChanged);
}

void DictionaryPageModel::setSelectedTab(Tab tab)
{
    // Choosing the current tab again emits nothing, so a listener that sets the tab from the
    // signal does not go round in circles.
    if (tab == m_selectedTab)
        return;
    m_selectedTab = tab;
    emit selectedTabChanged();
}

QList<WordReplacement> DictionaryPageModel::replacements() const
{
    return m_dictionary.wordReplacements();
}

QList<CorrectSpelling> DictionaryPageModel::spellings() const
{
    return m_dictionary.correctSpellings();
}

// The count is fixed in the returned text: with three replacements the title reads "Text
// Replacements (3)" until the caller asks again.
DictionaryPageModel::TabTexts DictionaryPageModel::tabTexts(Tab tab) const
{
    if (tab == Tab::replacements) {
        return { QStringLiteral("Text Replacements (%1)").arg(m_dictionary.wordReplacements().size()),
            QStringLiteral("Add Replacement"), QStringLiteral("character.book.closed"),
            QStringLiteral("No text replacements configured."),
            QStringLiteral("Add replacements like 'btw' → 'by the way' to clean up dictations automatically.") };
    }
    return { QStringLiteral("Custom Spellings (%1)").arg(m_dictionary.correctSpellings().size()),
        QStringLiteral("Add Spelling"), QStringLiteral("pencil.and.outline"),
        QStringLiteral("No custom spellings configured."),
        QStringLiteral("Add spelling terms (e.g. brand names) to teach local Whisper engines how to output them.") };
}

bool DictionaryPageModel::showsEmptyState(Tab tab) const
{
    return tab == Tab::replacements ? m_dictionary.wordReplacements().isEmpty()
                                    : m_dictionary.correctSpellings().isEmpty();
}

QString DictionaryPageModel::variationsLine(const CorrectSpelling& entry)
{
    if (entry.variations.isEmpty())
        return {};
    // Variations "jon" and "john" give "Variations: jon, john". Without variations the result is
    // empty, which makes the row drop its line.
    return QStringLiteral("Variations: ") + entry.variations.join(QStringLiteral(", "));
}

// The raw text is stored, so a trailing space survives while the next word is being typed. The
// signal goes out even for an unchanged text, so its listeners must not call a setter of this form
// unconditionally.
void DictionaryPageModel::setSpokenForm(const QString& text)
{
    m_spokenForm = text;
    emit replacementFormChanged();
}

void DictionaryPageModel::setWrittenForm(const QString& text)
{
    m_writtenForm = text;
    emit replacementFormChanged();
}

void DictionaryPageModel::setCaseSensitive(bool on)
{
    m_caseSensitive = on;
    emit replacementFormChanged();
}

bool DictionaryPageModel::canAddReplacement() const
{
    return !trimmedSpacesAndTabs(m_spokenForm).isEmpty() && !trimmedSpacesAndTabs(m_writtenForm).isEmpty();
}

WordReplacement DictionaryPageModel::newReplacement() const
{
    return { QUuid::createUuid(), trimmedSpacesAndTabs(m_spokenForm), trimmedWhiteSpaceAndLineBreaks(m_writtenForm),
        m_caseSensitive, true, m_clock.now() };
}

void DictionaryPageModel::addReplacement()
{
    if (!canAddReplacement())
        return;
    // The entry is built from the form's fields, so the reset has to come after it.
    m_dictionary.addWordReplacement(newReplacement());
    resetReplacementForm();
}

void DictionaryPageModel::resetReplacementForm()
{
    m_spokenForm.clear();
    m_writtenForm.clear();
    m_caseSensitive = false;
    // One signal after all three fields are cleared, so no listener sees a half-cleared form.
    emit replacementFormChanged();
}

void DictionaryPageModel::setCorrectWord(const QString& text)
{
    m_correctWord = text;
    emit spellingFormChanged();
}

void DictionaryPageModel::setVariationWord(const QString& text)
{
    m_variationWord = text;
    emit spellingFormChanged();
}

bool DictionaryPageModel::canAddSpelling() const
{
    // Only the word is required; a spelling may have no variations.
    return !trimmedSpacesAndTabs(m_correctWord).isEmpty();
}

void DictionaryPageModel::addVariation()
{
    const QString variation = trimmedSpacesAndTabs(m_variationWord);
    // Duplicates are compared after trimming and by exact case: "jon " is refused beside "jon",
    // while "Jon" is accepted. A refused word stays in the field.
    if (variation.isEmpty() || m_variations.contains(variation, Qt::CaseSensitive))
        return;
    m_variations.append(variation);
    m_variationWord.clear();
    emit spellingFormChanged();
}

void DictionaryPageModel::removeVariation(const QString& variation)
{
    if (m_variations.removeAll(variation) > 0)
        emit spellingFormChanged();
}

CorrectSpelling DictionaryPageModel::newSpelling() const
{
    return { QUuid::createUuid(), trimmedSpacesAndTabs(m_correctWord), m_variations, true, m_clock.now() };
}

// Takes over the variations already added to the list. A word still waiting in the variation field
// is not among them, and the reset clears it.
void DictionaryPageModel::addSpelling()
{
    if (!canAddSpelling())
        return;
    m_dictionary.addCorrectSpelling(newSpelling());
    resetSpellingForm();
}

void DictionaryPageModel::resetSpellingForm()
{
    m_correctWord.clear();
    m_variationWord.clear();
    m_variations.clear();
    emit spellingFormChanged();
}

// Emits nothing itself; listeners learn of a change through the dictionary's signals forwarded in
// the constructor. The same holds for the three methods below.
void DictionaryPageModel::toggleReplacement(const QUuid& id)
{
    m_dictionary.toggleWordReplacement(id);
}

void DictionaryPageModel::removeReplacement(const QUuid& id)
{
    m_dictionary.removeWordReplacement(id);
}

void DictionaryPageModel::toggleSpelling(const QUuid& id)
{
    m_dictionary.toggleCorrectSpelling(id);
}

void DictionaryPageModel::removeSpelling(const QUuid& id)
{
    m_dictionary.removeCorrectSpelling(id);
}

std::optional<QString> DictionaryPageModel::exportDictionaryFile(const QString& path)
{
    std::optional<QString> failure = exportDictionaryFile(m_dictionary, path);
    // Success passes nothing on, which clears the message of an earlier failure.
    setFileMessage(failure);
    return failure;
}

std::optional<QString> DictionaryPageModel::importDictionaryFile(const QString& path)
{
    std::optional<QString> failure = importDictionaryFile(m_dictionary, path);
    setFileMessage(failure);
    return failure;
}

void DictionaryPageModel::dismissFileMessage()
{
    setFileMessage(std::nullopt);
}

void DictionaryPageModel::setFileMessage(std::optional<QString> message)
{
    // The same failure twice in a row emits no second signal, as the message shown is already
    // right.
    if (message == m_fileMessage)
        return;
    m_fileMessage = std::move(message);
    emit fileMessageChanged();
}

std::optional<QString> DictionaryPageModel::exportDictionaryFile(const UserDictionary& dictionary, const QString& path)
{
    const Expected<void> written = ExportFile::write(path, dictionary.exportDictionary());
    if (written)
        return std::nullopt;
    // Both values go into one arg() call, so a file name that contains "%2" is not taken for a
    // placeholder. The full stop is added here, after the error's own message.
    return QStringLiteral("Couldn't export the dictionary to \"%1\": %2.")
        .arg(QFileInfo(path).fileName(), written.error().message);
}

std::optional<QString> DictionaryPageModel::importDictionaryFile(UserDictionary& dictionary, const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    // Unlike the export sentence, this one adds no full stop, so each reason has to bring its own.
    const auto failed
        = [&name](const QString& why) { return QStringLiteral("Couldn't import \"%1\": %2").arg(name, why); };
    const Expected<QByteArray> read = ImportFile::read(path, kMaximumImportBytes);
    if (!read) {
        const bool tooLarge = read.error().code == static_cast<int>(ImportFile::Failure::tooLarge);
        return failed(read.error().message
            + (tooLarge ? QStringLiteral(", too large for a dictionary file.") : QStringLiteral(".")));
    }
    const QByteArray& bytes = *read;
    // Tested before parsing, which would report a blank file as invalid JSON. Trimming serves this
    // test alone; the bytes are passed on as read.
    if (bytes.trimmed().isEmpty())
        return failed(QStringLiteral("the file is empty."));
    QJsonParseError parse;
    // The parsed document is discarded. The parse only tells a file that is not JSON from one that
    // is JSON of another kind, so that each gets its own message.
    QJsonDocument::fromJson(bytes, &parse);
    if (parse.error != QJsonParseError::NoError)
        return failed(QStringLiteral("it is not a JSON file."));
    if (dictionary.importDictionary(bytes)) {
        return failed(QStringLiteral("it is not a Sayloren dictionary file. Choose a file made with Export on "
                                     "this page."));
    }
    return std::nullopt;
}
