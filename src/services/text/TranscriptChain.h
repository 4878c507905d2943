#pragma once

#include <QString>
#include <functional>
#include <optional>

class AppSettings;
class DictionaryManager;
class FillerWordManager;
class UserDefaults;

// Every change this program makes to a take's words between the engine and the window, in one
// order: the guards against what engines make of silence, the cleaning (the dictionary's spellings,
// sound-alike matching and replacements, filler words, punctuation and capitals, the trailing
// space), the power mode's hook with the result, and last, at the insertion, the user's text
// replacements. No other object applies any of these steps, so none runs twice on one text: a
// dictionary replacement whose phrase holds its spoken form would grow with each pass. A rewrite by
// a language model comes between the hook and the text replacements.
class TranscriptChain
{
public:
    struct Dependencies
    {
        // Which cleaning steps are on, read at every take.
        const AppSettings& settings;
        const DictionaryManager& dictionary;
        const FillerWordManager& fillers;
        // Where the user's text replacements are kept; read at every insertion.
        const UserDefaults& defaults;
        // The hook command of the power mode in force, if it names one; asked only when there is a
        // transcript to run it with.
        std::function<std::optional<QString>()> hookCommand;
        // Starts the hook command with the transcript, without waiting for it.
        std::function<void(const QString& command, const QString& transcript)> startHook;
    };

    explicit TranscriptChain(Dependencies dependencies);

    // How long a hook command may run before it is ended.
    static constexpr double hookTimeoutSeconds = 15.0;
    // The program's hook start: runs the command with the transcript on its input and the time limit.
    static void startHookCommand(const QString& command, const QString& transcript);

    // The transcript, or only its first half when the second half repeats it.
    static QString removeRepeatedHalf(const QString& text);
    // Text that speech engines make of silence or noise.
    static bool isLikelyHallucination(const QString& text, double duration);
    // The guards in their order: the engine's text without a repeated half, or absent when what is
    // left is what engines make of silence.
    static std::optional<QString> guard(const QString& text, double duration);

    // The cleaning steps the settings switch on, then the hook with the cleaned text; the hook's
    // output never changes the text. Once per take.
    QString cleanTranscript(const QString& text) const;
    // The same cleaning of a part typed ahead of the final text: without the trailing space, which
    // belongs after the whole text, and without the hook, which runs once with the whole text.
    QString cleanTypedAhead(const QString& text) const;
    // The user's text replacements, the last step before a text goes into a window; a part typed
    // ahead does not pass here. Once per insertion, on the final text (cleaned, or rewritten).
    QString processText(const QString& text) const;

private:
    QString cleanWith(const QString& text, bool appendSpace) const;
    // Starts the hook of the power mode in force with the trimmed text; nothing for an empty text.
    void runPostTranscriptionHook(const QString& cleanedText) const;

    Dependencies m_deps;
};
