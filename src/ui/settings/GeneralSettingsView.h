#pragma once

#include <QWidget>

class AppSettings;
class DictionaryManager;
class LaunchAtLoginManager;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;

// The General tab: starting at login, the look and pace of the dictation preview, the shaping of the
// finished text, the language, and the vocabulary corrections. Every control shows its owner's
// current value, writes only when the user changes it, and follows changes made elsewhere; the view
// keeps no copy of its own.
class GeneralSettingsView : public QWidget
{
    Q_OBJECT
public:
    GeneralSettingsView(AppSettings& settings, LaunchAtLoginManager& launchAtLogin, DictionaryManager& dictionary,
        QWidget* parent = nullptr);

    QCheckBox* launchAtLoginToggle() const { return m_launchAtLogin; }
    // Button ids are the options' positions in GeneralSettingsModel's lists.
    QButtonGroup* previewStylePicker() const { return m_stylePicker; }
    QButtonGroup* previewSpeedPicker() const { return m_speedPicker; }
    QLabel* previewStyleCaption() const { return m_styleCaption; }
    QLabel* previewSpeedCaption() const { return m_speedCaption; }
    QComboBox* primaryLanguagePicker() const { return m_languagePicker; }
    // The picker with its label, shown only while the language is not detected.
    QWidget* primaryLanguageRow() const { return m_languageRow; }

private:
    void showStyle();
    void showSpeed();
    void showLanguage();

    AppSettings& m_settings;
    QCheckBox* m_launchAtLogin = nullptr;
    QButtonGroup* m_stylePicker = nullptr;
    QButtonGroup* m_speedPicker = nullptr;
    QLabel* m_styleCaption = nullptr;
    QLabel* m_speedCaption = nullptr;
    QComboBox* m_languagePicker = nullptr;
    QWidget* m_languageRow = nullptr;
};
